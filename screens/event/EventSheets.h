#pragma once

// What the event screen opens from its table: the date picker sheet, the
// repeat picker sheet and the event type screen. The screen hands over the
// values to show and the callbacks its delegate operations stand for; the
// sheets and the type screen tell it nothing else.
//
// A sheet slides up from the bottom of the window over the dimming window
// on a phone and shows in a popover from the touched row on a tablet.

#include "model/MorvainesDate.h"
#include "platform/graphics/Geometry.h"

#include <functional>
#include <memory>
#include <string>

namespace ui {
class View;
class ViewController;
} // namespace ui

namespace morvaines {

// Where a sheet comes from: the touched row's rect in `view` (the tablet's
// popover points at it; a phone's sheet ignores it).
struct SheetAnchor {
    std::shared_ptr<ui::View> view;
    gfx::Rect rect;
    bool tablet = false;
};

// datePickerWillShow: (with the sheet's height), datePickerSheetValueChanged:
// (with the sheet's date), datePickerSheetDidDismiss:.
struct DatePickerSheetCallbacks {
    std::function<void(double sheetHeight)> willShow;
    std::function<void(const MorvainesDate& date)> valueChanged;
    std::function<void()> didDismiss;
};
// Years from this one on when `showFutureYears`, else the past ones and the
// row of a date without year.
void showDatePickerSheet(const MorvainesDate& date, bool showFutureYears, const SheetAnchor& anchor,
                         DatePickerSheetCallbacks callbacks);

// repeatPickerWillShow:, repeatPickerSheetValueChanged: (with the sheet's
// month, day and ordinal), repeatPickerSheetDidDismiss:.
struct RepeatPickerSheetCallbacks {
    std::function<void(double sheetHeight)> willShow;
    std::function<void(int month, int day, int ordinal)> valueChanged;
    std::function<void()> didDismiss;
};
void showRepeatPickerSheet(int month, int day, int ordinal, const SheetAnchor& anchor,
                           RepeatPickerSheetCallbacks callbacks);

// The type screen's starting point: the current type and label, and the
// event as it was when editing began.
struct EventTypeChoice {
    int eventType = 0;
    std::string eventName;
    int originalEventType = 0;
    std::string originalEventName;
    bool birthdayExists = false;
    bool anniversaryExists = false;
};
// eventTypeViewController:didFinishwithType:andName:, eventTypeViewControllerDidCancel:.
struct EventTypeCallbacks {
    std::function<void(int eventType, const std::string& eventName)> didFinish;
    std::function<void()> didCancel;
};
// The type screen; the event screen pushes or presents it and closes it
// when told.
std::shared_ptr<ui::ViewController> makeEventTypeViewController(const EventTypeChoice& choice,
                                                                EventTypeCallbacks callbacks);

} // namespace morvaines
