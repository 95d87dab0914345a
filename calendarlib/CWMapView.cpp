#include "calendarlib/CWMapView.h"

namespace cw {

namespace {

// Rounds to single precision. Through a volatile: g++ 12 at -O2 drops the
// rounding when it pairs the latitude and longitude sums into one vector
// operation.
float single(double v) {
    volatile float f = static_cast<float>(v);
    return f;
}

} // namespace

std::shared_ptr<CWMapView> CWMapView::create() {
    return create(gfx::Rect(0, 0, 100, 100));
}

std::shared_ptr<CWMapView> CWMapView::create(const gfx::Rect& frame) {
    auto view = std::make_shared<CWMapView>(CreationKey(), frame);
    view->build(frame);
    return view;
}

CWMapView::CWMapView(CreationKey, const gfx::Rect& frame) : ui::View(frame) {}

void CWMapView::build(const gfx::Rect& frame) {
    const gfx::Rect inside(0, 0, frame.width(), frame.height());
    mapView_ = std::make_shared<ui::MapView>(inside);
    addSubview(mapView_);
    // The overlay lives inside this view, so it holds it weakly.
    std::weak_ptr<CWMapView> weak = std::static_pointer_cast<CWMapView>(shared_from_this());
    overlay_ = std::make_shared<CWOverlayView>(inside, [weak] {
        if (auto self = weak.lock()) {
            self->didTouch();
        }
    });
    overlay_->setBackgroundColor(gfx::Color::black(0.2));
    setPinMode(false);
}

void CWMapView::setPinMode(bool on) {
    pinMode_ = on;
    if (on) {
        addSubview(overlay_); // brings it to the front when it is there already
    } else {
        overlay_->removeFromSuperview();
    }
}

void CWMapView::setMapView(std::shared_ptr<ui::MapView> mapView) {
    // The new map takes the old one's place, under the overlay.
    if (mapView_) {
        mapView_->removeFromSuperview();
    }
    mapView_ = std::move(mapView);
    if (mapView_) {
        insertSubview(mapView_, 0);
    }
}

ui::Coordinate CWMapView::coordinateAtPoint(const gfx::Point& point) const {
    if (!mapView_) {
        return {};
    }
    const gfx::Size size = mapView_->bounds().size;
    const ui::CoordinateRegion region = mapView_->region();
    const float left = single(region.center.longitude - region.span.longitudeDelta / 2);
    const float top = single(region.center.latitude + region.span.latitudeDelta / 2);
    const float xRatio = size.width > 0 ? single(point.x / size.width) : 0.0f;
    const float yRatio = size.height > 0 ? single(point.y / size.height) : 0.0f;
    ui::Coordinate c;
    c.longitude = left + xRatio * region.span.longitudeDelta;
    c.latitude = top - yRatio * region.span.latitudeDelta;
    return c;
}

void CWMapView::didTouch() {
    const ui::Coordinate c = coordinateAtPoint(overlay_->point());
    if (auto d = delegate_.lock()) {
        d->didPlacePinAtCoordinate(*this, c);
    }
}

} // namespace cw
