#pragma once

// One cover of the cover-flow view: an image fitted into the cover's width
// with its bottom edge on a baseline, and optionally its mirror image below
// it, fading into black.

#include "platform/graphics/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Layer.h"

#include <memory>

namespace cw {

class CWCoverflowCoverView : public ui::View {
public:
    // With a reflection.
    explicit CWCoverflowCoverView(const gfx::Rect& frame);
    CWCoverflowCoverView(const gfx::Rect& frame, bool showReflection);

    const gfx::ImagePtr& image() const { return imageView_->image(); }
    // Scales the image to the cover's width (the longer side fits), its bottom
    // on the baseline when there is room above; null empties the cover.
    void setImage(gfx::ImagePtr image);

    // The y at which the image's bottom edge should sit (0: at the top).
    double baseline() const { return baseline_; }
    void setBaseline(double baseline) { baseline_ = baseline; }

    const std::shared_ptr<ui::ImageView>& imageView() const { return imageView_; }
    // The mirrored copy and its fading layer; null without a reflection.
    const std::shared_ptr<ui::ImageView>& reflected() const { return reflected_; }
    const std::shared_ptr<ui::GradientLayer>& gradientLayer() const { return gradientLayer_; }

    std::string className() const override { return "CWCoverflowCoverView"; }

private:
    std::shared_ptr<ui::ImageView> imageView_;
    std::shared_ptr<ui::ImageView> reflected_;
    std::shared_ptr<ui::GradientLayer> gradientLayer_;
    double baseline_ = 0;
};

} // namespace cw
