#pragma once

// Drives the user interface the way a person would, for tests: finds views
// in the visible windows (front window first) by tag, title or accessibility
// label, taps them with synthetic touches that go through hit testing, types
// into text fields one character at a time through the delegate, taps table
// rows, answers alerts and action sheets, moves the run loop's virtual clock
// and renders the screen. Test support: the program never links it.

#include "platform/foundation/Result.h"
#include "platform/ui/IndexPath.h"
#include "platform/ui/View.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {

class AlertView;
class DatePicker;
class PickerView;
class PopoverController;
class ActionSheet;
class ScrollView;
class SegmentedControl;
class Slider;
class Switch;
class TableView;
class TextField;
class TextView;

} // namespace ui

namespace testsupport {

using ui::ActionSheet;
using ui::AlertView;
using ui::DatePicker;
using ui::IndexPath;
using ui::PickerView;
using ui::Point;
using ui::Rect;
using ui::RemoteControlEventSubtype;
using ui::ScrollView;
using ui::SegmentedControl;
using ui::Slider;
using ui::Switch;
using ui::TableView;
using ui::TextField;
using ui::TextView;
using ui::View;
using ui::Window;

class TestDriver {
public:
    // --- finding ------------------------------------------------------------------
    // Visible views only (not hidden, alpha >= 0.01, in a shown window).
    std::shared_ptr<View> findByTag(long tag) const;
    // A button's current title, a label's text, a text field's placeholder or
    // text, a bar button's name.
    std::shared_ptr<View> findByTitle(const std::string& title) const;
    // The accessibility label or identifier.
    std::shared_ptr<View> findByAccessibilityLabel(const std::string& label) const;
    std::shared_ptr<View> find(const std::function<bool(const View&)>& pred) const;
    template <class T> std::shared_ptr<T> findFirst() const {
        return std::dynamic_pointer_cast<T>(
            find([](const View& v) { return dynamic_cast<const T*>(&v) != nullptr; }));
    }
    template <class T> std::vector<std::shared_ptr<T>> findAll() const {
        std::vector<std::shared_ptr<T>> out;
        for (auto& v : allVisibleViews()) {
            if (auto t = std::dynamic_pointer_cast<T>(v)) {
                out.push_back(t);
            }
        }
        return out;
    }
    std::vector<std::shared_ptr<View>> allVisibleViews() const;

    // --- touching -----------------------------------------------------------------
    // Lays the windows out, then touches down and up at the view's centre.
    // False when the view is not on screen or something else is on top there.
    bool tap(const std::shared_ptr<View>& view);
    bool tap(View& view);
    // Touches down and up at a point on the screen (whatever is there).
    std::shared_ptr<View> tapAt(Point screenPoint);
    bool tapTitle(const std::string& title);
    bool tapTag(long tag);
    bool tapAccessibilityLabel(const std::string& label);
    // Touches down at the view, moves to `to` (screen) and lifts there.
    bool dragFrom(const std::shared_ptr<View>& view, Point to);
    // Taps `count` times in a row (the touches carry the tap count).
    bool multiTap(const std::shared_ptr<View>& view, int count);
    // Touches down at the view's centre and moves through `path` (screen
    // points), one move each 1/60 s; with a final velocity (points per second)
    // one more move is made at that velocity before lifting.
    bool pan(const std::shared_ptr<View>& view, const std::vector<Point>& path,
             std::optional<Point> finalVelocity = std::nullopt);
    // A quick straight move from the view's centre in a direction (SwipeDirection).
    bool swipe(const std::shared_ptr<View>& view, unsigned direction, double distance = 100);
    // Holds a finger on the view while the virtual clock moves `seconds`, then lifts.
    bool longPress(const std::shared_ptr<View>& view, double seconds);

    // --- typing -------------------------------------------------------------------
    // Focuses the field (a tap when it is not editing yet) and types the text
    // one character at a time; returns how many characters the field took.
    std::size_t type(const std::shared_ptr<TextField>& field, const std::string& text);
    std::size_t type(const std::shared_ptr<TextView>& view, const std::string& text);
    // One replacement with the whole text (a paste); whether it was taken.
    bool paste(const std::shared_ptr<TextField>& field, const std::string& text);
    std::size_t backspace(const std::shared_ptr<TextField>& field, std::size_t count = 1);
    bool pressReturn(const std::shared_ptr<TextField>& field);

    // --- tables, controls, scrolling ---------------------------------------------------
    // Scrolls the row into view and taps its cell; whether the row ended up selected.
    bool tapRow(const std::shared_ptr<TableView>& table, const IndexPath& ip);
    bool tapAccessory(const std::shared_ptr<TableView>& table, const IndexPath& ip);
    // Deletes a row as a person does: a tap on its delete control in editing
    // mode, else a swipe across it, then a tap on its delete button.
    bool deleteRow(const std::shared_ptr<TableView>& table, const IndexPath& ip);
    bool setSwitch(const std::shared_ptr<Switch>& sw, bool on);
    bool selectSegment(const std::shared_ptr<SegmentedControl>& control, int index);
    bool slide(const std::shared_ptr<Slider>& slider, double value);
    void drag(const std::shared_ptr<ScrollView>& scrollView, Point translation, Point velocity = {});
    // Taps the back button of the front navigation bar.
    bool tapBack();
    // Spins a picker wheel to a row (the delegate hears of it).
    bool pick(const std::shared_ptr<PickerView>& picker, int component, int row);
    bool pickDate(const std::shared_ptr<DatePicker>& picker, fnd::Date date);
    // A tap outside the front popover (through its delegate).
    bool tapOutsidePopover();

    // Shakes the device (motion began, then ended) and sends remote-control
    // events: to the key window's first responder, else the key window.
    bool shake();
    bool remoteControl(RemoteControlEventSubtype event);

    // --- alerts and sheets ----------------------------------------------------------------
    std::shared_ptr<AlertView> topAlert() const;
    std::shared_ptr<ActionSheet> topActionSheet() const;
    std::vector<std::string> alertTitles() const;
    // Taps the button with the title on the front alert (or action sheet when no alert).
    bool answerAlert(const std::string& buttonTitle);
    // The same on the alert with the given title.
    bool answerAlert(const std::string& alertTitle, const std::string& buttonTitle);
    bool answerAlertAtIndex(int buttonIndex);

    // --- time, reading, rendering ---------------------------------------------------------------
    // Moves the virtual clock (timers, delayed calls, animations) and runs what is ready.
    void advance(double seconds);
    void runUntilIdle();
    void layout();
    // A label's text, a button's title, a text field's text, else empty.
    static std::string text(const View& view);
    // The view's frame on the screen.
    static Rect screenFrame(const View& view);
    fnd::Status renderScreen(const std::filesystem::path& png);

private:
    bool touch(View& view, std::optional<Point> moveTo);
    // Checks that the view is on screen and on top at its centre; gives its window and the centre.
    std::shared_ptr<Window> reachable(View& view, Point* inWindow);
    bool sequence(View& view, const std::vector<Point>& screenPath, double step, int tapCount,
                  double holdSeconds);
};

} // namespace testsupport
