#include "widgets/BlockAlertView.h"

#include "platform/graphics/TextLayout.h"
#include "platform/ui/Animation.h"
#include "platform/ui/ImageView.h"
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
    height_ = 16;
    const gfx::Color textColor = gfx::Color::white(0.956863, 1);
    if (title)
        addTextLabel(*title, titleFont(), textColor, 10);
    if (message)
        addTextLabel(*message, messageFont(), textColor, 10);
}

void BlockAlertView::addButtonWithTitle(std::string title, std::string color, std::function<void()> block) {
    insertEntry(std::move(title), std::move(color), std::move(block), -1);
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
    const ButtonLook look{"alert-", buttonFont(), 10, false, true};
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
        addButton(i, Rect(x, height_, w, 44), look);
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
    putOnBackground();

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

void BlockAlertView::animateOut(std::function<void()> done) {
    auto background = BlockBackground::sharedInstance();
    auto panel = view_;
    ui::animate(
        0.1, 0, ui::AnimationOptions::None,
        [panel] {
            panel->setCenter({panel->center().x, panel->center().y + 20});
        },
        [done, background, panel](bool) {
            ui::animate(
                0.4, 0, ui::AnimationOptions::LayoutSubviews,
                [background, panel] {
                    Rect f = panel->frame();
                    panel->setFrame(Rect(f.x(), -f.height(), f.width(), f.height()));
                    background->reduceAlphaIfEmpty();
                },
                [done](bool) { done(); });
        });
}

} // namespace morvaines
