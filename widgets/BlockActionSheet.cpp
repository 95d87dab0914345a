#include "widgets/BlockActionSheet.h"

#include "platform/ui/Animation.h"
#include "platform/ui/ImageView.h"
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
    view_ = std::make_shared<ui::View>(BlockBackground::sharedInstance()->bounds());
    height_ = 15;
    if (title)
        addTextLabel(*title, titleFont(), gfx::Color::white(), 5);
}

void BlockActionSheet::addButtonWithTitle(std::string title, std::string color, std::function<void()> block,
                                          int index) {
    insertEntry(std::move(title), std::move(color), std::move(block), index);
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
    const ButtonLook look{"action-", buttonFont(), 6, true, false};
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
        addButton(i, Rect(10, height_, width - 20, 45), look);
        height_ += 55;
    }

    gfx::ImagePtr panel = widgetImage("action-sheet-panel.png");
    auto panelView = std::make_shared<ui::ImageView>(view_->bounds());
    panelView->setImage(panel ? panel->stretchable(0, 30) : nullptr);
    panelView->setContentMode(ui::ContentMode::ScaleToFill);
    view_->insertSubview(panelView, 0);

    putOnBackground();
    Rect frame = view_->frame();
    view_->setFrame(Rect(frame.x(), background->bounds().height(), frame.width(), height_ + 10));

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

void BlockActionSheet::animateOut(std::function<void()> done) {
    auto background = BlockBackground::sharedInstance();
    auto panel = view_;
    ui::animate(
        0.4, 0, ui::AnimationOptions::LayoutSubviews,
        [background, panel] {
            gfx::Point c = panel->center();
            panel->setCenter({c.x, c.y + panel->frame().height()});
            background->reduceAlphaIfEmpty();
        },
        [done](bool) { done(); });
}

} // namespace morvaines
