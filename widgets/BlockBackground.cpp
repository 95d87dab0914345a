#include "widgets/BlockBackground.h"

#include "platform/device/Screen.h"
#include "platform/graphics/Context.h"
#include "platform/ui/ImageView.h"

#include <algorithm>
#include <mutex>

namespace morvaines {

std::shared_ptr<BlockBackground> BlockBackground::sharedInstance() {
    static std::once_flag once;
    static std::shared_ptr<BlockBackground> instance;
    std::call_once(once, [] { instance = std::make_shared<BlockBackground>(Token{}); });
    return instance;
}

BlockBackground::BlockBackground(Token) : Window(dev::Screen::main().bounds()) {
    setWindowLevel(ui::WindowLevel::StatusBar);
    setHidden(true);
    setUserInteractionEnabled(false);
    setBackgroundColor(gfx::Color::black(0.5));
}

void BlockBackground::addToMainWindow(const std::shared_ptr<ui::View>& view) {
    if (isHidden()) {
        previousKeyWindow_ = ui::Window::keyWindow();
        setAlpha(0);
        setHidden(false);
        setUserInteractionEnabled(true);
        makeKeyWindow();
    }
    if (!subviews().empty())
        subviews().back()->setUserInteractionEnabled(false);
    if (backgroundImage_) {
        auto imageView = std::make_shared<ui::ImageView>(bounds());
        imageView->setImage(backgroundImage_);
        imageView->setContentMode(ui::ContentMode::ScaleToFill);
        addSubview(imageView);
        backgroundImage_.reset();
    }
    addSubview(view);
}

void BlockBackground::reduceAlphaIfEmpty() {
    const auto& views = subviews();
    if (views.size() == 1 || (views.size() == 2 && std::dynamic_pointer_cast<ui::ImageView>(views[0]))) {
        setAlpha(0);
        setUserInteractionEnabled(false);
    }
}

void BlockBackground::removeView(const std::shared_ptr<ui::View>& view) {
    if (view)
        view->removeFromSuperview();
    if (!subviews().empty() && std::dynamic_pointer_cast<ui::ImageView>(subviews().back()))
        subviews().back()->removeFromSuperview();
    if (!subviews().empty()) {
        subviews().back()->setUserInteractionEnabled(true);
        return;
    }
    setHidden(true);
    if (auto previous = previousKeyWindow_.lock())
        previous->makeKeyWindow();
    previousKeyWindow_.reset();
}

void BlockBackground::drawRect(gfx::Context& ctx, const gfx::Rect&) {
    if (backgroundImage_ || !vignetteBackground_)
        return;
    gfx::Rect b = bounds();
    gfx::Gradient vignette{{{0, gfx::Color::black(0)}, {1, gfx::Color::black(0.75)}}};
    ctx.drawRadialGradient(vignette, b.center(), 0, b.center(), std::min(b.width(), b.height()),
                           gfx::GradientDrawsAfterEnd);
}

} // namespace morvaines
