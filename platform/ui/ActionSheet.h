#pragma once

// A sheet of choices: a title, buttons (destructive first, then the others,
// then cancel), a tag and a delegate. Shown sheets are kept in a list a test
// can read and answer. On a tablet a sheet shown from a rect or a bar button
// sits in a popover without its cancel button; a tap outside cancels it.

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationItem.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {

class ActionSheet;

class ActionSheetDelegate {
public:
    virtual ~ActionSheetDelegate() = default;
    virtual void clickedButtonAtIndex(ActionSheet&, int buttonIndex) {}
    virtual void willPresentActionSheet(ActionSheet&) {}
    virtual void didPresentActionSheet(ActionSheet&) {}
    virtual void willDismissWithButtonIndex(ActionSheet&, int buttonIndex) {}
    virtual void didDismissWithButtonIndex(ActionSheet&, int buttonIndex) {}
    virtual void actionSheetCancel(ActionSheet&) {}
};

enum class ActionSheetStyle { Automatic = -1, Default = 0, BlackTranslucent = 1, BlackOpaque = 2 };

class ActionSheet : public View {
public:
    ActionSheet(std::string title, std::weak_ptr<ActionSheetDelegate> delegate = {},
                std::optional<std::string> cancelButtonTitle = std::nullopt,
                std::optional<std::string> destructiveButtonTitle = std::nullopt,
                std::vector<std::string> otherButtonTitles = {});

    const std::string& title() const { return title_; }
    void setTitle(std::string t);
    void setDelegate(std::weak_ptr<ActionSheetDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<ActionSheetDelegate> delegate() const { return delegate_.lock(); }

    int addButtonWithTitle(const std::string& title);
    int numberOfButtons() const { return static_cast<int>(buttonTitles_.size()); }
    std::string buttonTitleAtIndex(int index) const;
    int indexOfButtonWithTitle(const std::string& title) const;
    int cancelButtonIndex() const { return cancelButtonIndex_; }
    void setCancelButtonIndex(int i);
    int destructiveButtonIndex() const { return destructiveButtonIndex_; }
    void setDestructiveButtonIndex(int i);
    int firstOtherButtonIndex() const;
    ActionSheetStyle actionSheetStyle() const { return style_; }
    void setActionSheetStyle(ActionSheetStyle s) { style_ = s; }

    void showInView(const std::shared_ptr<View>& view);
    void showFromRect(const Rect& rect, const std::shared_ptr<View>& view, bool animated);
    void showFromBarButtonItem(const std::shared_ptr<BarButtonItem>& item, bool animated);
    bool isVisible() const { return visible_; }
    // Whether it shows as a popover (tablet, from a rect or item).
    bool isInPopover() const { return inPopover_; }
    // The rect it was shown from (in the given view's coordinates) and that view.
    const Rect& sourceRect() const { return sourceRect_; }

    void dismissWithClickedButtonIndex(int index, bool animated);
    void tapButtonAtIndex(int index);
    // A tap outside the popover: cancels (cancel index, or -1 when none).
    void tapOutside();
    const std::vector<std::shared_ptr<Button>>& buttons() const { return buttons_; }

    static std::vector<std::shared_ptr<ActionSheet>> visibleSheets();
    static void removeAll();

    void layoutSubviews() override;
    std::string className() const override { return "ActionSheet"; }

private:
    void present(const std::shared_ptr<View>& inView, bool popover);
    void rebuild();
    std::string title_;
    std::weak_ptr<ActionSheetDelegate> delegate_;
    std::vector<std::string> buttonTitles_;
    int cancelButtonIndex_ = -1;
    int destructiveButtonIndex_ = -1;
    ActionSheetStyle style_ = ActionSheetStyle::Automatic;
    std::vector<std::shared_ptr<Button>> buttons_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<class Window> window_;
    bool visible_ = false;
    bool inPopover_ = false;
    Rect sourceRect_;
};

} // namespace ui
