/*
 * Implements the Event entity: factories that create an event together with its list row
 * (EventView), typed accessors over the stored attributes, values derived from the event, its row
 * and its contact, and the next-date rules for the user's own events. Attribute reads go through
 * property keys resolved once, in `eventAttr` here or in detail::keys when other entities share
 * them. An alert setting of -1 defers to a user default chosen by the alert number and the event's
 * kind, so the derived alert values read both the contact and the row. Date arithmetic goes
 * through civil day numbers, so out-of-range months and days roll into the next month or year
 * instead of failing.
 */
#include "model/Event.h"

#include "model/Contact.h"
#include "model/EntityAccess.h"
#include "model/EventView.h"
#include "model/Image.h"
#include "model/TextHelpers.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/UserDefaults.h"

#include <algorithm>
#include <array>
#include <mutex>

namespace morvaines {

namespace {

// The attributes of the entity, each resolved once (see detail::keys).
namespace eventAttr {
// Attributes that only Event reads; the ones other entities also use come from detail::keys.
const data::PropertyKey eventID("eventID");
const data::PropertyKey notes("notes");
const data::PropertyKey holidayKey("holidayKey");
const data::PropertyKey holidayGroup("holidayGroup");
const data::PropertyKey repeat("repeat");
const data::PropertyKey repeatMonth("repeatMonth");
const data::PropertyKey repeatDay("repeatDay");
const data::PropertyKey repeatOrdinal("repeatOrdinal");
} // namespace eventAttr

} // namespace

using detail::intValue;
using detail::setIntValue;

namespace {

// Guards gNowDateDelegate. The getter hands back a copy of the shared pointer under the lock, so a
// caller keeps its delegate alive even if another thread replaces it meanwhile.
std::mutex gDelegateMutex;
std::shared_ptr<EventNowDateDelegate> gNowDateDelegate;

// Expects a month of 1..12; plusYears passes a month already normalised by yearDifference. For
// example, (2024, 2) gives 29 and (2023, 2) gives 28.
int daysInMonth(long year, long month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && MorvainesDate::isLeapYear(static_cast<int>(year)))
        return 29;
    return days[(month - 1) % 12];
}

// The day of the `ordinal`-th `weekday` (1 Sunday .. 7) of a month, leniently:
// an ordinal past the month's end runs into the next month.
MorvainesDate nthWeekday(long year, long month, int weekday, int ordinal) {
    long first = civilDayNumber(year, month, 1);
    // The double modulo keeps days before 1970 in 0..6. Day 0 gives (0 + 4) % 7 + 1 = 5, Thursday
    // on the 1 Sunday .. 7 scale.
    int firstWeekday = static_cast<int>(((first + 4) % 7 + 7) % 7) + 1; // 1970-01-01 was a Thursday
    // Days from the 1st to the first wanted weekday, plus a week for each later ordinal. A month
    // starting on Thursday (5) asked for its second Monday (2) gives ((2 - 5) % 7 + 7) % 7 = 4,
    // plus 7 = 11, which is the 12th.
    long offset = ((weekday - firstWeekday) % 7 + 7) % 7 + 7L * (ordinal - 1);
    return dateFromCivilDayNumber(first + offset);
}

} // namespace

// Factories

fnd::Result<std::shared_ptr<Event>>
Event::createEventInManagedObjectContext(data::ManagedObjectContext& context) {
    // FND_TRY returns the context's error to the caller at once, so the remaining setup runs only
    // when both objects exist.
    auto event = FND_TRY(context.insertNewObject<Event>(kEventEntity));
    auto view = FND_TRY(context.insertNewObject<EventView>(kEventViewEntity));
    event->setView(view);
    // The UUID marks ordinary events; createHolidayEvent overwrites it with the holiday key.
    event->setEventID(newUUIDString());
    view->setHidden(false);
    view->setTransitioning(false);
    view->setAlertState(AlertStateIdle);
    // -1 means "follow the user default for this alert and kind" (see alertEnabled); 0 would
    // switch the alert off outright.
    event->setAlert1Setting(-1);
    event->setAlert2Setting(-1);
    event->setAlert3Setting(-1);
    return event;
}

fnd::Result<std::shared_ptr<Event>> Event::createHolidayEvent(const std::string& key,
                                                              data::ManagedObjectContext& context) {
    // The row is set by the factory, so view() below is not null.
    auto event = FND_TRY(createEventInManagedObjectContext(context));
    event->setEventID(key);
    event->setHolidayKey(key);
    event->view()->setEventType(EventTypeHoliday);
    return event;
}

// Unlike the factory, nothing gets a default here: each attribute is copied as it is, including
// missing ones, and the row is copied only when the source has one.
fnd::Result<std::shared_ptr<Event>> Event::copyEvent(Event& event, data::ManagedObjectContext& context) {
    auto copy = FND_TRY(context.insertNewObject<Event>(kEventEntity));
    if (auto view = event.view())
        copy->setView(FND_TRY(EventView::copyEventView(*view, context)));
    copy->setAlert1Setting(event.alert1Setting());
    copy->setAlert2Setting(event.alert2Setting());
    copy->setAlert3Setting(event.alert3Setting());
    copy->setEventID(event.eventID());
    copy->setDate(event.date());
    copy->setHolidayGroup(event.holidayGroup());
    copy->setHolidayKey(event.holidayKey());
    copy->setNotes(event.notes());
    copy->setRepeat(event.repeat());
    copy->setRepeatDay(event.repeatDay());
    copy->setRepeatMonth(event.repeatMonth());
    copy->setRepeatOrdinal(event.repeatOrdinal());
    copy->setImage(FND_TRY(Image::copyImage(event.image(), context)));
    return copy;
}

void Event::setNowDateDelegate(std::shared_ptr<EventNowDateDelegate> delegate) {
    std::lock_guard lock(gDelegateMutex);
    gNowDateDelegate = std::move(delegate);
}

std::shared_ptr<EventNowDateDelegate> Event::nowDateDelegate() {
    std::lock_guard lock(gDelegateMutex);
    return gNowDateDelegate;
}

// Returns MorvainesDate's calendar, so dates built here and in MorvainesDate use the same
// calendar.
fnd::Calendar& Event::cachedCalendar() {
    return MorvainesDate::calendar();
}

// One formatter per thread, rebuilt whenever fnd::environmentGeneration() changes. The returned
// reference stays valid only until a later call on the same thread rebuilds it, so callers must
// not hold it across calls.
const fnd::DateFormatter& Event::cachedShortDateFormatter() {
    struct Cached {
        std::uint64_t generation = 0;
        std::unique_ptr<fnd::DateFormatter> formatter;
    };
    thread_local Cached cached;
    std::uint64_t generation = fnd::environmentGeneration();
    if (!cached.formatter || cached.generation != generation) {
        cached.formatter =
            std::make_unique<fnd::DateFormatter>(fnd::DateFormatter::withSkeleton(kWeekdayDayMonthSkeleton));
        cached.generation = generation;
    }
    return *cached.formatter;
}

// Attributes

std::optional<std::string> Event::eventID() {
    return stringValue(eventAttr::eventID);
}
void Event::setEventID(std::optional<std::string> v) {
    setString(eventAttr::eventID, std::move(v));
}
// intValue narrows the stored 64-bit integer to int, and setIntValue widens it back; a missing
// value stays std::nullopt both ways.
std::optional<int> Event::date() {
    return intValue(*this, detail::keys::date);
}
void Event::setDate(std::optional<int> v) {
    setIntValue(*this, detail::keys::date, v);
}
std::optional<int> Event::repeat() {
    return intValue(*this, eventAttr::repeat);
}
void Event::setRepeat(std::optional<int> v) {
    setIntValue(*this, eventAttr::repeat, v);
}
std::optional<int> Event::repeatMonth() {
    return intValue(*this, eventAttr::repeatMonth);
}
void Event::setRepeatMonth(std::optional<int> v) {
    setIntValue(*this, eventAttr::repeatMonth, v);
}
std::optional<int> Event::repeatDay() {
    return intValue(*this, eventAttr::repeatDay);
}
void Event::setRepeatDay(std::optional<int> v) {
    setIntValue(*this, eventAttr::repeatDay, v);
}
std::optional<int> Event::repeatOrdinal() {
    return intValue(*this, eventAttr::repeatOrdinal);
}
void Event::setRepeatOrdinal(std::optional<int> v) {
    setIntValue(*this, eventAttr::repeatOrdinal, v);
}
std::optional<int> Event::alert1Setting() {
    return intValue(*this, detail::keys::alert1Setting);
}
void Event::setAlert1Setting(std::optional<int> v) {
    setIntValue(*this, detail::keys::alert1Setting, v);
}
std::optional<int> Event::alert2Setting() {
    return intValue(*this, detail::keys::alert2Setting);
}
void Event::setAlert2Setting(std::optional<int> v) {
    setIntValue(*this, detail::keys::alert2Setting, v);
}
std::optional<int> Event::alert3Setting() {
    return intValue(*this, detail::keys::alert3Setting);
}
void Event::setAlert3Setting(std::optional<int> v) {
    setIntValue(*this, detail::keys::alert3Setting, v);
}
std::optional<std::string> Event::notes() {
    return stringValue(eventAttr::notes);
}
void Event::setNotes(std::optional<std::string> v) {
    setString(eventAttr::notes, std::move(v));
}
std::optional<std::string> Event::holidayKey() {
    return stringValue(eventAttr::holidayKey);
}
void Event::setHolidayKey(std::optional<std::string> v) {
    setString(eventAttr::holidayKey, std::move(v));
}
std::optional<std::string> Event::holidayGroup() {
    return stringValue(eventAttr::holidayGroup);
}
void Event::setHolidayGroup(std::optional<std::string> v) {
    setString(eventAttr::holidayGroup, std::move(v));
}

std::shared_ptr<Contact> Event::contact() {
    return object<Contact>(detail::keys::contact);
}
void Event::setContact(const std::shared_ptr<Contact>& contact) {
    setObject("contact", contact);
}
std::shared_ptr<Image> Event::image() {
    return object<Image>("image");
}
void Event::setImage(const std::shared_ptr<Image>& image) {
    setObject("image", image);
}
std::shared_ptr<EventView> Event::view() {
    return object<EventView>(detail::keys::view);
}
void Event::setView(const std::shared_ptr<EventView>& view) {
    setObject("view", view);
}

// Derived values

int Event::eventTypeOfView() {
    // A missing row and a row without a type both read as 0.
    auto row = view();
    return row ? row->eventType().value_or(0) : 0;
}

std::optional<int> Event::sortDateOfView() {
    auto row = view();
    return row ? row->sortDate() : std::nullopt;
}

// A contact without a stored source gives 0, while no contact at all gives EventSourceNone, so the
// two cases can differ.
int Event::source() {
    auto person = contact();
    return person ? person->source().value_or(0) : EventSourceNone;
}

bool Event::isMorvainesEvent() {
    int type = eventTypeOfView();
    return type == EventTypeHoliday || type == EventTypeCustom;
}

// A contact without a source is passed as 0, and no contact as std::nullopt, which matches neither
// contact source below.
AlertSettingType Event::alertSettingType() {
    auto person = contact();
    return alertSettingType(person ? std::optional<int>(person->source().value_or(0)) : std::nullopt,
                            eventTypeOfView());
}

// The contact's source comes before the event type: a holiday linked to a Kinlink contact gives
// AlertSettingTypeKinlink. Without a Contacts or Kinlink source, a holiday gives
// AlertSettingTypeHoliday and everything else AlertSettingTypeOther.
AlertSettingType Event::alertSettingType(std::optional<int> contactSource, int eventType) {
    if (contactSource == ContactSourceAddressBook)
        return AlertSettingTypeAddressBook;
    if (contactSource == ContactSourceKinlink)
        return AlertSettingTypeKinlink;
    return eventType == EventTypeHoliday ? AlertSettingTypeHoliday : AlertSettingTypeOther;
}

// A missing setting is off, and any setting other than -1 is explicit (0 off, anything else on).
// Only -1 reads the defaults table, so `number` must be 1..3 and `kind` 0..3 there: alert 2 looks
// in row keys[1].
bool Event::alertEnabled(int number, std::optional<int> setting, AlertSettingType kind) {
    if (!setting)
        return false;
    if (*setting != -1)
        return *setting != 0;
    // "Alert%1d_%1d_EventEnabled" of the alert number and the kind.
    static const char* const keys[3][4] = {
        {"Alert1_0_EventEnabled", "Alert1_1_EventEnabled", "Alert1_2_EventEnabled", "Alert1_3_EventEnabled"},
        {"Alert2_0_EventEnabled", "Alert2_1_EventEnabled", "Alert2_2_EventEnabled", "Alert2_3_EventEnabled"},
        {"Alert3_0_EventEnabled", "Alert3_1_EventEnabled", "Alert3_2_EventEnabled", "Alert3_3_EventEnabled"},
    };
    return fnd::UserDefaults::standard().boolForKey(keys[number - 1][kind]);
}

// alertSettingType walks the contact and the row, so it is computed at most once and only when
// some setting is -1. For other settings the kind is never read, because alertEnabled returns
// before using it.
std::array<bool, 3> Event::alertSwitches() {
    // The kind only when a setting follows the default.
    const std::optional<int> settings[3] = {alert1Setting(), alert2Setting(), alert3Setting()};
    std::optional<AlertSettingType> kind;
    std::array<bool, 3> result{};
    for (int i = 0; i < 3; ++i) {
        if (settings[i] == -1 && !kind)
            kind = alertSettingType();
        result[i] = alertEnabled(i + 1, settings[i], kind.value_or(AlertSettingTypeOther));
    }
    return result;
}

bool Event::alert1() {
    std::optional<int> setting = alert1Setting();
    // The kind is looked up only for -1; for explicit settings AlertSettingTypeOther is passed and
    // ignored.
    return alertEnabled(1, setting, setting == -1 ? alertSettingType() : AlertSettingTypeOther);
}

bool Event::alert2() {
    std::optional<int> setting = alert2Setting();
    return alertEnabled(2, setting, setting == -1 ? alertSettingType() : AlertSettingTypeOther);
}

bool Event::alert3() {
    std::optional<int> setting = alert3Setting();
    return alertEnabled(3, setting, setting == -1 ? alertSettingType() : AlertSettingTypeOther);
}

// Without a row or a sort date, the count is to the date made from 0.
int Event::daysUntil() {
    return daysUntil(sortDateOfView().value_or(0));
}

// Counts from today at time 0 to the given YYYYMMDD value, so an event today gives 0.
int Event::daysUntil(int sortDate) {
    return MorvainesDate::nowTrimmedAsMorvainesDate().diffInDaysFromDate(
        MorvainesDate::morvainesDataWithInteger(sortDate));
}

// Rebuilds both dates through civil day numbers, keeping their times, so a lenient 2021-13-01
// becomes 2022-01-01 before years are counted.
int yearDifference(const MorvainesDate& fromValue, const MorvainesDate& toValue) {
    // Normalise lenient fields first (month 13, day 0).
    MorvainesDate from =
        dateFromCivilDayNumber(civilDayNumber(fromValue.year(), fromValue.month(), fromValue.day()));
    MorvainesDate to = dateFromCivilDayNumber(civilDayNumber(toValue.year(), toValue.month(), toValue.day()));
    from = MorvainesDate(from.year(), from.month(), from.day(), fromValue.hour(), fromValue.minute(),
                         fromValue.seconds());
    to = MorvainesDate(to.year(), to.month(), to.day(), toValue.hour(), toValue.minute(), toValue.seconds());
    // The calendar's count: the most years that, added to `from` (a day past
    // the target month's end taken back to its last day), do not pass `to`.
    auto plusYears = [&](long n) {
        long year = long(from.year()) + n;
        // The day is clamped to the target month: 29 February plus one year lands on 28 February.
        int day = std::min<int>(static_cast<int>(from.day()), daysInMonth(year, from.month()));
        return MorvainesDate(static_cast<std::uint32_t>(year), from.month(), static_cast<std::uint32_t>(day),
                             from.hour(), from.minute(), from.seconds());
    };
    // Starts from the difference of the year numbers and corrects it by one. For example, from
    // 2020-02-29 to 2021-02-27 starts at n = 1, but plusYears(1) is 2021-02-28, past the target,
    // so the result is 0; to 2021-02-28 it stays 1.
    long n = long(to.year()) - long(from.year());
    if (from.compare(to) <= 0) {
        if (plusYears(n).compare(to) > 0)
            --n;
    } else {
        if (plusYears(n).compare(to) < 0)
            ++n;
    }
    return static_cast<int>(n);
}

int Event::yearsTo(const MorvainesDate& to) {
    return yearDifference(MorvainesDate::morvainesDataWithInteger(date().value_or(0)), to);
}

int Event::yearsForDays(int days) {
    return yearsForDays(date().value_or(0), sortDateOfView().value_or(0), days);
}

int Event::yearsForDays(int date, int sortDate, int days) {
    const MorvainesDate from = MorvainesDate::morvainesDataWithInteger(date);
    // Within 366 days the age is counted to the coming occurrence; for example, with a sort date
    // 200 days ahead, a birthday in 1990 and a sort date in 2025 give 35.
    if (days < 367)
        return yearDifference(from, MorvainesDate::morvainesDataWithInteger(sortDate));
    // Today stands for the current instant: an event's date has no time, so
    // counting to today's start gives the same whole years.
    return yearDifference(from, MorvainesDate::nowTrimmedAsMorvainesDate());
}

int Event::age() {
    return yearsForDays(daysUntil());
}

// Returns None as soon as all three alerts are off, before reading the thresholds or the row's
// state. A snoozed, cleared or not-due row decides the state before any day count is compared.
DisplayAlertState Event::displayAlertState() {
    const std::array<bool, 3> switches = alertSwitches();
    const bool a1 = switches[0], a2 = switches[1], a3 = switches[2];
    if (!a1 && !a2 && !a3)
        return DisplayAlertStateNone;
    const int days = daysUntil();
    const fnd::UserDefaults& defaults = fnd::UserDefaults::standard();
    const std::int64_t alert1Days = defaults.integerForKey(kAlert1DaysKey);
    const std::int64_t alert2Days = defaults.integerForKey(kAlert2DaysKey);
    const std::int64_t alert3Days = defaults.integerForKey(kAlert3DaysKey);
    auto row = view();
    const int state = row ? row->alertState().value_or(0) : 0;
    if (state == AlertStateSnoozedUntilUpcoming || state == AlertStateSnoozedUntilDayOf)
        return DisplayAlertStateSnoozed;
    if (state == AlertStateCleared)
        return DisplayAlertStateDone;
    if (state != AlertStateDue)
        return DisplayAlertStateOff;
    // The windows are tried from the nearest one outward. The day-of window needs only some alert
    // switched on, while upcoming and early also need their own switch. For example, with
    // thresholds 0, 3 and 14 days, 5 days to go and alert 1 on, the result is Early.
    if (days <= alert3Days)
        return DisplayAlertStateDayOf;
    if (days <= alert2Days && a2)
        return DisplayAlertStateUpcoming;
    if (days <= alert1Days && a1)
        return DisplayAlertStateEarly;
    return DisplayAlertStateOff;
}

bool Event::imageExists() {
    // The event's own stored photo comes before anything the contact offers.
    if (auto own = image(); own && own->hasImage())
        return true;
    const int eventSource = source();
    auto person = contact();
    if (eventSource == ContactSourceAddressBook) {
        // Only a known refusal of Contacts access counts as no picture; an unknown answer falls
        // through to the contact.
        if (auto authorized = Contact::addressBookAuthorized(); authorized && !*authorized)
            return false;
        return person->imageExists();
    }
    if (eventSource == ContactSourceKinlink) {
        // A Kinlink contact without an Image object counts as having a picture; one with an Image
        // counts only when that Image holds data.
        auto picture = person->image();
        return !picture || picture->hasImage();
    }
    // Holidays always have a picture, taken from the resource pictures.
    if (eventTypeOfView() == EventTypeHoliday)
        return true;
    auto picture = person ? person->image() : nullptr;
    return picture && picture->hasImage();
}

std::optional<std::string> Event::notesHelperGet() {
    // The contact's notes win even when the contact has none.
    if (auto person = contact())
        return person->notes();
    return notes();
}

void Event::notesHelperSet(const std::optional<std::string>& text) {
    std::optional<std::string> own = notes();
    // The early return compares with the event's own notes, even when the text goes to the
    // contact; a missing text is always written.
    if (text && own && *text == *own)
        return;
    if (auto person = contact()) {
        // The change notices go out on this event's "notes" key, so observers of the event learn
        // of the write to the contact.
        willChangeValueForKey("notes");
        person->setNotes(text);
        didChangeValueForKey("notes");
    } else {
        setNotes(text);
    }
}

// Own events

std::optional<MorvainesDate>
Event::nextRecurrenceDateForCustomEventWithBaseDate(const MorvainesDate& baseValue) {
    const MorvainesDate base = baseValue.trimTime();
    // A missing or zero repeat means a one-time event: its sort date, when that is on or after
    // `base`, else none.
    if (repeat().value_or(0) == 0) {
        MorvainesDate once = MorvainesDate::morvainesDataWithInteger(sortDateOfView().value_or(0));
        if (once.compare(base) >= 0)
            return once;
        return std::nullopt;
    }
    // Missing rule values read as 0; a repeatDay of 0 means the ordinal is a day of the month.
    const long month = repeatMonth().value_or(0);
    const int ruleDay = repeatDay().value_or(0);
    const int ordinal = repeatOrdinal().value_or(0);
    const long year = base.year();
    const long baseDay = civilDayNumber(base.year(), base.month(), base.day());

    if (ruleDay == 0) {
        // A day of the month; a day past the month's end runs into the next.
        long day = civilDayNumber(year, month, ordinal);
        if (day < baseDay)
            day = civilDayNumber(year + 1, month, ordinal);
        return dateFromCivilDayNumber(day);
    }

    // The n-th weekday; an ordinal of 5 or more is the last one of the month.
    const int firstOrdinal = std::min(ordinal, 5);
    // Normalises a lenient month through year 2000, so month 13 compares as January.
    const long normalizedMonth = dateFromCivilDayNumber(civilDayNumber(2000, month, 1)).month();
    auto inYear = [&](long y) {
        MorvainesDate found;
        // Tries the ordinal, then up to two smaller ones, until the date stays in the month. For
        // example, a fifth Monday in a month with four falls back to the fourth, which is the last
        // Monday. If no try stays in the month, the last date tried is returned.
        for (int o = firstOrdinal; o >= firstOrdinal - 2; --o) {
            found = nthWeekday(y, month, ruleDay, o);
            if (long(found.month()) == normalizedMonth)
                break;
        }
        return found;
    };
    MorvainesDate found = inYear(year);
    // An occurrence before `base` in this year moves on to next year's.
    if (civilDayNumber(found.year(), found.month(), found.day()) < baseDay)
        found = inYear(year + 1);
    return found;
}

std::optional<MorvainesDate> Event::nextRecurrenceDateForCustomEvent() {
    return nextRecurrenceDateForCustomEventWithBaseDate(MorvainesDate::nowTrimmedAsMorvainesDate());
}

std::optional<MorvainesDate> Event::dateForCustomEventInYear(int year) {
    // The base is 1 January, so a repeating event gives its date in `year` only while the rule
    // keeps it there. A one-time event gives its sort date, which may lie in a later year.
    return nextRecurrenceDateForCustomEventWithBaseDate(
        MorvainesDate(static_cast<std::uint32_t>(year), 1, 1));
}

} // namespace morvaines
