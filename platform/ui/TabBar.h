#pragma once

// The row of tabs along the bottom of a tab bar controller's screen: one
// button per tab, titled, the selected one lit on a lighter plate. A tap on
// a tab goes to the tap handler, which decides whether it becomes selected.

#include "platform/ui/Button.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui {

class TabBar : public View {
public:
    static constexpr double kHeight = 49;
    static constexpr int kNoSelection = -1;

    TabBar();
    explicit TabBar(const Rect& frame);

    // One tab per title, in order; the selection is kept when it still names a tab.
    void setTitles(const std::vector<std::string>& titles);
    int itemCount() const { return static_cast<int>(buttons_.size()); }
    int selectedIndex() const { return selected_; }
    // Out-of-range indexes select none.
    void setSelectedIndex(int index);
    // The button of a tab (null out of range).
    std::shared_ptr<Button> buttonForItem(int index) const;
    // Called with the index of a tapped tab.
    void setTapHandler(std::function<void(int index)> handler) { tapHandler_ = std::move(handler); }

    void layoutSubviews() override;
    Size sizeThatFits(const Size& size) const override { return {size.width, kHeight}; }
    void drawRect(gfx::Context& ctx, const Rect& rect) override;
    std::string className() const override { return "TabBar"; }

private:
    Rect itemRect(int index) const;

    std::vector<std::shared_ptr<Button>> buttons_;
    int selected_ = kNoSelection;
    std::function<void(int)> tapHandler_;
};

} // namespace ui
