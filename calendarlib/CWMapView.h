#pragma once

// A map (centre and span, no tiles) that in pin mode lays a translucent
// overlay over itself and turns a tap on it into a map coordinate for its
// delegate.

#include "calendarlib/CWOverlayView.h"
#include "platform/ui/MapView.h"

#include <memory>

namespace cw {

class CWMapView;

class CWMapViewDelegate {
public:
    virtual ~CWMapViewDelegate() = default;
    virtual void didPlacePinAtCoordinate(CWMapView& mapView, const ui::Coordinate& coordinate) = 0;
};

class CWMapView : public ui::View {
    struct CreationKey {};

public:
    // A map view of (0, 0, 100, 100).
    static std::shared_ptr<CWMapView> create();
    static std::shared_ptr<CWMapView> create(const gfx::Rect& frame);
    CWMapView(CreationKey, const gfx::Rect& frame);

    bool pinMode() const { return pinMode_; }
    // On: the overlay lies on top and taps become coordinates; off: the map gets the touches.
    void setPinMode(bool on);

    std::shared_ptr<CWMapViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<CWMapViewDelegate> d) { delegate_ = std::move(d); }

    const std::shared_ptr<ui::MapView>& mapView() const { return mapView_; }
    void setMapView(std::shared_ptr<ui::MapView> mapView);
    const std::shared_ptr<CWOverlayView>& overlay() const { return overlay_; }

    // The coordinate under the overlay's last touch, reckoned in single
    // precision from the map's centre and span, sent to the delegate.
    void didTouch();
    // That reckoning, for a point in the map's bounds.
    ui::Coordinate coordinateAtPoint(const gfx::Point& point) const;

    std::string className() const override { return "CWMapView"; }

private:
    void build(const gfx::Rect& frame);

    bool pinMode_ = false;
    std::weak_ptr<CWMapViewDelegate> delegate_;
    std::shared_ptr<ui::MapView> mapView_;
    std::shared_ptr<CWOverlayView> overlay_;
};

} // namespace cw
