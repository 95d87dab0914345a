#pragma once

// A map that shows a region (centre and span) with annotations; it draws a
// plain grid, not map tiles. Region changes are clamped to the world and
// reported to the delegate.

#include "platform/ui/View.h"

#include <memory>
#include <string>
#include <vector>

namespace ui {

class MapView;

struct Coordinate {
    double latitude = 0;
    double longitude = 0;
    bool operator==(const Coordinate&) const = default;
};

struct CoordinateSpan {
    double latitudeDelta = 0;
    double longitudeDelta = 0;
    bool operator==(const CoordinateSpan&) const = default;
};

struct CoordinateRegion {
    Coordinate center;
    CoordinateSpan span;
    bool operator==(const CoordinateRegion&) const = default;
};

struct MapAnnotation {
    Coordinate coordinate;
    std::string title;
    std::string subtitle;
    bool operator==(const MapAnnotation&) const = default;
};

enum class MapType { Standard = 0, Satellite = 1, Hybrid = 2 };

class MapViewDelegate {
public:
    virtual ~MapViewDelegate() = default;
    virtual void regionWillChangeAnimated(MapView&, bool animated) {}
    virtual void regionDidChangeAnimated(MapView&, bool animated) {}
};

class MapView : public View {
public:
    MapView();
    explicit MapView(const Rect& frame);

    const CoordinateRegion& region() const { return region_; }
    // Latitudes are kept within ±90 and the span within the world.
    void setRegion(const CoordinateRegion& r, bool animated = false);
    Coordinate centerCoordinate() const { return region_.center; }
    void setCenterCoordinate(const Coordinate& c, bool animated = false);
    // The region with the span widened to the view's aspect ratio.
    CoordinateRegion regionThatFits(const CoordinateRegion& r) const;
    // Where a coordinate lies in the view (bounds coordinates).
    Point convertCoordinateToPoint(const Coordinate& c) const;

    MapType mapType() const { return mapType_; }
    void setMapType(MapType t) {
        mapType_ = t;
        setNeedsDisplay();
    }
    bool showsUserLocation() const { return showsUserLocation_; }
    void setShowsUserLocation(bool s) { showsUserLocation_ = s; }
    bool isZoomEnabled() const { return zoomEnabled_; }
    void setZoomEnabled(bool e) { zoomEnabled_ = e; }
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool e) { scrollEnabled_ = e; }

    const std::vector<MapAnnotation>& annotations() const { return annotations_; }
    void addAnnotation(const MapAnnotation& a);
    void removeAnnotation(const MapAnnotation& a);
    void removeAllAnnotations() {
        annotations_.clear();
        setNeedsDisplay();
    }

    void setDelegate(std::weak_ptr<MapViewDelegate> d) { delegate_ = std::move(d); }

    void drawRect(gfx::Context& ctx, const Rect& rect) override;
    std::string className() const override { return "MapView"; }

private:
    CoordinateRegion region_{{0, 0}, {180, 360}};
    MapType mapType_ = MapType::Standard;
    bool showsUserLocation_ = false;
    bool zoomEnabled_ = true;
    bool scrollEnabled_ = true;
    std::vector<MapAnnotation> annotations_;
    std::weak_ptr<MapViewDelegate> delegate_;
};

} // namespace ui
