#pragma once

// One event on the day timeline: a rounded, slightly transparent balloon
// with a vertical gradient (or one colour) and the event's title and
// location in white with a soft shadow.

#include "calendarlib/TapDetectingView.h"
#include "platform/foundation/Date.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace cw {

class CWCalendarDayEventView : public TapDetectingView {
public:
    explicit CWCalendarDayEventView(const gfx::Rect& frame = {});

    static std::shared_ptr<CWCalendarDayEventView>
    eventViewWithFrame(const gfx::Rect& frame, std::optional<std::int64_t> id,
                       std::optional<fnd::Date> startDate, std::optional<fnd::Date> endDate,
                       std::string title, std::string location);

    const std::optional<std::int64_t>& id() const { return id_; }
    void setId(std::optional<std::int64_t> id) { id_ = id; }
    const std::optional<fnd::Date>& startDate() const { return startDate_; }
    void setStartDate(std::optional<fnd::Date> date) { startDate_ = date; }
    const std::optional<fnd::Date>& endDate() const { return endDate_; }
    void setEndDate(std::optional<fnd::Date> date) { endDate_ = date; }
    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    const std::string& location() const { return location_; }
    void setLocation(std::string location);
    // Purple on top and nothing below by default: the gradient then runs to
    // the top colour darkened by a quarter. Equal colours fill the balloon plainly.
    const std::optional<gfx::Color>& balloonColorTop() const { return balloonColorTop_; }
    void setBalloonColorTop(std::optional<gfx::Color> color);
    const std::optional<gfx::Color>& balloonColorBottom() const { return balloonColorBottom_; }
    void setBalloonColorBottom(std::optional<gfx::Color> color);
    const gfx::Color& textColor() const { return textColor_; }
    void setTextColor(const gfx::Color& color);

    void drawRect(gfx::Context& ctx, const gfx::Rect& rect) override;

    std::string className() const override { return "CWCalendarDayEventView"; }

private:
    std::optional<std::int64_t> id_;
    std::optional<fnd::Date> startDate_;
    std::optional<fnd::Date> endDate_;
    std::string title_;
    std::string location_;
    std::optional<gfx::Color> balloonColorTop_;
    std::optional<gfx::Color> balloonColorBottom_;
    gfx::Color textColor_ = gfx::Color::white();
};

} // namespace cw
