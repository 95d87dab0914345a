#include "widgets/GraphicsHelpers.h"

#include "platform/device/Screen.h"
#include "platform/graphics/CairoContext.h"
#include "platform/graphics/PictureFraming.h"

namespace morvaines {

using gfx::Color;
using gfx::ImagePtr;
using gfx::Rect;
using gfx::Size;

void GraphicsHelpers::addRoundedRectToPath(gfx::Context& context, const Rect& rect, double width,
                                           double height) {
    gfx::addRoundedRectToPath(context, rect, width, height);
}

namespace {

ImagePtr screenMask(bool top) {
    double s = dev::Screen::main().scale();
    gfx::CairoContext ctx(Size(50, 6), s);
    Rect frame = top ? Rect(0, 0, 50, 12) : Rect(0, -6, 50, 12);
    ctx.beginPath();
    ctx.addRect(frame);
    gfx::addRoundedRectToPath(ctx, frame, 6, 6);
    ctx.clip(gfx::FillRule::EvenOdd);
    ctx.setFillColor(Color::black());
    ctx.fillRect(frame);
    return ctx.makeImage()->stretchable(25, 0);
}

} // namespace

ImagePtr GraphicsHelpers::croppedImage(const ImagePtr& image, Size size, double cornerRadius) {
    return gfx::croppedImage(image, size, cornerRadius, dev::Screen::main().scale());
}

ImagePtr GraphicsHelpers::framedImage(const ImagePtr& image, int size, double cornerRadius,
                                      const Color& frameColor) {
    return gfx::framedImage(image, size, cornerRadius, frameColor, dev::Screen::main().scale());
}

ImagePtr GraphicsHelpers::topOfScreenMaskStretchableImage() {
    return screenMask(true);
}

ImagePtr GraphicsHelpers::bottomOfScreenMaskStretchableImage() {
    return screenMask(false);
}

} // namespace morvaines
