#include "platform/ui/ImageView.h"

#include "platform/graphics/Context.h"

namespace ui {

ImageView::ImageView() : ImageView(Rect()) {}

ImageView::ImageView(const Rect& frame) : View(frame) {
    setUserInteractionEnabled(false);
    setOpaque(false);
}

ImageView::ImageView(ImagePtr image) : ImageView(image ? Rect(Point(), image->size()) : Rect()) {
    image_ = std::move(image);
}

void ImageView::setImage(ImagePtr image) {
    if (image_ != image) {
        image_ = std::move(image);
        setNeedsDisplay();
    }
}

void ImageView::setHighlightedImage(ImagePtr image) {
    highlightedImage_ = std::move(image);
    setNeedsDisplay();
}

void ImageView::setHighlighted(bool h) {
    if (highlighted_ != h) {
        highlighted_ = h;
        setNeedsDisplay();
    }
}

ImagePtr ImageView::currentImage() const {
    return highlighted_ && highlightedImage_ ? highlightedImage_ : image_;
}

Size ImageView::sizeThatFits(const Size&) const {
    auto img = currentImage();
    return img ? img->size() : Size();
}

void ImageView::drawRect(gfx::Context& ctx, const Rect&) {
    auto img = currentImage();
    if (!img) {
        return;
    }
    ctx.drawImage(img, contentRect(contentMode(), img->size(), bounds()));
}

} // namespace ui
