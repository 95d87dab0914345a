/*
 * Builds a row of equal-width buttons, one per title, and draws the dark bar gradient with a
 * translucent white rounded plate behind the selected slot. setTitles throws away every button,
 * builds new ones, then reapplies the selection. layoutSubviews and drawRect both place things
 * through itemRect with the same inset, so a button and its plate cover the same rectangle. A
 * button's TouchUpInside only hands its index to the tap handler; the lit tab changes only through
 * setSelectedIndex.
 */
#include "platform/ui/TabBar.h"

#include "platform/graphics/Context.h"
#include "platform/ui/SystemLook.h"

namespace ui {

namespace {

const Color kBarTint = Color::fromRGBA255(20, 20, 24);
const Color kTitle = Color::fromRGBA255(153, 153, 153);
const Color kSelectedTitle = Color::white();
const Color kSelectedPlate = Color::white(1, 0.15);
constexpr double kPlateInset = 2;
constexpr double kPlateRadius = 4;

} // namespace

TabBar::TabBar() : TabBar(Rect(0, 0, 320, kHeight)) {}

TabBar::TabBar(const Rect& frame) : View(frame) {
    // The bar stretches with its superview's width and keeps its distance from the bottom edge as
    // the superview's height changes.
    setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleTopMargin);
}

void TabBar::setTitles(const std::vector<std::string>& titles) {
    for (auto& button : buttons_) {
        button->removeFromSuperview();
    }
    buttons_.clear();
    // The buttons' actions hold the bar only weakly, so buttons owned by the bar do not keep it
    // alive.
    std::weak_ptr<View> weak = weak_from_this();
    for (std::size_t i = 0; i < titles.size(); ++i) {
        auto button = std::make_shared<Button>();
        button->setTitle(titles[i]);
        button->titleLabel()->setFont(gfx::Font::boldSystem(12));
        button->setTitleColor(kTitle);
        button->setTitleColor(kSelectedTitle, ControlState::Selected);
        button->setTitleShadowColor(Color::black(0.5));
        const int index = static_cast<int>(i);
        button->addAction(
            [weak, index](Control&) {
                auto bar = std::static_pointer_cast<TabBar>(weak.lock());
                if (bar && bar->tapHandler_) {
                    // The handler is copied before the call, so it stays alive even if it replaces
                    // tapHandler_ while running.
                    auto handler = bar->tapHandler_;
                    handler(index);
                }
            },
            ControlEvent::TouchUpInside);
        addSubview(button);
        buttons_.push_back(std::move(button));
    }
    // The old selection is kept while it still names a tab; for example, index 3 after the titles
    // shrink to three tabs becomes kNoSelection. The call also marks the selected state on the new
    // buttons.
    setSelectedIndex(selected_ < itemCount() ? selected_ : kNoSelection);
    setNeedsLayout();
}

void TabBar::setSelectedIndex(int index) {
    selected_ = index >= 0 && index < itemCount() ? index : kNoSelection;
    for (int i = 0; i < itemCount(); ++i) {
        buttons_[static_cast<std::size_t>(i)]->setSelected(i == selected_);
    }
    setNeedsDisplay();
}

std::shared_ptr<Button> TabBar::buttonForItem(int index) const {
    return index >= 0 && index < itemCount() ? buttons_[static_cast<std::size_t>(index)] : nullptr;
}

Rect TabBar::itemRect(int index) const {
    const Rect b = bounds();
    // With no items, the single slot is the whole width. With four items on a bar 320 wide, each
    // slot is 80 wide, and slot 2 starts at x 160.
    const double w = itemCount() > 0 ? b.width() / itemCount() : b.width();
    return Rect(b.x() + w * index, b.y(), w, b.height());
}

void TabBar::layoutSubviews() {
    for (int i = 0; i < itemCount(); ++i) {
        buttons_[static_cast<std::size_t>(i)]->setFrame(itemRect(i).insetBy(kPlateInset, kPlateInset));
    }
}

void TabBar::drawRect(gfx::Context& ctx, const Rect&) {
    // Passing false puts the dark edge line at the top, as for a toolbar.
    look::drawBarBackground(ctx, bounds(), kBarTint, false);
    if (selected_ == kNoSelection) {
        return;
    }
    ctx.saveGState();
    ctx.setFillColor(kSelectedPlate);
    ctx.beginPath();
    ctx.addRoundedRect(itemRect(selected_).insetBy(kPlateInset, kPlateInset), kPlateRadius);
    ctx.fillPath();
    ctx.restoreGState();
}

} // namespace ui
