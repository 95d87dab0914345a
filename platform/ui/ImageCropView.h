#pragma once

// A picture under a square window, the rest of the view dimmed: a finger
// dragging moves the picture, two fingers pinching (or the mouse wheel, about
// the pointer) scale it, always within what ImageCrop allows, so the window
// stays covered. The window is the largest square that fits between the
// view's insets, centred.

#include "platform/ui/ImageCrop.h"
#include "platform/ui/View.h"

#include <array>
#include <memory>
#include <optional>

namespace ui {

class ImageView;
class PanGestureRecognizer;
class PinchGestureRecognizer;

class ImageCropView : public View {
public:
    // The wheel's steps (kWheelStep points each) scale by this much.
    static constexpr double kWheelScalePerPoint = 0.0025;
    // How dark the outside of the window is.
    static constexpr double kDimming = 0.55;

    explicit ImageCropView(const Rect& frame = {});
    ~ImageCropView() override;

    // The picture to crop: `shown` is drawn (it may be a smaller copy of a
    // large picture), the crop counts in the pixels of `pictureSize`.
    void setPicture(gfx::ImagePtr shown, gfx::Size pictureSize);
    const std::optional<ImageCrop>& crop() const { return crop_; }
    // Shows this square of the picture (see ImageCrop::setRect).
    void setCropRect(const Rect& rect);

    // Space kept clear of the window at the edges (a bar over the view).
    const EdgeInsets& windowInsets() const { return insets_; }
    void setWindowInsets(const EdgeInsets& insets);
    // The window, in the view's coordinates.
    Rect windowRect() const;
    const std::shared_ptr<ImageView>& pictureView() const { return pictureView_; }

    void layoutSubviews() override;
    bool scrollWheel(const Point& delta, const Point& location) override;
    std::string className() const override { return "ImageCropView"; }

private:
    void panned();
    void pinched();
    void placePicture();

    std::optional<ImageCrop> crop_;
    gfx::Size pictureSize_;
    EdgeInsets insets_;
    std::shared_ptr<ImageView> pictureView_;
    std::array<std::shared_ptr<View>, 4> shades_; // above, below, left, right of the window
    std::shared_ptr<PanGestureRecognizer> pan_;
    std::shared_ptr<PinchGestureRecognizer> pinch_;
};

} // namespace ui
