#include "widgets/NavigationBarTitle.h"

#include "platform/graphics/Context.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/SystemLook.h"
#include "platform/ui/ViewController.h"

#include <algorithm>
#include <cmath>

namespace morvaines {

using gfx::Rect;
using gfx::Size;

NavigationBarTitle::NavigationBarTitle(const Rect& frame) : View(frame) {
    setOpaque(false);
    setBackgroundColor(gfx::Color::clear());
    setContentMode(ui::ContentMode::Redraw);
}

const gfx::Font& NavigationBarTitle::font() {
    static const gfx::Font font("PTSans-NarrowBold", 24);
    return font;
}

void NavigationBarTitle::setTitle(std::optional<std::string> title) {
    if (title_ && title && *title_ == *title)
        return;
    title_ = std::move(title);
    setNeedsDisplay();
}

void NavigationBarTitle::setImage(gfx::ImagePtr image) {
    if (image == image_)
        return;
    image_ = std::move(image);
    setNeedsDisplay();
}

void NavigationBarTitle::setButtonView(std::shared_ptr<ui::View> view) {
    if (view == buttonView_)
        return;
    if (buttonView_)
        buttonView_->removeFromSuperview();
    buttonView_ = std::move(view);
    if (buttonView_) {
        addSubview(buttonView_);
        Rect b = buttonView_->bounds();
        buttonView_->setFrame(
            Rect(bounds().width() - b.width() - 3, buttonView_->frame().y(), b.width(), b.height()));
        buttonView_->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin |
                                         ui::Autoresizing::FlexibleTopMargin |
                                         ui::Autoresizing::FlexibleBottomMargin);
    }
    setNeedsDisplay();
}

namespace {
// Room between the title's end and the view beside it, whose left part
// overlaps the title's box.
constexpr double kButtonViewGap = 6;
} // namespace

Size NavigationBarTitle::sizeThatFits(const Size&) const {
    Size t = title_ ? gfx::measureText(*title_, font()) : Size();
    Size i = image_ ? image_->size() : Size();
    double width = 0;
    if (title_)
        width += t.width;
    if (image_)
        width += i.width + 6;
    if (buttonView_) {
        Rect b = buttonView_->bounds();
        buttonView_->setFrame(Rect(bounds().width() - b.width() + 30, (bounds().height() - b.height()) * 0.5,
                                   b.width(), b.height()));
        width += b.width() - 60 + kButtonViewGap;
    }
    return Size(width, std::max(t.height, i.height) + 6);
}

void NavigationBarTitle::drawRect(gfx::Context& ctx, const Rect& rect) {
    double w = rect.width(), h = rect.height();
    Size titleSize = title_ ? gfx::measureText(*title_, font()) : Size();
    double c = std::trunc(titleSize.width);
    double e = 0;
    if (image_) {
        double part = image_->size().width + 6;
        c = std::trunc(c + part);
        e = std::trunc(part);
    }
    if (buttonView_) {
        double part = buttonView_->bounds().width() - 60 + kButtonViewGap;
        c = std::trunc(c + part);
        e = std::trunc(e + part);
    }
    // A title too wide shrinks as far as the bars' titles do, and only then is cut.
    gfx::Font titleFont = font();
    if (title_ && c > w) {
        titleFont = font().withSize(
            gfx::fittingPointSize(*title_, font(), std::max(0.0, w - e), ui::look::kBarTitleMinimumFontSize));
        titleSize = gfx::measureText(*title_, titleFont, w - e, gfx::LineBreakMode::TailTruncation);
        c = e + titleSize.width;
    }
    double x = std::floor((w - c) * 0.5);
    if (image_) {
        Size i = image_->size();
        ctx.drawImage(image_, Rect(x, std::floor((h - i.height) * 0.5 - 1), i.width, i.height));
        x += i.width + 6;
    }
    if (title_) {
        ctx.saveGState();
        ctx.setFillColor(gfx::Color::white());
        ctx.setShadow(Size(0, -1), 0, gfx::Color::black(0.75));
        ctx.drawText(*title_, gfx::Point(x, std::floor((h - titleSize.height) * 0.5 - 1)), w - x, titleFont,
                     gfx::LineBreakMode::TailTruncation);
        ctx.restoreGState();
    }
}

void setNavigationBarTitle(ui::ViewController& controller, const std::string& title) {
    controller.navigationItem().setTitle(title);
    auto titleView = std::make_shared<NavigationBarTitle>();
    titleView->setTitle(title);
    titleView->sizeToFit();
    controller.navigationItem().setTitleView(titleView);
}

} // namespace morvaines
