#include "screens/event/EventSheets.h"

#include "screens/event/DatePickerSheet.h"
#include "screens/event/EventTypeViewController.h"
#include "screens/event/RepeatPickerSheet.h"

#include <algorithm>
#include <vector>

namespace morvaines {
namespace {

// Turns what a sheet or the type screen tells its delegate into the event
// screen's callbacks. A sheet holds its delegate weakly: each adapter lives
// while its sheet shows (the type screen's while the screen lives).
template <class Adapter> std::vector<std::shared_ptr<Adapter>>& liveAdapters() {
    static std::vector<std::shared_ptr<Adapter>> adapters;
    return adapters;
}

template <class Adapter> void forget(Adapter* adapter) {
    auto& live = liveAdapters<Adapter>();
    live.erase(std::remove_if(live.begin(), live.end(), [&](const auto& a) { return a.get() == adapter; }),
               live.end());
}

class DateAdapter : public DatePickerSheetDelegate {
public:
    explicit DateAdapter(DatePickerSheetCallbacks callbacks) : callbacks_(std::move(callbacks)) {}
    void datePickerSheetValueChanged(DatePickerSheet& sheet) override {
        if (callbacks_.valueChanged)
            callbacks_.valueChanged(sheet.date());
    }
    void datePickerSheetDidDismiss(DatePickerSheet&) override {
        auto keep = callbacks_.didDismiss;
        forget(this);
        if (keep)
            keep();
    }
    void datePickerWillShow(DatePickerSheet& sheet) override {
        if (callbacks_.willShow)
            callbacks_.willShow(sheet.frame().height());
    }

private:
    DatePickerSheetCallbacks callbacks_;
};

class RepeatAdapter : public RepeatPickerSheetDelegate {
public:
    explicit RepeatAdapter(RepeatPickerSheetCallbacks callbacks) : callbacks_(std::move(callbacks)) {}
    void repeatPickerSheetValueChanged(RepeatPickerSheet& sheet) override {
        if (callbacks_.valueChanged)
            callbacks_.valueChanged(sheet.month(), sheet.day(), sheet.ordinal());
    }
    void repeatPickerSheetDidDismiss(RepeatPickerSheet&) override {
        auto keep = callbacks_.didDismiss;
        forget(this);
        if (keep)
            keep();
    }
    void repeatPickerWillShow(RepeatPickerSheet& sheet) override {
        if (callbacks_.willShow)
            callbacks_.willShow(sheet.frame().height());
    }

private:
    RepeatPickerSheetCallbacks callbacks_;
};

class TypeAdapter : public EventTypeViewControllerDelegate {
public:
    explicit TypeAdapter(EventTypeCallbacks callbacks) : callbacks_(std::move(callbacks)) {}
    void eventTypeViewControllerDidCancel(EventTypeViewController&) override {
        if (callbacks_.didCancel)
            callbacks_.didCancel();
    }
    void eventTypeViewControllerDidFinishwithType(EventTypeViewController&, int type,
                                                  const std::string& name) override {
        if (callbacks_.didFinish)
            callbacks_.didFinish(type, name);
    }

private:
    EventTypeCallbacks callbacks_;
};

// The type screen keeps its adapter for as long as it lives.
class EventTypeScreen : public EventTypeViewController {
public:
    EventTypeScreen(const EventTypeChoice& c, std::shared_ptr<TypeAdapter> adapter)
        : EventTypeViewController(c.eventType, c.eventName, c.originalEventType, c.originalEventName,
                                  c.birthdayExists, c.anniversaryExists),
          adapter_(std::move(adapter)) {
        setDelegate(adapter_);
    }

private:
    std::shared_ptr<TypeAdapter> adapter_;
};

template <class Sheet> void show(const std::shared_ptr<Sheet>& sheet, const SheetAnchor& anchor) {
    if (anchor.tablet)
        sheet->showFromRect(anchor.rect, anchor.view, true);
    else
        sheet->showInView(anchor.view.get());
}

} // namespace

void showDatePickerSheet(const MorvainesDate& date, bool showFutureYears, const SheetAnchor& anchor,
                         DatePickerSheetCallbacks callbacks) {
    auto adapter = std::make_shared<DateAdapter>(std::move(callbacks));
    liveAdapters<DateAdapter>().push_back(adapter);
    auto sheet = std::make_shared<DatePickerSheet>("", adapter, date);
    sheet->setShowFutureYears(showFutureYears);
    show(sheet, anchor);
}

void showRepeatPickerSheet(int month, int day, int ordinal, const SheetAnchor& anchor,
                           RepeatPickerSheetCallbacks callbacks) {
    auto adapter = std::make_shared<RepeatAdapter>(std::move(callbacks));
    liveAdapters<RepeatAdapter>().push_back(adapter);
    show(std::make_shared<RepeatPickerSheet>("", adapter, month, day, ordinal), anchor);
}

std::shared_ptr<ui::ViewController> makeEventTypeViewController(const EventTypeChoice& choice,
                                                                EventTypeCallbacks callbacks) {
    return std::make_shared<EventTypeScreen>(choice, std::make_shared<TypeAdapter>(std::move(callbacks)));
}

} // namespace morvaines
