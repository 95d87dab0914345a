#include "widgets/BlockAlertView.h"

#include "platform/graphics/TextLayout.h"
#include "platform/ui/Animation.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "widgets/WidgetImages.h"

#include <algorithm>
#include <cmath>

namespace morvaines {

using gfx::Rect;

const gfx::Font& BlockAlertView::titleFont() {
    static const gfx::Font font = gfx::Font::boldSystem(20);
    return font;
}
const gfx::Font& BlockAlertView::messageFont() {
    static const gfx::Font font = gfx::Font::system(18);
    return font;
}
const gfx::Font& BlockAlertView::buttonFont() {
    static const gfx::Font font = gfx::Font::boldSystem(18);
    return font;
}

std::shared_ptr<BlockAlertView> BlockAlertView::alertWithTitle(std::optional<std::string> title,
                                                               std::optional<std::string> message) {
    return std::make_shared<BlockAlertView>(std::move(title), std::move(message));
}

BlockAlertView::BlockAlertView(std::optional<std::string> title, std::optional<std::string> message) {
    auto background = BlockBackground::sharedInstance();
    windowImage_ = widgetImage("alert-window.png");
    double imageWidth = windowImage_ ? windowImage_->size().width : 284;
    Rect bounds = background->bounds();
    view_ = std::make_shared<ui::View>(
        Rect(std::floor((bounds.width() - imageWidth) / 2), 0, imageWidth, bounds.height()));
    if (title)
        addTextLabel(*title, titleFont());
    if (message)
        addTextLabel(*message, messageFont());
}

void BlockAlertView::addTextLabel(const std::string& text, const gfx::Font& font) {
    double width = view_->bounds().width();
    gfx::Size size = gfx::measureText(text, font, gfx::Size(width - 20, 1000), gfx::LineBreakMode::WordWrap);
    auto label = std::make_shared<ui::Label>(Rect(10, height_, width - 20, size.height));
    label->setFont(font);
    label->setNumberOfLines(0);
    label->setLineBreakMode(gfx::LineBreakMode::WordWrap);
    label->setTextColor(gfx::Color::white(0.956863, 1));
    label->setBackgroundColor(gfx::Color::clear());
    label->setTextAlignment(gfx::TextAlignment::Center);
    label->setShadowColor(gfx::Color::black());
    label->setShadowOffset(gfx::Size(0, -1));
    label->setText(text);
    view_->addSubview(label);
    height_ += size.height + 10;
}

void BlockAlertView::addButtonWithTitle(std::string title, std::string color, std::function<void()> block) {
    blocks_.push_back({std::move(block), std::move(title), std::move(color)});
}
void BlockAlertView::setDestructiveButtonWithTitle(std::string title, std::function<void()> block) {
    addButtonWithTitle(std::move(title), "red", std::move(block));
}
void BlockAlertView::setCancelButtonWithTitle(std::string title, std::function<void()> block) {
    addButtonWithTitle(std::move(title), "black", std::move(block));
}
void BlockAlertView::addButtonWithTitle(std::string title, std::function<void()> block) {
    addButtonWithTitle(std::move(title), "gray", std::move(block));
}

void BlockAlertView::show() {
    auto background = BlockBackground::sharedInstance();
    double width = view_->bounds().width();
    double half = std::floor((width - 30) / 2);
    double full = width - 20;
    // A title's width in the button font, shrunk (not below 10) to fit the full width.
    auto titleWidth = [&](const std::string& title) {
        double size = gfx::fittingPointSize(title, buttonFont(), full, 10);
        return std::min(full, gfx::measureText(title, buttonFont().withSize(size)).width);
    };
    std::weak_ptr<BlockAlertView> weak = weak_from_this();
    bool leftHalfOpen = false;
    const std::size_t n = blocks_.size();
    for (std::size_t i = 0; i < n; ++i) {
        const BlockButtonEntry& entry = blocks_[i];
        double x = 10, w = full;
        bool rowEnds = true;
        if (leftHalfOpen) {
            x = half + 20;
            w = half;
            leftHalfOpen = false;
        } else if (i + 1 < n && titleWidth(entry.title) < half - 10 &&
                   titleWidth(blocks_[i + 1].title) < half - 10) {
            x = 10;
            w = half;
            leftHalfOpen = true;
            rowEnds = false;
        } else if (n == 1) {
            w = std::max(80.0, titleWidth(entry.title)) + 20;
            if (w < full) {
                x = std::floor((width - w) / 2);
            } else {
                x = 10;
                w = full;
            }
        }
        gfx::ImagePtr image = widgetImage("alert-" + entry.color + "-button.png");
        if (image)
            image = image->stretchable(double((int(image->size().width) + 1) / 2), 0);
        auto button = std::make_shared<ui::Button>(Rect(x, height_, w, 44), ui::ButtonType::Custom);
        button->titleLabel()->setFont(buttonFont());
        button->titleLabel()->setMinimumFontSize(10);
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
                if (auto alert = weak.lock())
                    alert->buttonClicked(static_cast<ui::Button&>(sender));
            },
            ui::ControlEvent::TouchUpInside);
        view_->addSubview(button);
        if (rowEnds)
            height_ += 54;
    }
    height_ += 10;
    double imageHeight = windowImage_ ? windowImage_->size().height : 0;
    if (imageHeight > height_) {
        double shift = imageHeight - height_;
        for (std::size_t tag = 1; tag <= n; ++tag)
            if (auto button = view_->viewWithTag(long(tag)))
                button->setFrame(button->frame().offsetBy(0, shift));
        height_ = imageHeight;
    }
    Rect frame = view_->frame();
    view_->setFrame(Rect(frame.x(), -height_, frame.width(), height_));
    auto windowView = std::make_shared<ui::ImageView>(view_->bounds());
    windowView->setImage(windowImage_ ? windowImage_->stretchable(0, 38) : nullptr);
    windowView->setContentMode(ui::ContentMode::ScaleToFill);
    windowView->setUserInteractionEnabled(true);
    view_->insertSubview(windowView, 0);

    if (backgroundImage_) {
        background->setBackgroundImage(backgroundImage_);
        backgroundImage_.reset();
    }
    background->setVignetteBackground(vignetteBackground_);
    background->addToMainWindow(view_);
    self_ = shared_from_this();

    auto panel = view_;
    double middle = std::floor(background->bounds().height() / 2) + 20;
    ui::animate(
        0.4, 0, ui::AnimationOptions::AllowUserInteraction,
        [background, panel, middle] {
            background->setAlpha(1);
            panel->setCenter({panel->center().x, middle});
        },
        [panel](bool) {
            ui::animate(0.1, 0, ui::AnimationOptions::None, [panel] {
                panel->setCenter({panel->center().x, panel->center().y - 20});
            });
        });
}

void BlockAlertView::buttonClicked(ui::Button& button) {
    dismissWithClickedButtonIndex(int(button.tag()) - 1, true);
}

void BlockAlertView::dismissWithClickedButtonIndex(int index, bool animated) {
    auto keep = shared_from_this();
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
        0.1, 0, ui::AnimationOptions::None,
        [panel] {
            panel->setCenter({panel->center().x, panel->center().y + 20});
        },
        [keep, background, panel](bool) {
            ui::animate(
                0.4, 0, ui::AnimationOptions::LayoutSubviews,
                [background, panel] {
                    Rect f = panel->frame();
                    panel->setFrame(Rect(f.x(), -f.height(), f.width(), f.height()));
                    background->reduceAlphaIfEmpty();
                },
                [keep, background, panel](bool) {
                    background->removeView(panel);
                    keep->self_.reset();
                });
        });
}

} // namespace morvaines
