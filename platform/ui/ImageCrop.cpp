#include "platform/ui/ImageCrop.h"

#include "platform/graphics/CairoContext.h"

#include <algorithm>
#include <cmath>

namespace ui {

ImageCrop::ImageCrop(gfx::Size pictureSize, double windowSide)
    : picture_(std::max(pictureSize.width, 1.0), std::max(pictureSize.height, 1.0)),
      window_(std::max(windowSide, 1.0)) {
    place({picture_.width / 2, picture_.height / 2}, maximumSide());
}

double ImageCrop::maximumSide() const {
    return std::min(picture_.width, picture_.height);
}

double ImageCrop::minimumSide() const {
    return std::min(maximumSide(), std::max(maximumSide() / kMaximumEnlargement, kMinimumSide));
}

void ImageCrop::place(gfx::Point center, double side) {
    side = std::clamp(side, minimumSide(), maximumSide());
    const double x = std::clamp(center.x - side / 2, 0.0, picture_.width - side);
    const double y = std::clamp(center.y - side / 2, 0.0, picture_.height - side);
    rect_ = gfx::Rect(x, y, side, side);
}

void ImageCrop::setRect(const gfx::Rect& rect) {
    const gfx::Rect r = rect.standardized();
    place(r.center(), std::min(r.width(), r.height()));
}

void ImageCrop::moveBy(gfx::Point delta) {
    const double pixelsPerPoint = rect_.width() / window_;
    place({rect_.midX() - delta.x * pixelsPerPoint, rect_.midY() - delta.y * pixelsPerPoint}, rect_.width());
}

void ImageCrop::scaleBy(double factor, gfx::Point focus) {
    if (!(factor > 0) || !std::isfinite(factor))
        return;
    // The spot of the picture under the focus stays there.
    const double before = rect_.width() / window_;
    const gfx::Point spot(rect_.x() + focus.x * before, rect_.y() + focus.y * before);
    const double side = std::clamp(rect_.width() / factor, minimumSide(), maximumSide());
    const double after = side / window_;
    const gfx::Point origin(spot.x - focus.x * after, spot.y - focus.y * after);
    place({origin.x + side / 2, origin.y + side / 2}, side);
}

gfx::Rect ImageCrop::pictureFrame(const gfx::Rect& window) const {
    const double s = scale();
    return gfx::Rect(window.x() - rect_.x() * s, window.y() - rect_.y() * s, picture_.width * s,
                     picture_.height * s);
}

int ImageCrop::outputSide() const {
    return std::clamp(static_cast<int>(std::lround(rect_.width())), 1, kMaximumOutputSide);
}

gfx::ImagePtr ImageCrop::crop(const gfx::ImagePtr& picture) const {
    if (!picture)
        return nullptr;
    const double side = outputSide();
    const double s = side / rect_.width();
    gfx::CairoContext ctx(gfx::Size(side, side), 1);
    // The good filter averages what it leaves out like the best one, at a
    // fraction of its cost on a camera's picture.
    ctx.setInterpolationQuality(gfx::InterpolationQuality::Medium);
    ctx.drawImage(picture,
                  gfx::Rect(-rect_.x() * s, -rect_.y() * s, picture_.width * s, picture_.height * s));
    return ctx.makeImage();
}

} // namespace ui
