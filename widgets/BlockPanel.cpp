#include "widgets/BlockPanel.h"

#include "platform/graphics/TextLayout.h"
#include "platform/ui/Label.h"
#include "widgets/WidgetImages.h"

namespace morvaines {

using gfx::Rect;

void BlockPanel::insertEntry(std::string title, std::string color, std::function<void()> block, int index) {
    BlockButtonEntry entry{std::move(block), std::move(title), std::move(color)};
    if (index < 0 || index >= int(blocks_.size()))
        blocks_.push_back(std::move(entry));
    else
        blocks_.insert(blocks_.begin() + index, std::move(entry));
}

void BlockPanel::addTextLabel(const std::string& text, const gfx::Font& font, const gfx::Color& color,
                              double spacing) {
    double width = view_->bounds().width();
    gfx::Size size = gfx::measureText(text, font, gfx::Size(width - 20, 1000), gfx::LineBreakMode::WordWrap);
    auto label = std::make_shared<ui::Label>(Rect(10, height_, width - 20, size.height));
    label->setFont(font);
    label->setNumberOfLines(0);
    label->setLineBreakMode(gfx::LineBreakMode::WordWrap);
    label->setTextColor(color);
    label->setBackgroundColor(gfx::Color::clear());
    label->setTextAlignment(gfx::TextAlignment::Center);
    label->setShadowColor(gfx::Color::black());
    label->setShadowOffset(gfx::Size(0, -1));
    label->setText(text);
    view_->addSubview(label);
    height_ += size.height + spacing;
}

void BlockPanel::addButton(std::size_t i, const Rect& frame, const ButtonLook& look) {
    const BlockButtonEntry& entry = blocks_[i];
    gfx::ImagePtr image = widgetImage(look.imagePrefix + entry.color + "-button.png");
    if (image)
        image = image->stretchable(double((int(image->size().width) + (look.capRoundsUp ? 1 : 0)) / 2), 0);
    auto button = std::make_shared<ui::Button>(frame, ui::ButtonType::Custom);
    button->titleLabel()->setFont(look.font);
    button->titleLabel()->setMinimumFontSize(look.minimumFontSize);
    if (look.adjustsFontSizeToFitWidth)
        button->titleLabel()->setAdjustsFontSizeToFitWidth(true);
    button->titleLabel()->setTextAlignment(gfx::TextAlignment::Center);
    button->titleLabel()->setShadowOffset(gfx::Size(0, -1));
    button->setBackgroundColor(gfx::Color::clear());
    button->setTag(long(i) + 1);
    button->setBackgroundImage(image, ui::ControlState::Normal);
    button->setTitleColor(gfx::Color::white(), ui::ControlState::Normal);
    button->setTitleShadowColor(gfx::Color::black(), ui::ControlState::Normal);
    button->setTitle(entry.title, ui::ControlState::Normal);
    button->setAccessibilityLabel(entry.title);
    std::weak_ptr<BlockPanel> weak = weak_from_this();
    button->addAction(
        [weak](ui::Control& sender) {
            if (auto panel = weak.lock())
                panel->buttonClicked(static_cast<ui::Button&>(sender));
        },
        ui::ControlEvent::TouchUpInside);
    view_->addSubview(button);
}

void BlockPanel::putOnBackground() {
    auto background = BlockBackground::sharedInstance();
    background->setVignetteBackground(vignetteBackground_);
    background->addToMainWindow(view_);
    self_ = shared_from_this();
}

void BlockPanel::buttonClicked(ui::Button& button) {
    dismissWithClickedButtonIndex(int(button.tag()) - 1, true);
}

void BlockPanel::dismissWithClickedButtonIndex(int index, bool animated) {
    auto keep = shared_from_this(); // the block may drop the caller's reference
    if (index >= 0 && index < int(blocks_.size()) && blocks_[std::size_t(index)].block)
        blocks_[std::size_t(index)].block();
    auto background = BlockBackground::sharedInstance();
    if (!animated) {
        background->removeView(view_);
        self_.reset();
        return;
    }
    animateOut([keep, background, panel = view_] {
        background->removeView(panel);
        keep->self_.reset();
    });
}

} // namespace morvaines
