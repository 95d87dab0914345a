#pragma once

// The bar at the top of a navigation stack: a back button for the item below
// the top, the top item's left and right bar button items (as buttons, or
// their custom views) and its title (a label, or its title view).

#include "platform/graphics/Image.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationItem.h"

#include <functional>
#include <memory>
#include <vector>

namespace ui {

enum class BarStyle { Default = 0, Black = 1, BlackTranslucent = 2 };

class NavigationBar : public View {
public:
    static constexpr double kHeight = 44;

    NavigationBar();
    explicit NavigationBar(const Rect& frame);
    ~NavigationBar() override;

    const std::vector<std::shared_ptr<NavigationItem>>& items() const { return items_; }
    void setItems(std::vector<std::shared_ptr<NavigationItem>> items);
    void pushItem(std::shared_ptr<NavigationItem> item);
    void popItem();
    std::shared_ptr<NavigationItem> topItem() const;
    std::shared_ptr<NavigationItem> backItem() const;

    BarStyle barStyle() const { return barStyle_; }
    void setBarStyle(BarStyle s);
    const std::optional<Color>& tintColor() const { return tintColor_; }
    void setTintColor(std::optional<Color> c);
    const gfx::ImagePtr& backgroundImage() const { return backgroundImage_; }
    void setBackgroundImage(gfx::ImagePtr i);

    // What a tap on the back button does (the navigation controller pops);
    // without a handler the bar pops its own top item.
    void setBackHandler(std::function<void()> fn) { backHandler_ = std::move(fn); }

    // The views shown now (null when absent).
    const std::shared_ptr<Button>& backButton() const { return backButton_; }
    std::shared_ptr<View> leftView() const { return leftView_; }
    std::shared_ptr<View> rightView() const { return rightView_; }
    std::shared_ptr<View> titleView() const { return titleView_; }
    // The title label when the top item has no title view.
    const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }

    void layoutSubviews() override;
    Size sizeThatFits(const Size& size) const override { return {size.width, kHeight}; }
    void drawRect(gfx::Context& ctx, const Rect& rect) override;
    std::string className() const override { return "NavigationBar"; }

private:
    void refresh();
    std::function<void()> refresher();
    std::shared_ptr<View> viewForItem(const std::shared_ptr<BarButtonItem>& item);
    void styleBackButton();

    std::vector<std::shared_ptr<NavigationItem>> items_;
    BarStyle barStyle_ = BarStyle::Default;
    std::optional<Color> tintColor_;
    gfx::ImagePtr backgroundImage_;
    std::function<void()> backHandler_;
    std::shared_ptr<Button> backButton_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<View> leftView_;
    std::shared_ptr<View> rightView_;
    std::shared_ptr<View> titleView_;
};

// The name a bar button item goes by for tests and accessibility: its title,
// or the system item's name ("Add", "Done" ...).
std::string barButtonItemName(const BarButtonItem& item);

// The button that stands for an item on a bar of the tint: bordered (a
// navigation bar's buttons, a toolbar's bordered items) or plain; a tap runs
// the item's action.
std::shared_ptr<Button> makeBarButton(const std::shared_ptr<BarButtonItem>& item, const Color& barTint,
                                      bool bordered);
// The tint a bar draws with for its style and tint colour.
Color barTint(BarStyle style, const std::optional<Color>& tint);

} // namespace ui
