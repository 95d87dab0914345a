#pragma once

#include "model/ModelTypes.h"
#include "model/MorvainesDate.h"
#include "platform/data/ManagedObject.h"
#include "platform/foundation/Result.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace data {
class ManagedObjectContext;
}
namespace fnd {
class Calendar;
class DateFormatter;
} // namespace fnd

namespace morvaines {

class Contact;
class EventView;
class Image;

// Gives entity code the store's "today" without a dependency on the store.
class EventNowDateDelegate {
public:
    virtual ~EventNowDateDelegate() = default;
    virtual std::optional<MorvainesDate> nowDate() { return std::nullopt; }
};

// One dated event (entity "Event"): a contact's birthday, anniversary or
// other date, a holiday, or the user's own event. Its list row (EventView)
// is created with it and goes with it.
class Event : public data::ManagedObject {
public:
    // Factories; each fails when the context has no store for the entities.
    // A new event with a new row (idle, shown, not transitioning), a new
    // UUID as eventID and the three alert settings following the defaults (-1).
    static fnd::Result<std::shared_ptr<Event>>
    createEventInManagedObjectContext(data::ManagedObjectContext& context);
    // The same for a holiday: eventID and holidayKey are the key; row type 3.
    static fnd::Result<std::shared_ptr<Event>> createHolidayEvent(const std::string& key,
                                                                  data::ManagedObjectContext& context);
    // A copy in another context: row, attributes and picture (not the
    // contact link: a contact's copy adds its events' copies).
    static fnd::Result<std::shared_ptr<Event>> copyEvent(Event& event, data::ManagedObjectContext& context);

    static void setNowDateDelegate(std::shared_ptr<EventNowDateDelegate> delegate);
    static std::shared_ptr<EventNowDateDelegate> nowDateDelegate();
    // This thread's Gregorian calendar (the same one MorvainesDate uses) and
    // a date formatter of the list rows' skeleton (kWeekdayDayMonthSkeleton).
    static fnd::Calendar& cachedCalendar();
    static const fnd::DateFormatter& cachedShortDateFormatter();

    // The text of a row label: "Birthday", "Anniversary", or the Contacts
    // label's text (a custom label as it is).
    static std::string displayNameForLabel(const std::string& label);

    // The list row's values of an event from what the store holds, for a
    // list read without objects: `eventType`, `sortDate` and `label` (its
    // name) are the row's, `date` the event's own (0 where one is missing).
    // Each gives what the method of the same name gives the event.
    static int daysUntil(int sortDate);
    static int yearsForDays(int date, int sortDate, int days);
    static std::string displayDetails(int eventType, int sortDate, int date, const std::string& label);
    // The detail lines of many rows, each as displayDetails(eventType,
    // sortDate, date, label) gives it, made once for all the rows that read
    // alike (rows share their few hundred dates, and ages and labels
    // repeat). The display settings are read when it is made.
    class DetailLines {
    public:
        DetailLines();
        ~DetailLines();
        DetailLines(const DetailLines&) = delete;
        DetailLines& operator=(const DetailLines&) = delete;
        // `days` and `years` as daysUntil(sortDate) and yearsForDays(date,
        // sortDate, days) give them. The line stays while this lives.
        const std::string& details(int eventType, int sortDate, int date, int days, int years,
                                   std::string_view label);

    private:
        struct Impl;
        std::unique_ptr<Impl> impl_;
    };

    // Attributes.
    std::optional<std::string> eventID();
    void setEventID(std::optional<std::string> v);
    // The event's own date, YYYYMMDD (year 1604: no year).
    std::optional<int> date();
    void setDate(std::optional<int> v);
    std::optional<int> repeat();
    void setRepeat(std::optional<int> v);
    std::optional<int> repeatMonth();
    void setRepeatMonth(std::optional<int> v);
    std::optional<int> repeatDay();
    void setRepeatDay(std::optional<int> v);
    std::optional<int> repeatOrdinal();
    void setRepeatOrdinal(std::optional<int> v);
    std::optional<int> alert1Setting();
    void setAlert1Setting(std::optional<int> v);
    std::optional<int> alert2Setting();
    void setAlert2Setting(std::optional<int> v);
    std::optional<int> alert3Setting();
    void setAlert3Setting(std::optional<int> v);
    std::optional<std::string> notes();
    void setNotes(std::optional<std::string> v);
    std::optional<std::string> holidayKey();
    void setHolidayKey(std::optional<std::string> v);
    std::optional<std::string> holidayGroup();
    void setHolidayGroup(std::optional<std::string> v);

    // Relationships.
    std::shared_ptr<Contact> contact();
    void setContact(const std::shared_ptr<Contact>& contact);
    std::shared_ptr<Image> image();
    void setImage(const std::shared_ptr<Image>& image);
    std::shared_ptr<EventView> view();
    void setView(const std::shared_ptr<EventView>& view);

    // Derived values.
    // The contact's source, or EventSourceNone.
    int source();
    // The kind of the event's list row (EventType; 0 without a row).
    int eventTypeOfView();
    // Holidays and own events.
    bool isMorvainesEvent();
    AlertSettingType alertSettingType();
    // The same from values: the source of the event's contact (none without
    // one) and its row's event type.
    static AlertSettingType alertSettingType(std::optional<int> contactSource, int eventType);
    // Whether the early, upcoming and day-of alert applies: the event's
    // setting, or for -1 the user default of its kind; nil is off.
    bool alert1();
    bool alert2();
    bool alert3();
    // Days from today to the row's sort date (0 today, negative once passed).
    int daysUntil();
    // Whole years from the event's date to the row's sort date (within 366
    // days), else to today.
    int age();
    DisplayAlertState displayAlertState();
    bool imageExists();
    // The contact's notes when there is a contact, else the event's own.
    std::optional<std::string> notesHelperGet();
    void notesHelperSet(const std::optional<std::string>& text);

    // Own events: the next date on or after `base` (time 0), or none.
    std::optional<MorvainesDate> nextRecurrenceDateForCustomEventWithBaseDate(const MorvainesDate& base);
    std::optional<MorvainesDate> nextRecurrenceDateForCustomEvent();
    std::optional<MorvainesDate> dateForCustomEventInYear(int year);

    void logDebugInfo() {}

    // Texts (EventTexts.cpp).
    std::string displayName();
    std::string displayNameCapitalizedFirstLetter();
    // The list row's detail line ("Turning 30 in 20 days").
    std::string displayDetailsLowercase();
    std::string displayDetails();
    // The month calendar's entry for the occurrence on `date`.
    std::string calendarDisplayStringForDate(const MorvainesDate& date);
    // The title of the event copied into the device calendar.
    std::string calendarSyncDisplayStringForDate(const MorvainesDate& date);
    // The body of an alert `days` before the occurrence.
    std::string notificationDisplayString(int days);

private:
    static bool alertEnabled(int number, std::optional<int> setting, AlertSettingType kind);
    // alert1, alert2, alert3 at once.
    std::array<bool, 3> alertSwitches();
    std::optional<int> sortDateOfView();
    // Whole years from the event's date to `to` (the calendar's year difference).
    int yearsTo(const MorvainesDate& to);
    // Years for the list and notification texts: to the sort date when
    // `days` < 367, else to today.
    int yearsForDays(int days);
    std::string formattedSortDate();
    static std::string formattedSortDate(int sortDate);
    static std::string displayDetailsLowercase(int eventType, int sortDate, int date, const std::string& label);
};

// Whole calendar years from `from` to `to` as the calendar counts them
// (a 29 February plus one year is 28 February).
int yearDifference(const MorvainesDate& from, const MorvainesDate& to);

} // namespace morvaines
