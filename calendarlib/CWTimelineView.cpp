#include "calendarlib/CWTimelineView.h"

#include "platform/graphics/Context.h"

namespace cw {

namespace {

constexpr const char* kNoon = "Noon";
const gfx::Color kLineColor = gfx::Color::white(2.0 / 3);

} // namespace

CWTimelineView::CWTimelineView(const gfx::Rect& frame) : TapDetectingView(frame) {}

const std::vector<std::string>& CWTimelineView::times() const {
    if (!times_) {
        std::vector<std::string> t;
        if (is24hClock_) {
            for (int hour = 0; hour < 24; ++hour) {
                t.push_back((hour < 10 ? "0" : "") + std::to_string(hour) + ":00");
            }
            t.push_back("00:00");
        } else {
            t.push_back("12");
            for (int hour = 1; hour < 12; ++hour) {
                t.push_back(std::to_string(hour));
            }
            t.push_back(kNoon);
            for (int hour = 1; hour < 12; ++hour) {
                t.push_back(std::to_string(hour));
            }
            t.push_back("12");
        }
        times_ = std::move(t);
    }
    return *times_;
}

const std::vector<std::string>& CWTimelineView::periods() const {
    if (!periods_) {
        std::vector<std::string> p;
        if (!is24hClock_) {
            p.assign(12, "AM");
            p.push_back("");
            p.insert(p.end(), 11, "PM");
            p.push_back("AM");
        }
        periods_ = std::move(p);
    }
    return *periods_;
}

void CWTimelineView::setIs24hClock(bool is24hClock) {
    if (is24hClock == is24hClock_) {
        return;
    }
    is24hClock_ = is24hClock;
    times_.reset();
    periods_.reset();
    setNeedsDisplay();
}

void CWTimelineView::setHourColor(std::optional<gfx::Color> color) {
    hourColor_ = color;
    setNeedsDisplay();
}

void CWTimelineView::drawRect(gfx::Context& ctx, const gfx::Rect&) {
    const auto& hours = times();
    const auto& ampm = periods();
    if (!is24hClock_ && hours.size() != ampm.size()) {
        return;
    }
    const gfx::Font hourFont = gfx::Font::boldSystem(14);
    const gfx::Font periodFont = gfx::Font::system(14);
    const double width = bounds().width();
    for (std::size_t i = 0; i < hours.size(); ++i) {
        const double labelTop = static_cast<double>(i) * kHourHeight + kHourLabelTop;
        const bool noon = hours[i] == kNoon;
        const double textWidth = is24hClock_ || noon ? 46 : 20;
        ctx.setFillColor(hourColor_.value_or(gfx::Color::black()));
        ctx.drawText(hours[i], gfx::Rect(3, labelTop, textWidth, 18).integral(), hourFont,
                     gfx::LineBreakMode::WordWrap, gfx::TextAlignment::Right);
        if (!is24hClock_ && !noon) {
            ctx.setFillColor(hourColor_.value_or(gfx::Color::white(0.5)));
            ctx.drawText(ampm[i], gfx::Rect(23, labelTop, 26, 18), periodFont, gfx::LineBreakMode::WordWrap,
                         gfx::TextAlignment::Right);
        }

        ctx.saveGState();
        ctx.translate(-0.5, -0.5);
        ctx.setStrokeColor(kLineColor);
        ctx.setLineWidth(0.5);
        const double lineY = static_cast<double>(i) * kHourHeight + kHourLineTop;
        ctx.strokeLine({kLinesLeft, lineY}, {width, lineY});
        if (i + 1 < hours.size()) {
            ctx.setLineDash(0, {2, 1});
            ctx.strokeLine({kLinesLeft, lineY + kHourHeight / 2}, {width, lineY + kHourHeight / 2});
        }
        ctx.restoreGState();
    }
}

} // namespace cw
