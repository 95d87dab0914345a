#pragma once

// A sheet of choices: a title, buttons (destructive first, then the others,
// then cancel), a tag and a delegate. Shown sheets are kept in a list a test
// can read and answer. On a tablet a sheet shown from a rect or a bar button
// sits in a popover without its cancel button; a tap outside cancels it.

#include "platform/ui/Label.h"
#include "platform/ui/ModalPanel.h"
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

class ActionSheet : public DelegatingModalPanel<ActionSheet, ActionSheetDelegate> {
public:
    ActionSheet(std::string title, std::weak_ptr<ActionSheetDelegate> delegate = {},
                std::optional<std::string> cancelButtonTitle = std::nullopt,
                std::optional<std::string> destructiveButtonTitle = std::nullopt,
                std::vector<std::string> otherButtonTitles = {});

    const std::string& title() const { return title_; }
    void setTitle(std::string t);

    void setCancelButtonIndex(int i);
    int destructiveButtonIndex() const { return destructiveButtonIndex_; }
    void setDestructiveButtonIndex(int i);
    int firstOtherButtonIndex() const {
        return firstButtonIndexOtherThan(cancelButtonIndex_, destructiveButtonIndex_);
    }
    ActionSheetStyle actionSheetStyle() const { return style_; }
    void setActionSheetStyle(ActionSheetStyle s) { style_ = s; }

    void showInView(const std::shared_ptr<View>& view);
    void showFromRect(const Rect& rect, const std::shared_ptr<View>& view, bool animated);
    void showFromBarButtonItem(const std::shared_ptr<BarButtonItem>& item, bool animated);
    // Whether it shows as a popover (tablet, from a rect or item).
    bool isInPopover() const { return inPopover_; }
    // The rect it was shown from (in the given view's coordinates) and that view.
    const Rect& sourceRect() const { return sourceRect_; }

    // A tap outside the popover: cancels (cancel index, or -1 when none).
    void tapOutside();

    static std::vector<std::shared_ptr<ActionSheet>> visibleSheets() { return visiblePanels(); }

    void drawRect(gfx::Context& ctx, const Rect& rect) override;
    void layoutSubviews() override;
    std::string className() const override { return "ActionSheet"; }

protected:
    void rebuild() override;

private:
    void present(const std::shared_ptr<View>& inView, bool popover);
    std::string title_;
    int destructiveButtonIndex_ = -1;
    ActionSheetStyle style_ = ActionSheetStyle::Automatic;
    std::shared_ptr<Label> titleLabel_;
    bool inPopover_ = false;
    Rect sourceRect_;
};

} // namespace ui
