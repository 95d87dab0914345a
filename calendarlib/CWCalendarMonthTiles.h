#pragma once

// The grid of one month inside the month calendar view: 320 points wide,
// whole weeks of seven 46 x 44 cells, with the gray days of the previous and
// next months that complete the first and last week, the today tile, up to
// five dots per cell for the marks the data source supplied, a selection
// overlay, touches turned into day selections, and one accessibility button
// per cell. It never changes month by itself: it tells its action which day
// was touched. All dates are reckoned in the system time zone.

#include "platform/foundation/Date.h"
#include "platform/foundation/Value.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cw {

// Picture files of the month grid (under kCWCalendarImagesFolder).
inline constexpr const char* kCWDateTileImage = "Month Calendar Date Tile.png";
inline constexpr const char* kCWTodayTileImage = "Month Calendar Today Tile.png";
inline constexpr const char* kCWDateTileSelectedImage = "Month Calendar Date Tile Selected.png";
inline constexpr const char* kCWTodaySelectedTileImage = "Month Calendar Today Selected Tile.png";
inline constexpr const char* kCWDateTileGrayImage = "Month Calendar Date Tile Gray.png";

// One accessibility element of the grid (the ui layer has none of its own).
struct CWAccessibilityElement {
    std::string label; // the day's full date
    std::string value; // "Has Events" or "No Events"
    gfx::Rect frame;   // window coordinates
    bool isButton = true;
    bool operator==(const CWAccessibilityElement&) const = default;
};

class CWCalendarMonthTiles : public ui::View {
public:
    // [day] for a day of this month; [day, portion] for a gray day of the
    // previous (portion 0) or next (portion 2) month.
    using Action = std::function<void(const std::vector<int>&)>;

    static constexpr double kCellWidth = 46;
    static constexpr double kCellHeight = 44;

    // `month` is the first day of the month to show; `marks` may be empty
    // (no dots) or hold one entry per grid cell in cell order.
    CWCalendarMonthTiles(fnd::Date month, fnd::Array marks, bool startDayOnSunday);

    // The first and the last date of the grid of the month containing `date`.
    static std::array<fnd::Date, 2> rangeOfDatesInMonthGrid(fnd::Date date, bool startOnSunday);

    void setTarget(Action action) { action_ = std::move(action); }

    // Selects a day of this month and shows the overlay there.
    void selectDay(int day);
    // The selected date of this month at 00:00, or nothing.
    std::optional<fnd::Date> dateSelected() const;

    fnd::Date monthDate() const { return monthDate_; }
    const std::array<fnd::Date, 2>& datesArray() const { return datesArray_; }
    const fnd::Array& marks() const { return marks_; }
    int firstOfPrev() const { return firstOfPrev_; }
    int lastOfPrev() const { return lastOfPrev_; }
    int today() const { return today_; }
    int selectedDay() const { return selectedDay_; }
    int selectedPortion() const { return selectedPortion_; }
    int firstWeekday() const { return firstWeekday_; }
    int daysInMonth() const { return daysInMonth_; }
    bool startOnSunday() const { return startOnSunday_; }
    bool markWasOnToday() const { return markWasOnToday_; }
    // Number of gray previous-month cells in the first row.
    int leadingCells() const;
    // Number of cells (rows * 7).
    int cellCount() const;

    const std::shared_ptr<ui::ImageView>& selectedImageView();
    const std::shared_ptr<ui::Label>& currentDay();
    const std::shared_ptr<ui::Label>& dot();

    // The text rectangle of cell i.
    static gfx::Rect rectForCellAtIndex(int index);
    // The dots drawn for a mark: none for 0, one for 1 (and negatives), up to five.
    static std::string dotString(long long mark);

    void drawRect(gfx::Context& ctx, const gfx::Rect& rect) override;
    void drawTileInRect(gfx::Context& ctx, const gfx::Rect& rect, int day, long long mark,
                        const gfx::Color& textColor, const gfx::Color& dotColor,
                        const gfx::Color& dotShadowColor, const gfx::Font& font, const gfx::Font& font2);
    void updateDot();
    // A touch at `location` (tile coordinates); `down` is true when the finger was lifted.
    void reactToTouch(gfx::Point location, bool down);
    void touchesBegan(const ui::TouchSet& touches) override;
    void touchesMoved(const ui::TouchSet& touches) override;
    void touchesEnded(const ui::TouchSet& touches) override;

    // Accessibility container: one element per marked cell, built on first request.
    std::size_t accessibilityElementCount();
    std::optional<CWAccessibilityElement> accessibilityElementAtIndex(std::size_t index);
    // The element's index, or -1.
    long indexOfAccessibilityElement(const CWAccessibilityElement& element);

    std::string className() const override { return "CWCalendarMonthTiles"; }

private:
    long long markAt(int index) const;
    bool markHasEvents(int index) const;
    void setOverlayShadow(double dy);
    void setOverlayImage(const char* fileName, bool stretchable);
    // The selection's look on a day of this month: today's tile on today,
    // the plain selected tile again when moving off today.
    void showOverlayForDayOfMonth(int day);
    void showDotIfMarked(int index);
    const std::vector<CWAccessibilityElement>& accessibleElements();

    Action action_;
    int firstOfPrev_ = -1;
    int lastOfPrev_ = 0;
    fnd::Array marks_;
    int today_ = -5;
    bool markWasOnToday_ = false;
    int selectedDay_ = 0;
    int selectedPortion_ = 0;
    int firstWeekday_ = 1;
    int daysInMonth_ = 0;
    bool startOnSunday_ = true;
    std::optional<std::vector<CWAccessibilityElement>> accessibleElements_;
    std::shared_ptr<ui::ImageView> selectedImageView_;
    std::shared_ptr<ui::Label> currentDay_;
    fnd::Date monthDate_;
    std::shared_ptr<ui::Label> dot_;
    std::array<fnd::Date, 2> datesArray_;
};

} // namespace cw
