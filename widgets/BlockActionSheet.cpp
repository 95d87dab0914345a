#include "widgets/BlockActionSheet.h"

#include "platform/graphics/TextLayout.h"
#include "platform/ui/Animation.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "widgets/WidgetImages.h"

#include <cmath>

namespace morvaines {

using gfx::Rect;

const gfx::Font& BlockActionSheet::titleFont() {
    static const gfx::Font font = gfx::Font::system(18);
    return font;
}
const gfx::Font& BlockActionSheet::buttonFont() {
    static const gfx::Font font = gfx::Font::boldSystem(20);
    return font;
}

std::shared_ptr<BlockActionSheet> BlockActionSheet::sheetWithTitle(std::optional<std::string> title) {
    return std::make_shared<BlockActionSheet>(std::move(title));
}

BlockActionSheet::BlockActionSheet(std::optional<std::string> title) {
    auto background = BlockBackground::sharedInstance();
    view_ = std::make_shared<ui::View>(background->bounds());
    double width = view_->bounds().width();
    if (title) {
        gfx::Size size =
            gfx::measureText(*title, titleFont(), gfx::Size(width - 20, 1000), gfx::LineBreakMode::WordWrap);
        auto label = std::make_shared<ui::Label>(Rect(10, height_, width - 20, size.height));
        label->setFont(titleFont());
        label->setNumberOfLines(0);
        label->setLineBreakMode(gfx::LineBreakMode::WordWrap);
        label->setTextColor(gfx::Color::white());
        label->setBackgroundColor(gfx::Color::clear());
        label->setTextAlignment(gfx::TextAlignment::Center);
        label->setShadowColor(gfx::Color::black());
        label->setShadowOffset(gfx::Size(0, -1));
        label->setText(*title);
        view_->addSubview(label);
        height_ += size.height + 5;
    }
}

void BlockActionSheet::addButtonWithTitle(std::string title, std::string color, std::function<void()> block,
                                          int index) {
    BlockButtonEntry entry{std::move(block), std::move(title), std::move(color)};
    if (index < 0 || index >= int(blocks_.size()))
        blocks_.push_back(std::move(entry));
    else
        blocks_.insert(blocks_.begin() + index, std::move(entry));
}

void BlockActionSheet::setDestructiveButtonWithTitle(std::string title, std::function<void()> block,
                                                     int index) {
    addButtonWithTitle(std::move(title), "red", std::move(block), index);
}
void BlockActionSheet::setCancelButtonWithTitle(std::string title, std::function<void()> block, int index) {
    addButtonWithTitle(std::move(title), "black", std::move(block), index);
}
void BlockActionSheet::addButtonWithTitle(std::string title, std::function<void()> block, int index) {
    addButtonWithTitle(std::move(title), "gray", std::move(block), index);
}

void BlockActionSheet::showInView(const std::shared_ptr<ui::View>&) {
    auto background = BlockBackground::sharedInstance();
    double width = view_->bounds().width();
    std::weak_ptr<BlockActionSheet> weak = weak_from_this();
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
        const BlockButtonEntry& entry = blocks_[i];
        gfx::ImagePtr image = widgetImage("action-" + entry.color + "-button.png");
        if (image)
            image = image->stretchable(double(int(image->size().width) / 2), 0);
        auto button = std::make_shared<ui::Button>(Rect(10, height_, width - 20, 45), ui::ButtonType::Custom);
        button->titleLabel()->setFont(buttonFont());
        button->titleLabel()->setMinimumFontSize(6);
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
        button->addAction(
            [weak](ui::Control& sender) {
                if (auto sheet = weak.lock())
                    sheet->buttonClicked(static_cast<ui::Button&>(sender));
            },
            ui::ControlEvent::TouchUpInside);
        view_->addSubview(button);
        height_ += 55;
    }

    gfx::ImagePtr panel = widgetImage("action-sheet-panel.png");
    auto panelView = std::make_shared<ui::ImageView>(view_->bounds());
    panelView->setImage(panel ? panel->stretchable(0, 30) : nullptr);
    panelView->setContentMode(ui::ContentMode::ScaleToFill);
    view_->insertSubview(panelView, 0);

    background->setVignetteBackground(vignetteBackground_);
    background->addToMainWindow(view_);
    Rect frame = view_->frame();
    view_->setFrame(Rect(frame.x(), background->bounds().height(), frame.width(), height_ + 10));
    self_ = shared_from_this();

    auto panelPtr = view_;
    double rise = height_ + 10;
    ui::animate(
        0.4, 0, ui::AnimationOptions::AllowUserInteraction,
        [background, panelPtr, rise] {
            background->setAlpha(1);
            gfx::Point c = panelPtr->center();
            panelPtr->setCenter({c.x, c.y - rise});
        },
        [panelPtr](bool) {
            ui::animate(0.1, 0, ui::AnimationOptions::AllowUserInteraction, [panelPtr] {
                gfx::Point c = panelPtr->center();
                panelPtr->setCenter({c.x, c.y + 10});
            });
        });
}

void BlockActionSheet::buttonClicked(ui::Button& button) {
    dismissWithClickedButtonIndex(int(button.tag()) - 1, true);
}

void BlockActionSheet::dismissWithClickedButtonIndex(int index, bool animated) {
    auto keep = shared_from_this(); // the block may drop the caller's reference
    if (index >= 0 && index < int(blocks_.size()) && blocks_[std::size_t(index)].block)
        blocks_[std::size_t(index)].block();
    auto background = BlockBackground::sharedInstance();
    if (!animated) {
        background->removeView(view_);
        self_.reset();
        return;
    }
    auto panel = view_;
    ui::animate(
        0.4, 0, ui::AnimationOptions::LayoutSubviews,
        [background, panel] {
            gfx::Point c = panel->center();
            panel->setCenter({c.x, c.y + panel->frame().height()});
            background->reduceAlphaIfEmpty();
        },
        [keep, background, panel](bool) {
            background->removeView(panel);
            keep->self_.reset();
        });
}

} // namespace morvaines
