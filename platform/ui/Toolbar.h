#pragma once

// A bar of buttons along the bottom of a screen: bar button items laid out
// from the left, flexible spaces sharing what is left over and fixed spaces
// keeping their width; plain items show as glowing titles or pictures,
// bordered and done items as buttons.

#include "platform/ui/NavigationBar.h"

#include <memory>
#include <optional>
#include <vector>

namespace ui {

class Toolbar : public View {
public:
    static constexpr double kHeight = 44;

    Toolbar();
    explicit Toolbar(const Rect& frame);
    ~Toolbar() override;

    const std::vector<std::shared_ptr<BarButtonItem>>& items() const { return items_; }
    void setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);
    BarStyle barStyle() const { return barStyle_; }
    void setBarStyle(BarStyle s);
    const std::optional<Color>& tintColor() const { return tintColor_; }
    void setTintColor(std::optional<Color> c);

    // The view shown for an item (null for spaces and items not shown).
    std::shared_ptr<View> viewForItem(const BarButtonItem& item) const;

    void layoutSubviews() override;
    Size sizeThatFits(const Size& size) const override { return {size.width, kHeight}; }
    void drawRect(gfx::Context& ctx, const Rect& rect) override;
    std::string className() const override { return "Toolbar"; }

private:
    void refresh();

    std::vector<std::shared_ptr<BarButtonItem>> items_;
    std::vector<std::shared_ptr<View>> views_; // one an item; null for spaces
    BarStyle barStyle_ = BarStyle::Default;
    std::optional<Color> tintColor_;
};

} // namespace ui
