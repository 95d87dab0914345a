#include "platform/ui/ImageCropView.h"

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"

#include <algorithm>
#include <cmath>

namespace ui {

ImageCropView::ImageCropView(const Rect& frame) : View(frame) {
    setBackgroundColor(Color::black());
    setClipsToBounds(true);
    setMultipleTouchEnabled(true);
    pictureView_ = std::make_shared<ImageView>();
    pictureView_->setUserInteractionEnabled(false);
    addSubview(pictureView_);
    for (auto& shade : shades_) {
        shade = std::make_shared<View>();
        shade->setBackgroundColor(Color(0, 0, 0, kDimming));
        shade->setOpaque(false);
        shade->setUserInteractionEnabled(false);
        addSubview(shade);
    }
}

ImageCropView::~ImageCropView() = default;

void ImageCropView::setPicture(gfx::ImagePtr shown, gfx::Size pictureSize) {
    pictureView_->setImage(std::move(shown));
    pictureSize_ = pictureSize;
    crop_.reset();
    if (!pan_) {
        // The recognisers hold the view weakly through their actions.
        std::weak_ptr<View> weak = weak_from_this();
        pan_ = std::make_shared<PanGestureRecognizer>([weak](GestureRecognizer&) {
            if (auto self = std::static_pointer_cast<ImageCropView>(weak.lock()))
                self->panned();
        });
        pinch_ = std::make_shared<PinchGestureRecognizer>([weak](GestureRecognizer&) {
            if (auto self = std::static_pointer_cast<ImageCropView>(weak.lock()))
                self->pinched();
        });
        addGestureRecognizer(pan_);
        addGestureRecognizer(pinch_);
    }
    setNeedsLayout();
}

void ImageCropView::setCropRect(const Rect& rect) {
    layoutIfNeeded();
    if (!crop_)
        return;
    crop_->setRect(rect);
    placePicture();
}

void ImageCropView::setWindowInsets(const EdgeInsets& insets) {
    insets_ = insets;
    setNeedsLayout();
}

Rect ImageCropView::windowRect() const {
    const Rect inside(insets_.left, insets_.top, bounds().width() - insets_.left - insets_.right,
                      bounds().height() - insets_.top - insets_.bottom);
    const double side = std::max(0.0, std::min(inside.width(), inside.height()));
    return Rect(inside.x() + (inside.width() - side) / 2, inside.y() + (inside.height() - side) / 2, side,
                side)
        .integral();
}

void ImageCropView::layoutSubviews() {
    const Rect window = windowRect();
    const Rect b = bounds();
    shades_[0]->setFrame(Rect(0, 0, b.width(), window.y()));
    shades_[1]->setFrame(Rect(0, window.maxY(), b.width(), b.height() - window.maxY()));
    shades_[2]->setFrame(Rect(0, window.y(), window.x(), window.height()));
    shades_[3]->setFrame(Rect(window.maxX(), window.y(), b.width() - window.maxX(), window.height()));
    if (window.width() <= 0 || pictureSize_.width <= 0 || pictureSize_.height <= 0)
        return;
    if (!crop_ || crop_->windowSide() != window.width()) {
        // A window of another size shows the same square of the picture.
        std::optional<Rect> kept;
        if (crop_)
            kept = crop_->rect();
        crop_.emplace(pictureSize_, window.width());
        if (kept)
            crop_->setRect(*kept);
    }
    placePicture();
}

void ImageCropView::placePicture() {
    if (crop_)
        pictureView_->setFrame(crop_->pictureFrame(windowRect()));
}

void ImageCropView::panned() {
    if (!crop_ || pan_->state() == GestureRecognizerState::Cancelled)
        return;
    // Two fingers pinch: their moves scale the picture and do not drag it.
    if (pan_->numberOfTouches() > 1) {
        pan_->setTranslation(Point(), this);
        return;
    }
    crop_->moveBy(pan_->translationInView(this));
    pan_->setTranslation(Point(), this);
    placePicture();
}

void ImageCropView::pinched() {
    if (!crop_ || pinch_->state() == GestureRecognizerState::Cancelled)
        return;
    const Rect window = windowRect();
    crop_->scaleBy(pinch_->scale(), Point(window.width() / 2, window.height() / 2));
    pinch_->setScale(1);
    placePicture();
}

bool ImageCropView::scrollWheel(const Point& delta, const Point& location) {
    if (!crop_)
        return false;
    // Turning the wheel away (the content moving down) enlarges the picture.
    const Rect window = windowRect();
    crop_->scaleBy(std::exp(-delta.y * kWheelScalePerPoint), location - window.origin);
    placePicture();
    return true;
}

} // namespace ui
