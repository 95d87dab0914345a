#pragma once

// A see-through view that remembers where the last touch ended and then
// runs its action (the map view lays it over its map in pin mode).

#include "platform/ui/View.h"

#include <functional>

namespace cw {

class CWOverlayView : public ui::View {
public:
    using Action = std::function<void()>;

    CWOverlayView(const gfx::Rect& frame, Action action);

    // Where the last touch ended, in the overlay's coordinates.
    const gfx::Point& point() const { return point_; }

    void touchesMoved(const ui::TouchSet&) override {}
    void touchesEnded(const ui::TouchSet& touches) override;

    std::string className() const override { return "CWOverlayView"; }

private:
    Action action_;
    gfx::Point point_;
};

} // namespace cw
