#include "platform/graphics/PictureFraming.h"

#include "platform/graphics/CairoContext.h"

#include <algorithm>
#include <cmath>

namespace gfx {

void addRoundedRectToPath(Context& context, const Rect& rect, double width, double height) {
    if (width == 0 || height == 0) {
        context.addRect(rect);
        return;
    }
    context.saveGState();
    context.setShouldAntialias(true);
    context.translate(rect.minX(), rect.minY());
    context.scaleBy(width, height);
    double fw = rect.width() / width;
    double fh = rect.height() / height;
    context.moveTo({fw, fh / 2});
    context.addArcToPoint({fw, fh}, {fw / 2, fh}, 1);
    context.addArcToPoint({0, fh}, {0, fh / 2}, 1);
    context.addArcToPoint({0, 0}, {fw / 2, 0}, 1);
    context.addArcToPoint({fw, 0}, {fw, fh / 2}, 1);
    context.closePath();
    context.restoreGState();
}

ImagePtr croppedImage(const ImagePtr& image, Size size, double cornerRadius, double scale) {
    if (!image)
        return nullptr;
    Size target{std::round(size.width * scale), std::round(size.height * scale)};
    if (target.width < 1 || target.height < 1)
        return nullptr;
    double radius = cornerRadius * scale;
    Size shown = image->size();
    if (shown.width <= 0 || shown.height <= 0)
        return nullptr;
    double f = std::max(target.width / shown.width, target.height / shown.height);
    Rect scaled = Rect(0, 0, shown.width * f, shown.height * f).integral();
    double x = std::round((scaled.width() - target.width) * 0.5);
    double y = std::round((scaled.height() - target.height) * 0.5);

    // Work in pixels; the image draws upright through its orientation.
    CairoContext ctx(target, 1);
    ctx.beginPath();
    addRoundedRectToPath(ctx, Rect(0, 0, target.width, target.height), radius, radius);
    ctx.closePath();
    ctx.clip();
    ctx.setInterpolationQuality(InterpolationQuality::High);
    ctx.translate(-x, -y);
    ctx.drawImage(image, Rect(0, 0, scaled.width(), scaled.height()));
    return ctx.makeImage()->withScale(scale);
}

ImagePtr framedImage(const ImagePtr& image, int size, double cornerRadius, const Color& frameColor,
                     double scale) {
    const double L = size; // the side in points; the context works at `scale`
    const double r = cornerRadius;
    CairoContext ctx(Size(L, L), scale);

    // Backing shape with its shadow one point below.
    ctx.saveGState();
    ctx.setFillColor(Color::white());
    ctx.setShadow(Size(0, 1), 2, Color::black(0.75));
    ctx.beginPath();
    addRoundedRectToPath(ctx, Rect(2, 2, L - 4, L - 4), r, r);
    ctx.fillPath();
    ctx.restoreGState();

    ctx.saveGState();
    // The photo: drawn at the bitmap's own resolution rather than at `scale`
    // times it and scaled down (the same picture for far less work).
    Rect q(0, 0, L, L);
    ImagePtr photo = croppedImage(image, Size(L, L), r, scale);
    ctx.beginPath();
    addRoundedRectToPath(ctx, q, r, r);
    ctx.clip();
    if (photo)
        ctx.drawImage(photo, q);

    // Border: half of a 2-point line lies inside the clip.
    ctx.saveGState();
    ctx.setStrokeColor(frameColor);
    ctx.beginPath();
    addRoundedRectToPath(ctx, q, r, r);
    ctx.setLineWidth(2);
    ctx.strokePath();
    ctx.restoreGState();

    // Inner shadow: a band 2 points deep at the top and 1 point at the sides.
    ctx.saveGState();
    ctx.setStrokeColor(Color::black(0.1));
    Rect band(q.x() - 1, q.y() - 2 + 2, q.width() + 2, q.height() + 4);
    ctx.beginPath();
    addRoundedRectToPath(ctx, band, 1 + r, 1 + r);
    ctx.setLineWidth(4);
    ctx.strokePath();
    ctx.restoreGState();

    ctx.restoreGState();
    return ctx.makeImage();
}

} // namespace gfx
