#include "platform/ui/ActionSheet.h"

#include "platform/device/Device.h"
#include "platform/device/Screen.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/Animation.h"
#include "platform/ui/SystemLook.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

constexpr double kSheetMargin = 20;
constexpr double kSheetButtonHeight = 44;

} // namespace

ActionSheet::ActionSheet(std::string title, std::weak_ptr<ActionSheetDelegate> delegate,
                         std::optional<std::string> cancelButtonTitle,
                         std::optional<std::string> destructiveButtonTitle,
                         std::vector<std::string> otherButtonTitles)
    : DelegatingModalPanel(Rect(0, 0, 320, 100), std::move(delegate)), title_(std::move(title)) {
    setOpaque(false);
    if (destructiveButtonTitle) {
        destructiveButtonIndex_ = 0;
        buttonTitles_.push_back(*destructiveButtonTitle);
    }
    for (auto& t : otherButtonTitles) {
        buttonTitles_.push_back(std::move(t));
    }
    if (cancelButtonTitle) {
        cancelButtonIndex_ = numberOfButtons();
        buttonTitles_.push_back(*cancelButtonTitle);
    }
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setFont(gfx::Font::system(13));
    titleLabel_->setTextColor(Color::white(0.85));
    titleLabel_->setShadowColor(Color::black(0.6));
    titleLabel_->setTextAlignment(gfx::TextAlignment::Center);
    titleLabel_->setNumberOfLines(0);
    titleLabel_->setLineBreakMode(gfx::LineBreakMode::WordWrap);
    addSubview(titleLabel_);
}

void ActionSheet::setTitle(std::string t) {
    title_ = std::move(t);
    rebuild();
}

void ActionSheet::setCancelButtonIndex(int i) {
    cancelButtonIndex_ = i;
    rebuild();
}

void ActionSheet::setDestructiveButtonIndex(int i) {
    destructiveButtonIndex_ = i;
    rebuild();
}

void ActionSheet::rebuild() {
    titleLabel_->setText(title_);
    makeButtons([this](Button& b, int i) {
        const bool special = i == cancelButtonIndex_ || i == destructiveButtonIndex_;
        const auto kind = i == destructiveButtonIndex_ ? look::PanelButtonKind::Destructive
                          : i == cancelButtonIndex_    ? look::PanelButtonKind::Cancel
                                                       : look::PanelButtonKind::Default;
        b.setTitleColor(special ? Color::white() : Color::black());
        b.setTitleColor(Color::white(), ControlState::Highlighted);
        b.setTitleShadowColor(special ? Color::black(0.5) : Color::white(1, 0.8));
        b.titleLabel()->setShadowOffset(special ? Size(0, -1) : Size(0, 1));
        b.titleLabel()->setFont(gfx::Font::boldSystem(19));
        b.setBackgroundImage(look::sheetButtonImage(kind, false));
        b.setBackgroundImage(look::sheetButtonImage(kind, true), ControlState::Highlighted);
        // A popover has no cancel button: a tap outside does that.
        b.setHidden(inPopover_ && i == cancelButtonIndex_);
    });
    setNeedsLayout();
}

void ActionSheet::layoutSubviews() {
    const double width = bounds().width() - 2 * kSheetMargin;
    double y = 10;
    if (!title_.empty()) {
        const double h = gfx::measureText(title_, titleLabel_->font(), Size(width, gfx::kUnbounded),
                                          gfx::LineBreakMode::WordWrap)
                             .height;
        titleLabel_->setFrame(Rect(kSheetMargin, y, width, h));
        y += h + 10;
    }
    for (int i = 0; i < static_cast<int>(buttons_.size()); ++i) {
        auto& b = buttons_[static_cast<std::size_t>(i)];
        if (b->isHidden()) {
            continue;
        }
        if (i == cancelButtonIndex_) {
            y += 8;
        }
        b->setFrame(Rect(kSheetMargin, y, width, kSheetButtonHeight));
        y += kSheetButtonHeight + 8;
    }
}

void ActionSheet::present(const std::shared_ptr<View>& inView, bool popover) {
    if (isVisible()) {
        return;
    }
    auto self = shared_from_this();
    inPopover_ = popover && dev::Device::current().userInterfaceIdiom() == dev::UserInterfaceIdiom::Pad;
    rebuild();
    if (auto d = delegate_.lock()) {
        d->willPresentActionSheet(*this);
    }
    // Height from the content.
    const double width = inPopover_ ? 320 : dev::Screen::main().bounds().width();
    double h = 10;
    if (!title_.empty()) {
        h += gfx::measureText(title_, titleLabel_->font(), Size(width - 2 * kSheetMargin, gfx::kUnbounded),
                              gfx::LineBreakMode::WordWrap)
                 .height +
             10;
    }
    for (int i = 0; i < numberOfButtons(); ++i) {
        if (!(inPopover_ && i == cancelButtonIndex_)) {
            h += kSheetButtonHeight + 8 + (i == cancelButtonIndex_ ? 8 : 0);
        }
    }
    h += 10;
    const Rect screen = dev::Screen::main().bounds();
    if (inPopover_) {
        // The anchor on screen (through the window's own place on the screen).
        const Rect anchor = inView ? inView->transformToRootParent().apply(sourceRect_) : Rect();
        const double x = std::clamp(anchor.midX() - width / 2, 0.0, std::max(0.0, screen.width() - width));
        const double y = std::min(anchor.maxY() + 10, std::max(0.0, screen.height() - h));
        setFrame(Rect(x, y, width, h));
    } else {
        setFrame(Rect(0, screen.height() - h, width, h));
    }
    putOnScreen(!inPopover_);
    if (!inPopover_) {
        // It rises from the bottom of the screen.
        const Point rest = center();
        setCenter(Point(rest.x, rest.y + h));
        animate(0.3, 0, AnimationOptions::CurveEaseOut, [this, rest] { setCenter(rest); });
    }
    if (auto d = delegate_.lock()) {
        d->didPresentActionSheet(*this);
    }
}

void ActionSheet::showInView(const std::shared_ptr<View>& view) {
    present(view, false);
}

void ActionSheet::showFromRect(const Rect& rect, const std::shared_ptr<View>& view, bool) {
    sourceRect_ = rect;
    present(view, true);
}

void ActionSheet::showFromBarButtonItem(const std::shared_ptr<BarButtonItem>& item, bool) {
    std::shared_ptr<View> anchor = item ? item->customView() : nullptr;
    sourceRect_ = anchor ? anchor->bounds() : Rect(0, 0, 44, 44);
    present(anchor, true);
}

void ActionSheet::tapOutside() {
    if (isVisible() && inPopover_) {
        click(cancelButtonIndex_);
    }
}

void ActionSheet::drawRect(gfx::Context& ctx, const Rect&) {
    look::drawSheetPanel(ctx, bounds());
}

} // namespace ui
