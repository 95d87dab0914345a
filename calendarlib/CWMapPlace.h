#pragma once

// A simple place to pin on a map: a title, a coordinate and a colour code of
// the caller's own meaning.

#include "platform/ui/MapView.h"

#include <string>

namespace cw {

class CWMapPlace {
public:
    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    const ui::Coordinate& coordinate() const { return coordinate_; }
    void setCoordinate(const ui::Coordinate& c) { coordinate_ = c; }
    unsigned color() const { return color_; }
    void setColor(unsigned color) { color_ = color; }

    // The place as the map's annotation.
    ui::MapAnnotation annotation() const { return {coordinate_, title_, {}}; }

private:
    std::string title_;
    ui::Coordinate coordinate_;
    unsigned color_ = 0;
};

} // namespace cw
