#include "platform/ui/MapView.h"

#include "platform/graphics/Context.h"

#include <algorithm>
#include <cmath>

namespace ui {

MapView::MapView() : MapView(Rect(0, 0, 320, 200)) {}

MapView::MapView(const Rect& frame) : View(frame) {
    setClipsToBounds(true);
}

static CoordinateRegion clampRegion(CoordinateRegion r) {
    r.span.latitudeDelta = std::clamp(std::fabs(r.span.latitudeDelta), 0.0, 180.0);
    r.span.longitudeDelta = std::clamp(std::fabs(r.span.longitudeDelta), 0.0, 360.0);
    r.center.latitude = std::clamp(r.center.latitude, -90.0, 90.0);
    // Longitudes wrap into -180..180.
    if (r.center.longitude < -180.0 || r.center.longitude > 180.0) {
        double lon = std::fmod(r.center.longitude + 180.0, 360.0);
        if (lon < 0) {
            lon += 360.0;
        }
        r.center.longitude = lon - 180.0;
    }
    return r;
}

void MapView::setRegion(const CoordinateRegion& r, bool animated) {
    auto self = shared_from_this();
    auto d = delegate_.lock();
    if (d) {
        d->regionWillChangeAnimated(*this, animated);
    }
    region_ = clampRegion(r);
    setNeedsDisplay();
    if (d) {
        d->regionDidChangeAnimated(*this, animated);
    }
}

void MapView::setCenterCoordinate(const Coordinate& c, bool animated) {
    CoordinateRegion r = region_;
    r.center = c;
    setRegion(r, animated);
}

CoordinateRegion MapView::regionThatFits(const CoordinateRegion& r) const {
    CoordinateRegion out = clampRegion(r);
    const Size s = bounds().size;
    if (s.width <= 0 || s.height <= 0 || out.span.latitudeDelta <= 0 || out.span.longitudeDelta <= 0) {
        return out;
    }
    const double viewAspect = s.width / s.height;
    const double regionAspect = out.span.longitudeDelta / out.span.latitudeDelta;
    if (regionAspect < viewAspect) {
        out.span.longitudeDelta = out.span.latitudeDelta * viewAspect;
    } else {
        out.span.latitudeDelta = out.span.longitudeDelta / viewAspect;
    }
    return clampRegion(out);
}

Point MapView::convertCoordinateToPoint(const Coordinate& c) const {
    const Rect b = bounds();
    const double lonSpan = region_.span.longitudeDelta > 0 ? region_.span.longitudeDelta : 1;
    const double latSpan = region_.span.latitudeDelta > 0 ? region_.span.latitudeDelta : 1;
    return {b.midX() + (c.longitude - region_.center.longitude) / lonSpan * b.width(),
            b.midY() - (c.latitude - region_.center.latitude) / latSpan * b.height()};
}

void MapView::addAnnotation(const MapAnnotation& a) {
    annotations_.push_back(a);
    setNeedsDisplay();
}

void MapView::removeAnnotation(const MapAnnotation& a) {
    annotations_.erase(std::remove(annotations_.begin(), annotations_.end(), a), annotations_.end());
    setNeedsDisplay();
}

void MapView::drawRect(gfx::Context& ctx, const Rect&) {
    const Rect b = bounds();
    ctx.setFillColor(mapType_ == MapType::Standard ? Color::fromRGBA255(222, 232, 214)
                                                   : Color::fromRGBA255(60, 80, 60));
    ctx.fillRect(b);
    ctx.setStrokeColor(Color::white(1, 0.6));
    ctx.setLineWidth(1);
    for (double x = b.minX(); x <= b.maxX(); x += 40) {
        ctx.strokeLine(Point(x, b.minY()), Point(x, b.maxY()));
    }
    for (double y = b.minY(); y <= b.maxY(); y += 40) {
        ctx.strokeLine(Point(b.minX(), y), Point(b.maxX(), y));
    }
    ctx.setFillColor(Color::fromRGBA255(220, 40, 40));
    for (const auto& a : annotations_) {
        const Point p = convertCoordinateToPoint(a.coordinate);
        ctx.beginPath();
        ctx.addEllipseInRect(Rect(p.x - 5, p.y - 5, 10, 10));
        ctx.fillPath();
    }
}

} // namespace ui
