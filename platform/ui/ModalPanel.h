#pragma once

// What alerts and action sheets share: a list of button titles with a cancel
// index, the buttons made from them (a tap answers through the delegate, then
// dismisses), and going on and off screen in an alert-level window of their
// own. Each kind keeps its own list of the panels it shows now.

#include "platform/ui/Button.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui {

class Window;

class ModalPanel : public View {
public:
    int addButtonWithTitle(const std::string& title);
    int numberOfButtons() const { return static_cast<int>(buttonTitles_.size()); }
    // "" when the index names no button.
    std::string buttonTitleAtIndex(int index) const;
    // -1 when none.
    int indexOfButtonWithTitle(const std::string& title) const;
    int cancelButtonIndex() const { return cancelButtonIndex_; }

    bool isVisible() const { return visible_; }
    // Dismisses as if the button was chosen, without clickedButtonAtIndex.
    void dismissWithClickedButtonIndex(int index, bool animated);
    // A user's tap on a button (what the button's touch-up-inside does).
    void tapButtonAtIndex(int index);
    // The buttons as shown, in index order.
    const std::vector<std::shared_ptr<Button>>& buttons() const { return buttons_; }

protected:
    using Shown = std::vector<std::shared_ptr<ModalPanel>>;

    explicit ModalPanel(const Rect& frame);

    // The list of shown panels of this kind.
    virtual Shown& shown() const = 0;
    // Remakes the content from the titles and the indexes.
    virtual void rebuild() = 0;
    virtual void notifyClicked(int index) = 0;
    virtual void notifyWillDismiss(int index) = 0;
    virtual void notifyDidDismiss(int index) = 0;
    // Called on dismissal just before the panel leaves its window.
    virtual void willLeaveScreen() {}

    // The first index that is none of the given ones; -1 when none.
    int firstButtonIndexOtherThan(int a, int b = -1) const;
    // Replaces the buttons with new ones, one a title; `style` dresses each.
    void makeButtons(const std::function<void(Button&, int index)>& style);
    // Shows the panel (its frame set) in a new alert-level window, over a
    // dimmed screen when asked, and adds it to the shown list.
    void putOnScreen(bool dimScreen);
    // clickedButtonAtIndex, then the dismissal, whatever the index.
    void click(int index);

    template <class T>
    static std::vector<std::shared_ptr<T>> shownAs(const Shown& list) {
        std::vector<std::shared_ptr<T>> out;
        out.reserve(list.size());
        for (auto& p : list) {
            out.push_back(std::static_pointer_cast<T>(p));
        }
        return out;
    }

    std::vector<std::string> buttonTitles_;
    int cancelButtonIndex_ = -1;
    std::vector<std::shared_ptr<Button>> buttons_;

private:
    friend class ApplicationTestApi; // tests drop the panels left on screen

    void leaveScreen();

    std::shared_ptr<Window> window_;
    bool visible_ = false;
};

// A panel of kind `Self` answering through a `Delegate` with
// clickedButtonAtIndex, willDismissWithButtonIndex and didDismissWithButtonIndex.
template <class Self, class Delegate>
class DelegatingModalPanel : public ModalPanel {
public:
    void setDelegate(std::weak_ptr<Delegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<Delegate> delegate() const { return delegate_.lock(); }

    // The panels of this kind shown now, oldest first (the last is on top).
    static std::vector<std::shared_ptr<Self>> visiblePanels() { return shownAs<Self>(shownList()); }

protected:
    DelegatingModalPanel(const Rect& frame, std::weak_ptr<Delegate> delegate)
        : ModalPanel(frame), delegate_(std::move(delegate)) {}

    Shown& shown() const override { return shownList(); }
    void notifyClicked(int index) override {
        if (auto d = delegate_.lock()) {
            d->clickedButtonAtIndex(self(), index);
        }
    }
    void notifyWillDismiss(int index) override {
        if (auto d = delegate_.lock()) {
            d->willDismissWithButtonIndex(self(), index);
        }
    }
    void notifyDidDismiss(int index) override {
        if (auto d = delegate_.lock()) {
            d->didDismissWithButtonIndex(self(), index);
        }
    }

    std::weak_ptr<Delegate> delegate_;

private:
    Self& self() { return static_cast<Self&>(*this); }
    static Shown& shownList() {
        static Shown list;
        return list;
    }
};

} // namespace ui
