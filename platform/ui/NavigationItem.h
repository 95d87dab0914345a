#pragma once

// The items a navigation bar shows for one screen: a title or title view and
// bar button items (title, image, system kind or custom view) with actions.

#include "platform/graphics/Image.h"
#include "platform/ui/View.h"

#include <functional>
#include <memory>
#include <string>

namespace ui {

enum class BarButtonItemStyle { Plain = 0, Bordered = 1, Done = 2 };

enum class BarButtonSystemItem {
    Done,
    Cancel,
    Edit,
    Save,
    Add,
    FlexibleSpace,
    FixedSpace,
    Compose,
    Reply,
    Action,
    Organize,
    Bookmarks,
    Search,
    Refresh,
    Stop,
    Camera,
    Trash,
    Play,
    Pause,
    Rewind,
    FastForward,
    Undo,
    Redo,
};

// What the bar showing an item hears of: any change of the item.
class ItemChangeNotifier {
public:
    // Called by the bar showing the item whenever the item changes.
    void setChangeHandler(std::function<void()> fn) { changed_ = std::move(fn); }

protected:
    void changed() {
        if (changed_) {
            changed_();
        }
    }

private:
    std::function<void()> changed_;
};

class BarButtonItem : public ItemChangeNotifier, public std::enable_shared_from_this<BarButtonItem> {
public:
    using Action = std::function<void(BarButtonItem& sender)>;

    BarButtonItem() = default;
    static std::shared_ptr<BarButtonItem> withTitle(std::string title, BarButtonItemStyle style,
                                                    Action action);
    static std::shared_ptr<BarButtonItem> withImage(gfx::ImagePtr image, BarButtonItemStyle style,
                                                    Action action);
    static std::shared_ptr<BarButtonItem> withSystemItem(BarButtonSystemItem item, Action action);
    static std::shared_ptr<BarButtonItem> withCustomView(std::shared_ptr<View> view);

    const std::string& title() const { return title_; }
    void setTitle(std::string t);
    const gfx::ImagePtr& image() const { return image_; }
    void setImage(gfx::ImagePtr i);
    BarButtonItemStyle style() const { return style_; }
    void setStyle(BarButtonItemStyle s);
    std::optional<BarButtonSystemItem> systemItem() const { return systemItem_; }
    const std::shared_ptr<View>& customView() const { return customView_; }
    void setCustomView(std::shared_ptr<View> v);
    long tag() const { return tag_; }
    void setTag(long t) { tag_ = t; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e);
    double width() const { return width_; }
    void setWidth(double w);
    void setAction(Action a) { action_ = std::move(a); }
    bool hasAction() const { return static_cast<bool>(action_); }
    // Runs the action (what a tap on the item's button does); nothing when disabled.
    void trigger();

private:
    std::string title_;
    gfx::ImagePtr image_;
    BarButtonItemStyle style_ = BarButtonItemStyle::Plain;
    std::optional<BarButtonSystemItem> systemItem_;
    std::shared_ptr<View> customView_;
    long tag_ = 0;
    bool enabled_ = true;
    double width_ = 0;
    Action action_;
};

class NavigationItem : public ItemChangeNotifier {
public:
    NavigationItem() = default;
    explicit NavigationItem(std::string title) : title_(std::move(title)) {}

    const std::string& title() const { return title_; }
    void setTitle(std::string t);
    const std::shared_ptr<View>& titleView() const { return titleView_; }
    void setTitleView(std::shared_ptr<View> v);
    const std::string& prompt() const { return prompt_; }
    void setPrompt(std::string p);
    const std::shared_ptr<BarButtonItem>& leftBarButtonItem() const { return left_; }
    void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);
    const std::shared_ptr<BarButtonItem>& rightBarButtonItem() const { return right_; }
    void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);
    // The item the next screen's back button shows (its title; this item's title when unset).
    const std::shared_ptr<BarButtonItem>& backBarButtonItem() const { return back_; }
    void setBackBarButtonItem(std::shared_ptr<BarButtonItem> item);
    bool hidesBackButton() const { return hidesBackButton_; }
    void setHidesBackButton(bool h, bool animated = false);

private:
    std::string title_;
    std::shared_ptr<View> titleView_;
    std::string prompt_;
    std::shared_ptr<BarButtonItem> left_;
    std::shared_ptr<BarButtonItem> right_;
    std::shared_ptr<BarButtonItem> back_;
    bool hidesBackButton_ = false;
};

} // namespace ui
