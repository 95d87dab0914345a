#pragma once

// The hour grid of the day timeline: 25 hour texts down the left edge (24-hour
// "00:00".."23:00","00:00", or 12-hour "12","1".."11","Noon","1".."11","12"
// with "AM"/"PM" beside them), a solid line at each hour and a dashed one at
// each half hour. Hour i's text stands at y = i * 50 + 5 and its line at
// y = i * 50 + 14; the grid is 1270 points high.

#include "calendarlib/TapDetectingView.h"

#include <optional>
#include <string>
#include <vector>

namespace cw {

class CWTimelineView : public TapDetectingView {
public:
    static constexpr double kHourHeight = 50;
    static constexpr double kHourLabelTop = 5;
    static constexpr double kHourLineTop = 14;
    static constexpr double kContentHeight = 1270;
    // Where the lines begin and where event balloons begin.
    static constexpr double kLinesLeft = 59;
    static constexpr double kEventsLeft = 61;

    explicit CWTimelineView(const gfx::Rect& frame = {});

    // The 25 hour texts of the current mode.
    const std::vector<std::string>& times() const;
    // The 25 period texts in 12-hour mode; empty in 24-hour mode.
    const std::vector<std::string>& periods() const;

    bool is24hClock() const { return is24hClock_; }
    void setIs24hClock(bool is24hClock);
    // The colour of the hour and period texts (black hours and gray periods when unset).
    const std::optional<gfx::Color>& hourColor() const { return hourColor_; }
    void setHourColor(std::optional<gfx::Color> color);

    void drawRect(gfx::Context& ctx, const gfx::Rect& rect) override;

    std::string className() const override { return "CWTimelineView"; }

private:
    bool is24hClock_ = false;
    std::optional<gfx::Color> hourColor_;
    // Built on first use for the current mode.
    mutable std::optional<std::vector<std::string>> times_;
    mutable std::optional<std::vector<std::string>> periods_;
};

} // namespace cw
