#pragma once

// A view that shows an image placed by its content mode.

#include "platform/graphics/Image.h"
#include "platform/ui/View.h"

namespace ui {

using gfx::ImagePtr;

class ImageView : public View {
public:
    ImageView();
    explicit ImageView(const Rect& frame);
    // A view as large as the image.
    explicit ImageView(ImagePtr image);

    const ImagePtr& image() const { return image_; }
    void setImage(ImagePtr image);
    const ImagePtr& highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(ImagePtr image);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool h);
    // The image shown now (the highlighted one when highlighted and set).
    ImagePtr currentImage() const;

    Size sizeThatFits(const Size& size) const override;
    void drawRect(gfx::Context& ctx, const Rect& rect) override;
    std::string className() const override { return "ImageView"; }

private:
    ImagePtr image_;
    ImagePtr highlightedImage_;
    bool highlighted_ = false;
};

} // namespace ui
