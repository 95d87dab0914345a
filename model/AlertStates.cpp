#include "model/AlertStates.h"

#include "model/Contact.h"
#include "model/EntityAccess.h"
#include "model/Event.h"
#include "model/EventView.h"
#include "model/Holiday.h"
#include "model/TextHelpers.h"
#include "platform/data/FetchRequest.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/data/Predicate.h"
#include "platform/foundation/UserDefaults.h"

#include <algorithm>
#include <climits>
#include <unordered_set>

namespace morvaines {

namespace {

// Below this many rows a pass reads related objects as it meets them; from
// it on, one fetch per entity registers them all first.
constexpr std::size_t kPreloadThreshold = 32;
// Why a failed preload may be dropped.
constexpr char kPreloadOnly[] =
    "a preload only: what it failed to read is read (and its failure said) when used";
// A passed occurrence stays a row's sort date for at most this many days.
constexpr int kDaysPassedOccurrenceKept = 31;

constexpr const char* kDaysKeys[3] = {"Alert1Days", "Alert2Days", "Alert3Days"};
constexpr const char* kHourKeys[3] = {"Alert1Hour", "Alert2Hour", "Alert3Hour"};
constexpr const char* kMinuteKeys[3] = {"Alert1Minute", "Alert2Minute", "Alert3Minute"};

int monthKey(int sortDate) {
    return sortDate / 100 * 100 + 1;
}

// A date stored as YYYYMMDD split into its fields.
struct YMD {
    int year, month, day;
};
YMD split(int value) {
    return {value / 10000, value / 100 % 100, value % 100};
}
int join(int year, int month, int day) {
    return year * 10000 + month * 100 + day;
}

// 29 February in a common year becomes 28 February.
int clampLeapDay(int year, int month, int day) {
    if (month == 2 && day == 29 && !MorvainesDate::isLeapYear(year))
        day = 28;
    return join(year, month, day);
}

// The month and day of a stored date (YYYYMMDD) on or after the day
// `baseDay` (a civil day number): in that day's year or the next.
int datedOccurrenceFrom(int stored, long baseDay) {
    const YMD date = split(stored);
    const MorvainesDate base = dateFromCivilDayNumber(baseDay);
    int year = static_cast<int>(base.year());
    if (clampLeapDay(year, date.month, date.day) < base.integerValue())
        ++year;
    return clampLeapDay(year, date.month, date.day);
}

bool isLeapDayRule(Event& event) {
    return event.repeat().value_or(0) != 0 && event.repeatMonth() == 2 && event.repeatOrdinal() == 29;
}

data::PredicatePtr parse(const char* format, const fnd::Array& args) {
    auto predicate = data::Predicate::parse(format, args);
    if (!predicate) // our own constant formats: a programming error
        logCoreDataError(kBookLogName, predicate, format);
    return predicate.valueOr(nullptr);
}

} // namespace

// Settings

AlertSettings AlertSettings::fromSettings(const fnd::Dictionary& settings) {
    AlertSettings result;
    auto read = [&](const char* key, int& out) {
        const fnd::Value& v = settings.get(key);
        if (v.type() == fnd::Value::Type::Integer || v.type() == fnd::Value::Type::Real ||
            v.type() == fnd::Value::Type::Bool)
            out = static_cast<int>(v.asInteger());
    };
    for (int i = 0; i < 3; ++i) {
        read(kDaysKeys[i], result.days[i]);
        read(kHourKeys[i], result.hour[i]);
        read(kMinuteKeys[i], result.minute[i]);
    }
    return result;
}

AlertSettings AlertSettings::fromUserDefaults() {
    const fnd::UserDefaults& defaults = fnd::UserDefaults::standard();
    fnd::Dictionary values;
    for (const char* const* keys : {kDaysKeys, kHourKeys, kMinuteKeys})
        for (int i = 0; i < 3; ++i)
            values.set(keys[i], defaults.object(keys[i]));
    return fromSettings(values);
}

// The alert button

int nextAlertStateForButtonTap(DisplayAlertState displayAlertState, bool alert2Applies, bool alert3Applies,
                               int currentState) {
    switch (displayAlertState) {
    case DisplayAlertStateDone:
    case DisplayAlertStateSnoozed:
        return AlertStateDue;
    case DisplayAlertStateDayOf:
        return AlertStateCleared;
    case DisplayAlertStateUpcoming:
        return alert3Applies ? AlertStateSnoozedUntilDayOf : AlertStateCleared;
    case DisplayAlertStateEarly:
        return alert2Applies || alert3Applies ? AlertStateSnoozedUntilUpcoming : AlertStateCleared;
    case DisplayAlertStateOff:
    case DisplayAlertStateNone:
        break;
    }
    return currentState;
}

// AlertStates

AlertStates::AlertStates(data::ManagedObjectContext& context, const AlertSettings& settings,
                         const MorvainesDate& today)
    : context_(context), settings_(settings), today_(today.trimTime()), todayInt_(today_.integerValue()),
      todayDay_(civilDayNumber(today_.year(), today_.month(), today_.day())) {}

AlertStates::~AlertStates() = default;

AlertSwitchDefaults alertSwitchDefaults() {
    AlertSwitchDefaults switches{};
    const fnd::UserDefaults& defaults = fnd::UserDefaults::standard();
    for (int n = 0; n < 3; ++n)
        for (int k = 0; k < 4; ++k)
            switches[n][k] = defaults.boolForKey("Alert" + std::to_string(n + 1) + "_" + std::to_string(k) +
                                                 "_EventEnabled");
    return switches;
}

namespace {

std::array<std::optional<int>, 3> alertSettingsOf(Event& event) {
    return {event.alert1Setting(), event.alert2Setting(), event.alert3Setting()};
}

// The kind of the event matters only when a setting follows the default.
bool followsDefault(const std::array<std::optional<int>, 3>& settings) {
    return std::find(settings.begin(), settings.end(), -1) != settings.end();
}

} // namespace

std::array<bool, 3> EventAlertSwitches::operator()(Event& event) {
    const std::array<std::optional<int>, 3> settings = alertSettingsOf(event);
    return (*this)(settings, followsDefault(settings) ? event.alertSettingType() : AlertSettingTypeOther);
}

std::array<bool, 3> EventAlertSwitches::operator()(const std::array<std::optional<int>, 3>& settings,
                                                   AlertSettingType kind) {
    std::array<bool, 3> result{};
    for (int i = 0; i < 3; ++i) {
        if (!settings[i])
            continue; // a missing setting is off
        if (*settings[i] != -1) {
            result[i] = *settings[i] != 0;
            continue;
        }
        if (!defaults_)
            defaults_ = alertSwitchDefaults();
        result[i] = (*defaults_)[i][kind];
    }
    return result;
}

void preloadEventsAndContacts(data::ManagedObjectContext& context, std::size_t rowCount,
                              const data::PredicatePtr& eventPredicate) {
    if (rowCount < kPreloadThreshold)
        return;
    // The fetched objects stay registered in the context, so the rows'
    // links resolve to them without a read each.
    if (context.executeFetchRequest(data::FetchRequest(kEventEntity, eventPredicate)))
        fnd::ignoreResult(context.executeFetchRequest(data::FetchRequest(kContactEntity)), kPreloadOnly);
}

// Holidays

AlertStates::HolidayEntry* AlertStates::holidayEntry(const std::string& key) {
    auto it = holidays_.find(key);
    if (it != holidays_.end())
        return &it->second;
    if (allHolidaysLoaded_)
        return nullptr;
    data::FetchRequest request(kHolidayEntity, parse("key == %@", {fnd::Value(key)}));
    auto fetched = context_.executeFetchRequest(request);
    if (!fetched) {
        logCoreDataError(kBookLogName, fetched, "nextOccurrenceDateForHolidayEvent:");
        return nullptr;
    }
    const auto& results = *fetched;
    // The last of several definitions with one key wins; a key without a
    // definition is remembered as such.
    HolidayEntry entry;
    if (!results.empty())
        entry.holiday = std::dynamic_pointer_cast<Holiday>(results.back());
    return &holidays_.emplace(key, std::move(entry)).first->second;
}

void AlertStates::loadAllHolidays() {
    if (allHolidaysLoaded_)
        return;
    auto results = context_.executeFetchRequest(data::FetchRequest(kHolidayEntity));
    if (!results) {
        logCoreDataError(kBookLogName, results, "nextOccurrenceDateForHolidayEvent:");
        return; // lookups fall back to one fetch per key
    }
    for (auto& object : *results) {
        auto holiday = std::dynamic_pointer_cast<Holiday>(object);
        if (!holiday)
            continue;
        auto key = holiday->key();
        if (!key)
            continue;
        HolidayEntry& entry = holidays_[*key];
        if (entry.holiday != holiday)
            entry = HolidayEntry{holiday, false, std::nullopt};
    }
    allHolidaysLoaded_ = true;
}

std::optional<MorvainesDate> AlertStates::nextOccurrenceDateForHolidayEvent(Event& event) {
    HolidayEntry* entry = holidayEntry(event.holidayKey().value_or(""));
    if (!entry || !entry->holiday)
        return std::nullopt;
    if (!entry->nextComputed) {
        entry->next = entry->holiday->nextOccurrenceDate(today_);
        entry->nextComputed = true;
    }
    return entry->next;
}

std::optional<MorvainesDate> AlertStates::nextOccurrenceDateForHolidayEvent(Event& event, int year) {
    HolidayEntry* entry = holidayEntry(event.holidayKey().value_or(""));
    if (!entry || !entry->holiday)
        return std::nullopt;
    std::optional<MorvainesDate> date = entry->holiday->dateInYear(year);
    if (date && static_cast<int>(date->year()) != year)
        return std::nullopt;
    return date;
}

// Single events

class AlertStates::RowValues {
public:
    explicit RowValues(EventView& row)
        : row_(row), sortDate_(row.sortDate()), section_(row.section()), alertState_(row.alertState()),
          transitioning_(row.transitioning().value_or(false)) {}

    EventView& row() { return row_; }
    const std::optional<int>& sortDate() const { return sortDate_; }
    const std::optional<int>& section() const { return section_; }
    const std::optional<int>& alertState() const { return alertState_; }
    bool transitioning() const { return transitioning_; }

    void setSortDate(int value) {
        if (sortDate_ != value)
            row_.setSortDate(sortDate_ = value);
    }
    void setSection(std::optional<int> value) {
        if (section_ != value)
            row_.setSection(section_ = value);
    }
    void setAlertState(int value) {
        if (alertState_ != value)
            row_.setAlertState(alertState_ = value);
    }

private:
    EventView& row_;
    std::optional<int> sortDate_;
    std::optional<int> section_;
    std::optional<int> alertState_;
    bool transitioning_;
};

std::optional<int> AlertStates::nextSortDate(Event& event, RowValues& row) {
    const int type = row.row().eventType().value_or(EventTypeBirthday);
    if (type == EventTypeCustom) {
        std::optional<MorvainesDate> next = event.nextRecurrenceDateForCustomEventWithBaseDate(today_);
        if (!next)
            return std::nullopt;
        if (isLeapDayRule(event) && !MorvainesDate::isLeapYear(static_cast<int>(next->year()))) {
            // In a common year the rule's day runs into 1 March; the
            // occurrence is 28 February. On 1 March itself that is already
            // past, so the next one is the following year's.
            int clamped = join(static_cast<int>(next->year()), 2, 28);
            if (clamped >= todayInt_)
                return clamped;
            next = event.nextRecurrenceDateForCustomEventWithBaseDate(today_.dateWithDaysAfter(1));
            if (!next)
                return std::nullopt;
            return clampLeapDay(static_cast<int>(next->year()), static_cast<int>(next->month()),
                                static_cast<int>(next->day()));
        }
        return next->integerValue();
    }
    if (type == EventTypeHoliday) {
        std::optional<MorvainesDate> next = nextOccurrenceDateForHolidayEvent(event);
        if (!next)
            return std::nullopt;
        return next->integerValue();
    }

    // Dated events.
    std::optional<int> stored = event.date();
    if (!stored || *stored <= 0)
        return std::nullopt; // nothing to place in a year
    // Idle and new rows move on as soon as the day has passed; rows whose
    // alert is due, snoozed or cleared keep the latest passed occurrence for
    // up to 31 days: the first occurrence from 31 days ago is that one (a
    // date recurs once a year), or else the next.
    const int state = row.alertState().value_or(AlertStateUninitialized);
    const bool keepsPassed = state != AlertStateIdle && state != AlertStateUninitialized;
    return datedOccurrenceFrom(*stored, keepsPassed ? todayDay_ - kDaysPassedOccurrenceKept : todayDay_);
}

void AlertStates::updateSortDate(Event& event, RowValues& row) {
    std::optional<int> next = nextSortDate(event, row);
    if (!next) {
        // No further occurrence: hidden, cleared, filed under its last month.
        row.row().setHidden(true);
        std::optional<int> old = row.sortDate();
        row.setSection(old ? std::optional<int>(monthKey(*old)) : std::nullopt);
        row.setAlertState(AlertStateCleared);
        return;
    }
    row.setSortDate(*next);
    updateSection(row);
}

void AlertStates::moveOn(Event& event, RowValues& row) {
    // A dated event's occurrence after the row's that passed 31 days ago or
    // fewer was missed (the application was not running): it becomes the
    // row's, due when an alert applies to it (else it moves on as an idle
    // row does).
    const std::optional<int> stored = event.date();
    const int type = row.row().eventType().value_or(EventTypeBirthday);
    if (stored && *stored > 0 && type != EventTypeCustom && type != EventTypeHoliday) {
        long from = todayDay_ - kDaysPassedOccurrenceKept;
        if (const std::optional<int> had = row.sortDate()) {
            const YMD d = split(*had);
            from = std::max(from, civilDayNumber(d.year, d.month, d.day) + 1);
        }
        if (const int missed = datedOccurrenceFrom(*stored, from); missed < todayInt_) {
            row.setSortDate(missed);
            updateMetadata(event, row);
            return;
        }
    }
    updateSortDate(event, row);
}

void AlertStates::updateSection(RowValues& row) {
    if (row.transitioning())
        return;
    const std::optional<int> section = row.section();
    if (row.alertState() == AlertStateDue) {
        if (section != -1)
            row.setSection(-1);
        return;
    }
    const int key = monthKey(row.sortDate().value_or(0));
    if (section != key)
        row.setSection(key);
}

std::optional<int> AlertStates::contactSource(Event& event) {
    auto read = [&]() -> std::optional<int> {
        const auto contact = event.contact();
        return contact ? std::optional<int>(contact->source().value_or(0)) : std::nullopt;
    };
    if (!walking_)
        return read();
    const std::int64_t key = event.relatedKey(detail::keys::contact);
    if (!key)
        return std::nullopt;
    // A store's keys are dense: the sources are kept in a list by key, up
    // to a bound the number of rows sets (beyond it, read each time).
    const auto* store = event.objectID().persistentStore();
    if (!sourcesStore_)
        sourcesStore_ = store;
    const std::size_t limit = 4 * rows_.size() + 1024;
    if (store != sourcesStore_ || key < 0 || static_cast<std::uint64_t>(key) >= limit)
        return read();
    const std::size_t at = static_cast<std::size_t>(key);
    if (at >= sources_.size())
        sources_.resize(std::max(at + 1, std::min(limit, 2 * sources_.size())), kSourceUnread);
    if (sources_[at] == kSourceUnread)
        sources_[at] = read().value_or(kSourceNone);
    if (sources_[at] == kSourceNone)
        return std::nullopt;
    return sources_[at];
}

Event* AlertStates::eventOf(EventView& row, std::shared_ptr<Event>& held) {
    if (walking_ && !eventsByKey_.empty()) {
        const std::int64_t key = row.relatedKey(detail::keys::event);
        if (!key)
            return nullptr;
        if (row.objectID().persistentStore() == eventsStore_ && key > 0 &&
            static_cast<std::uint64_t>(key) < eventsByKey_.size()) {
            // Still the object the context has for that key (not one it
            // let go of and read again).
            Event* event = eventsByKey_[static_cast<std::size_t>(key)].get();
            if (event && event->isRegisteredIn(context_))
                return event;
        }
    }
    held = row.event();
    return held.get();
}

std::array<bool, 3> AlertStates::alertSwitches(Event& event, RowValues& row) {
    const std::array<std::optional<int>, 3> settings = alertSettingsOf(event);
    if (!followsDefault(settings))
        return alertSwitches_(settings, AlertSettingTypeOther);
    return alertSwitches_(settings,
                          Event::alertSettingType(contactSource(event), row.row().eventType().value_or(0)));
}

void AlertStates::updateAlertState(Event& event, RowValues& row) {
    const std::array<bool, 3> a = alertSwitches(event, row);
    const std::array<int, 3>& d = settings_.days;
    // A row without a sort date is in no alert window.
    const std::optional<int> sortDate = row.sortDate();
    const long n = sortDate ? [&] {
        const YMD s = split(*sortDate);
        return civilDayNumber(s.year, s.month, s.day) - todayDay_;
    }()
                            : LONG_MAX;

    int state = row.alertState().value_or(AlertStateUninitialized);
    if (!a[0] && !a[1] && !a[2] && state != AlertStateIdle)
        state = AlertStateIdle;

    const int t = state;
    const bool idle = t == AlertStateIdle;
    const bool upcomingPending = idle || t == AlertStateSnoozedUntilUpcoming;
    const bool dayOfPending = upcomingPending || t == AlertStateSnoozedUntilDayOf;
    if ((idle && a[0] && n <= d[0]) || (upcomingPending && a[1] && n <= d[1]) ||
        (dayOfPending && a[2] && n <= d[2]))
        state = AlertStateDue;

    if (state == AlertStateDue || state == AlertStateSnoozedUntilUpcoming) {
        // Back to idle while the first applying alert's window is not open.
        const int first = a[0] ? 0 : a[1] ? 1 : 2;
        if (n > d[first])
            state = AlertStateIdle;
    } else if (state == AlertStateSnoozedUntilDayOf) {
        if ((a[1] && n > d[1]) || (!a[0] && !a[1] && n > d[2]))
            state = AlertStateIdle;
    }

    row.setAlertState(state);
    updateSection(row);
}

void AlertStates::updateMetadata(Event& event, RowValues& row) {
    if (row.alertState().value_or(AlertStateUninitialized) != AlertStateUninitialized)
        updateAlertState(event, row);
    updateSortDate(event, row);
    if (row.alertState().value_or(AlertStateUninitialized) == AlertStateUninitialized) {
        row.setAlertState(AlertStateIdle);
        updateAlertState(event, row);
    }
}

void AlertStates::updateSortDateForEvent(Event& event) {
    if (auto row = event.view()) {
        RowValues values(*row);
        updateSortDate(event, values);
    }
}

void AlertStates::updateSectionForEvent(Event& event) {
    if (auto row = event.view()) {
        RowValues values(*row);
        updateSection(values);
    }
}

void AlertStates::updateAlertStateForEvent(Event& event) {
    if (auto row = event.view()) {
        RowValues values(*row);
        updateAlertState(event, values);
    }
}

void AlertStates::updateMetadataForEvent(Event& event) {
    if (auto row = event.view()) {
        RowValues values(*row);
        updateMetadata(event, values);
    }
}

// Dates for the month calendar and the device-calendar copy:
// - a one-time own event asked for another year than today's: its sort date;
// - own events: their rule's date in that year; holidays: their date in that
//   year, or none when they have none;
// - dated events: the stored month and day in that year;
// - otherwise (not holidays): the sort date.
// 29 February in a common year is 28 February here as in the sort date, so
// the list, the calendar screen and the device calendar agree.
std::optional<MorvainesDate> AlertStates::dateForEvent(Event& event, int year) {
    auto row = event.view();
    const int type = row ? row->eventType().value_or(EventTypeBirthday) : EventTypeBirthday;
    auto sortDate = [&]() -> std::optional<MorvainesDate> {
        std::optional<int> value = row ? row->sortDate() : std::nullopt;
        if (!value)
            return std::nullopt;
        return MorvainesDate::morvainesDataWithInteger(*value);
    };

    if (type == EventTypeCustom && event.repeat().value_or(0) == 0 && year != static_cast<int>(today_.year()))
        return sortDate();

    std::optional<MorvainesDate> result;
    if (type == EventTypeCustom) {
        result = event.dateForCustomEventInYear(year);
        if (result && isLeapDayRule(event) && !MorvainesDate::isLeapYear(static_cast<int>(result->year())) &&
            result->month() == 3 && result->day() == 1)
            result = MorvainesDate(result->year(), 2, 28);
    } else if (type == EventTypeHoliday) {
        return nextOccurrenceDateForHolidayEvent(event, year);
    } else if (std::optional<int> stored = event.date(); stored && *stored > 0) {
        const YMD date = split(*stored);
        result = MorvainesDate::morvainesDataWithInteger(clampLeapDay(year, date.month, date.day));
    }
    if (!result)
        return sortDate();
    return result;
}

// Passes

void AlertStates::preloadRelated(const std::vector<std::shared_ptr<EventView>>& rows, const char* eventFormat,
                                 const fnd::Array& args) {
    preloadEventsAndContacts(context_, rows.size(), parse(eventFormat, args));
    std::size_t holidayRows = 0;
    for (const auto& row : rows)
        if (row->eventType() == EventTypeHoliday && ++holidayRows > 1) {
            loadAllHolidays();
            break;
        }
}

std::vector<std::shared_ptr<EventView>> AlertStates::fetchRows(const char* selector, const char* format,
                                                               const fnd::Array& args,
                                                               const char* eventFormat) {
    std::vector<std::shared_ptr<EventView>> rows;
    data::PredicatePtr predicate = parse(format, args);
    if (!predicate)
        return rows;
    auto results = context_.executeFetchRequest(readRequest(kEventViewEntity, predicate));
    if (!results) {
        if (!stopped_)
            logCoreDataError(kBookLogName, results, selector);
        return rows;
    }
    rows.reserve(results->size());
    for (auto& object : *results)
        if (auto row = std::dynamic_pointer_cast<EventView>(object))
            rows.push_back(std::move(row));
    if (eventFormat)
        preloadRelated(rows, eventFormat, args);
    return rows;
}

bool AlertStates::stopsNow() {
    if (!stopped_ && stopRequested_ && stopRequested_())
        stopped_ = true;
    return stopped_;
}

data::FetchRequest AlertStates::readRequest(const char* entity, data::PredicatePtr predicate) {
    data::FetchRequest request(entity, std::move(predicate));
    // A read of every row takes seconds on a slow machine: it stops inside
    // its statement too, and its results are let go.
    if (stopRequested_)
        request.stop = [this] { return stopsNow(); };
    return request;
}

bool AlertStates::loadAllRows(bool contactsEvents) {
    // A read that stopped is no failure: it is not logged.
    const auto failed = [this](const auto& result) {
        if (!stopped_)
            logCoreDataError(kBookLogName, result, "updateDatabase:");
        return false;
    };
    if (stopsNow())
        return false;
    auto events = context_.executeFetchRequest(readRequest(kEventEntity));
    if (!events)
        return failed(events);
    if (stopsNow())
        return false;
    auto rows = context_.executeFetchRequest(readRequest(kEventViewEntity));
    if (!rows)
        return failed(rows);
    data::FetchRequest contactsRequest = readRequest(kContactEntity);
    if (contactsEvents)
        contactsRequest.relationshipKeyPathsForPrefetching = {"events"};
    if (stopsNow())
        return false;
    auto contacts = context_.executeFetchRequest(contactsRequest);
    if (!contacts)
        return failed(contacts);
    // The fetched references move over (no count taken and dropped again
    // for each of the tens of thousands of objects).
    eventsByKey_.clear();
    eventsStore_ = nullptr;
    for (auto& object : *events) {
        const std::int64_t key = object->objectID().primaryKey();
        if (!eventsStore_)
            eventsStore_ = object->objectID().persistentStore();
        if (object->objectID().persistentStore() != eventsStore_ || key <= 0 ||
            static_cast<std::uint64_t>(key) >= 4 * events->size() + 1024)
            continue; // found through its row
        if (auto* event = dynamic_cast<Event*>(object.get())) {
            if (static_cast<std::size_t>(key) >= eventsByKey_.size())
                eventsByKey_.resize(static_cast<std::size_t>(key) + 1);
            eventsByKey_[static_cast<std::size_t>(key)] = std::shared_ptr<Event>(std::move(object), event);
        }
    }
    rows_.clear();
    rows_.reserve(rows->size());
    bool holidays = false;
    for (auto& object : *rows)
        if (auto* row = dynamic_cast<EventView*>(object.get())) {
            holidays = holidays || row->eventType() == EventTypeHoliday;
            rows_.emplace_back(std::move(object), row);
        }
    contacts_.clear();
    contacts_.reserve(contacts->size());
    for (auto& object : *contacts)
        if (auto* contact = dynamic_cast<Contact*>(object.get()))
            contacts_.emplace_back(std::move(object), contact);
    if (holidays)
        loadAllHolidays();
    rowsLoaded_ = true;
    return true;
}

void AlertStates::addInsertedRows() {
    if (!rowsLoaded_)
        return;
    std::unordered_set<const EventView*> known;
    known.reserve(rows_.size());
    for (const auto& row : rows_)
        known.insert(row.get());
    for (auto& object : context_.insertedObjects())
        if (auto row = std::dynamic_pointer_cast<EventView>(object); row && !known.count(row.get()))
            rows_.push_back(std::move(row));
}

std::size_t AlertStates::useRowsOfPendingChanges() {
    std::vector<std::shared_ptr<EventView>> rows;
    std::unordered_set<const EventView*> known;
    auto addRow = [&](std::shared_ptr<EventView> row) {
        if (row && !row->isDeleted() && known.insert(row.get()).second)
            rows.push_back(std::move(row));
    };
    // A changed contact can change its rows without writing them (their
    // alert switches follow its source), so all of its rows are taken.
    // A new event or contact is passed over: each object it is related to
    // was related to it after it was made, which changed that object too
    // (both ends of a link change together), so its row and its events
    // (with their rows) are among the changes themselves.
    auto addObject = [&](const std::shared_ptr<data::ManagedObject>& object) {
        if (dynamic_cast<EventView*>(object.get()))
            addRow(std::static_pointer_cast<EventView>(object));
        else if (object->isInserted())
            return;
        else if (auto* event = dynamic_cast<Event*>(object.get()))
            addRow(event->view());
        else if (auto* contact = dynamic_cast<Contact*>(object.get()))
            for (const auto& each : contact->events())
                addRow(each->view());
    };
    const auto inserted = context_.insertedObjects();
    const auto updated = context_.updatedObjects();
    known.reserve(inserted.size() / 2 + updated.size());
    rows.reserve(inserted.size() / 2 + updated.size());
    for (const auto* changes : {&inserted, &updated})
        for (const auto& object : *changes)
            addObject(object);
    for (const auto& object : context_.deletedObjects())
        addObject(object);
    rows_ = std::move(rows);
    rowsLoaded_ = true;
    return rows_.size();
}

// Marks a walk over the loaded rows, in which no contact changes: their
// sources are read once each.
class AlertStates::Walk {
public:
    explicit Walk(AlertStates& states) : states_(states) {
        states.walking_ = true;
        states.sourcesStore_ = nullptr;
        std::fill(states.sources_.begin(), states.sources_.end(), kSourceUnread);
    }
    ~Walk() { states_.walking_ = false; }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

private:
    AlertStates& states_;
};

template <class Select, class Work>
void AlertStates::forPassRows(Select select, const char* selector, const char* format, const fnd::Array& args,
                              const char* eventFormat, Work work) {
    if (stopsNow())
        return;
    if (!rowsLoaded_) {
        for (const auto& row : fetchRows(selector, format, args, eventFormat))
            if (!stopsNow())
                work(*row);
        return;
    }
    // The work changes only the row it is given, so each row is selected
    // just before it is worked on, as when all were selected first.
    const Walk walk(*this);
    for (const auto& row : rows_)
        if (!row->isDeleted() && select(*row) && !stopsNow())
            work(*row);
}

// The passes' selections in memory, as their predicates read: a missing
// value satisfies no comparison but "!=".
namespace {
bool is(const std::optional<int>& v, int x) {
    return v && *v == x;
}
bool isNot(const std::optional<int>& v, int x) {
    return !v || *v != x;
}
bool isBelow(const std::optional<int>& v, int x) {
    return v && *v < x;
}
} // namespace

void AlertStates::updatePassedCompletedAlertsAndSortDates() {
    // Cleared rows move on once their occurrence has passed. Due and snoozed
    // rows keep a passed occurrence for up to 31 days, so the alert can still
    // be seen; on the 32nd day they move on too, whatever their state, or an
    // alert nobody cleared would keep the row on that date for good (and its
    // next occurrence would never be listed or notified). After a long
    // absence a dated event's row moves on to the occurrence it missed last,
    // when that is 31 days ago or fewer, not past it.
    const int lastKept = today_.dateWithDaysBefore(kDaysPassedOccurrenceKept).integerValue();
    const fnd::Array args = {todayInt_, static_cast<int>(AlertStateCleared), lastKept,
                             static_cast<int>(AlertStateDue), static_cast<int>(AlertStateSnoozedUntilDayOf)};
    const int today = todayInt_;
    forPassRows(
        [today, lastKept](EventView& r) {
            const auto sortDate = r.sortDate();
            const auto state = r.alertState();
            return (isBelow(sortDate, today) && is(state, AlertStateCleared)) ||
                   (isBelow(sortDate, lastKept) && state && *state >= AlertStateDue &&
                    *state <= AlertStateSnoozedUntilDayOf);
        },
        "updatePassedCompletedAlertsAndSortDates:",
        "(sortDate < %d && alertState == %d) || (sortDate < %d && alertState >= %d && alertState <= %d)",
        args,
        "(view.sortDate < %d && view.alertState == %d) || "
        "(view.sortDate < %d && view.alertState >= %d && view.alertState <= %d)",
        [this](EventView& row) {
            RowValues values(row);
            values.setAlertState(AlertStateIdle);
            std::shared_ptr<Event> held;
            if (Event* event = eventOf(row, held))
                moveOn(*event, values);
        });
}

void AlertStates::updateSortDatesAndSetDefaultOrUnitializedAlertStates() {
    const fnd::Array args = {static_cast<int>(AlertStateIdle), static_cast<int>(AlertStateUninitialized)};
    forPassRows(
        [](EventView& r) {
            const auto state = r.alertState();
            return is(state, AlertStateIdle) || is(state, AlertStateUninitialized);
        },
        "updateSortDatesAndSetDefaultOrUnitializedAlertStates:", "alertState == %d || alertState == %d", args,
        "view.alertState == %d || view.alertState == %d",
        [this](EventView& row) {
            std::shared_ptr<Event> held;
            if (Event* event = eventOf(row, held)) {
                RowValues values(row);
                updateMetadata(*event, values);
            }
        });
}

void AlertStates::updateAlertStates() {
    // Which rows can the alert-state computation change? Any row not idle:
    // due and snoozed rows fall back to idle when their windows close (also
    // far ahead, after the settings changed), cleared and new rows become
    // idle when no alert applies. An idle row can only become due, and only
    // once its sort date is within the widest alert window. So the pass
    // leaves out idle rows beyond that day: the bulk of a store, which keeps
    // this pass cheap when it runs after each update and settings change.
    // (Rows in state 5 can change, so they are not left out; a fixed 31-day
    // horizon would miss alert windows set longer than that.)
    const int widest = std::max({settings_.days[0], settings_.days[1], settings_.days[2], 0});
    const int horizon = dateFromCivilDayNumber(todayDay_ + widest).integerValue();
    const fnd::Array args = {static_cast<int>(AlertStateIdle), horizon};
    forPassRows(
        [horizon](EventView& r) {
            const auto sortDate = r.sortDate();
            return isNot(r.alertState(), AlertStateIdle) || (sortDate && *sortDate <= horizon);
        },
        "updateAlertStates:", "alertState != %d || sortDate <= %d", args,
        "view.alertState != %d || view.sortDate <= %d",
        [this](EventView& row) {
            std::shared_ptr<Event> held;
            if (Event* event = eventOf(row, held)) {
                RowValues values(row);
                updateAlertState(*event, values);
            }
        });
}

namespace {
// The sort-group pass's two steps: due rows into section -1, other rows out
// of it (to their sort date's month).
bool entersDueSection(EventView& r) {
    return is(r.alertState(), AlertStateDue) && isNot(r.section(), -1);
}
bool leavesDueSection(EventView& r) {
    return isNot(r.alertState(), AlertStateDue) && is(r.section(), -1);
}
void enterDueSection(EventView& row) {
    row.setSection(-1);
}
void leaveDueSection(EventView& row) {
    const int key = monthKey(row.sortDate().value_or(0));
    if (row.section() != key)
        row.setSection(key);
}
} // namespace

template <class Select, class Work> void AlertStates::walkThenSortGroup(Select select, Work work) {
    // One walk over the loaded rows instead of three. `work` leaves alert
    // states and sections alone, and each step changes only the row it is
    // given: a row is selected for a step by what it holds when met, as in
    // a walk of its own. The changes are made in the order of those walks:
    // `work` on each row, then the rows entering -1 (which no longer leave
    // it), then those leaving it.
    std::vector<EventView*> entering, leaving;
    const Walk walk(*this);
    for (const auto& row : rows_) {
        if (stopsNow())
            return;
        if (row->isDeleted())
            continue;
        if (select(*row))
            work(*row);
        if (entersDueSection(*row))
            entering.push_back(row.get());
        else if (leavesDueSection(*row))
            leaving.push_back(row.get());
    }
    for (EventView* row : entering)
        enterDueSection(*row);
    for (EventView* row : leaving)
        leaveDueSection(*row);
}

void AlertStates::updateSortGroupForAlertStates() {
    if (rowsLoaded_) {
        walkThenSortGroup([](EventView&) { return false; }, [](EventView&) {});
        return;
    }
    const fnd::Array args = {static_cast<int>(AlertStateDue), -1};
    forPassRows(entersDueSection, "updateSortGroupForAlertStates:", "alertState == %d && section != %d", args,
                nullptr, enterDueSection);
    forPassRows(leavesDueSection, "updateSortGroupForAlertStates:", "alertState != %d && section == %d", args,
                nullptr, leaveDueSection);
}

void AlertStates::clearTransitioningStateForAllEvents() {
    auto transitioning = [](EventView& r) { return r.transitioning().value_or(false); };
    auto clear = [](EventView& row) {
        if (row.hidden().value_or(false) && row.alertState() == AlertStateDue)
            row.setHidden(false);
        row.setTransitioning(false);
    };
    if (rowsLoaded_) {
        walkThenSortGroup(transitioning, clear);
        return;
    }
    forPassRows(transitioning, "clearTransitioningStateForAllEvents:", "(transitioning == YES)", {}, nullptr,
                clear);
    updateSortGroupForAlertStates();
}

// Whole-store operations

fnd::Status saveContextIfChanged(data::ManagedObjectContext& context, const char* selector) {
    if (!context.hasChanges())
        return {};
    fnd::Status saved = context.save();
    logCoreDataError(kBookLogName, saved, selector);
    return saved;
}

fnd::Status resetAlerts(data::ManagedObjectContext& context, const AlertSettings& settings) {
    fnd::Status saved;
    context.performAndWait([&] {
        auto events = context.executeFetchRequest(data::FetchRequest(kEventEntity));
        if (!events) {
            logCoreDataError(kBookLogName, events, "resetAlerts");
            return;
        }
        AlertStates states(context, settings);
        if (events->size() >= kPreloadThreshold) {
            // Rows, contacts and holidays in one fetch each.
            fnd::ignoreResult(context.executeFetchRequest(data::FetchRequest(kEventViewEntity)),
                              kPreloadOnly);
            fnd::ignoreResult(context.executeFetchRequest(data::FetchRequest(kContactEntity)), kPreloadOnly);
            states.loadAllHolidays();
        }
        for (auto& object : *events) {
            auto event = std::dynamic_pointer_cast<Event>(object);
            auto row = event ? event->view() : nullptr;
            if (!row)
                continue;
            event->setAlert1Setting(-1);
            event->setAlert2Setting(-1);
            event->setAlert3Setting(-1);
            row->setAlertState(AlertStateIdle);
            states.updateSortDateForEvent(*event);
            states.updateAlertStateForEvent(*event);
        }
        saved = saveContextIfChanged(context, "resetAlerts");
    });
    return saved;
}

fnd::Status updateAlertStatesAfterAlertConfigurationChanges(data::ManagedObjectContext& context,
                                                            const AlertSettings& settings) {
    fnd::Status saved;
    context.performAndWait([&] {
        AlertStates(context, settings).updateAlertStates();
        saved = saveContextIfChanged(context, "updateAlertStatesAfterAlertConfigurationChanges");
    });
    return saved;
}

fnd::Status updateAlertStatesAfterTranstionStateChanges(data::ManagedObjectContext& context,
                                                        const AlertSettings& settings,
                                                        std::function<bool()> stopRequested) {
    fnd::Status saved;
    context.performAndWait([&] {
        AlertStates states(context, settings);
        states.setStopRequest(std::move(stopRequested));
        states.clearTransitioningStateForAllEvents();
        states.updatePassedCompletedAlertsAndSortDates();
        states.updateAlertStates();
        saved = saveContextIfChanged(context, "updateAlertStatesAfterTranstionStateChanges");
    });
    return saved;
}

fnd::Status clearTransitioningStateForAllObjects(data::ManagedObjectContext& context,
                                                 const AlertSettings& settings) {
    fnd::Status saved;
    context.performAndWait([&] {
        AlertStates states(context, settings);
        states.clearTransitioningStateForAllEvents();
        states.updatePassedCompletedAlertsAndSortDates();
        states.updateSortGroupForAlertStates();
        saved = saveContextIfChanged(context, "clearTransitioningStateForAllObjects");
    });
    return saved;
}

} // namespace morvaines
