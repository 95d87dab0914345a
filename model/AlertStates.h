#pragma once

#include "model/ModelTypes.h"
#include "model/MorvainesDate.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"

#include <array>
#include <climits>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace data {
class ManagedObjectContext;
class Predicate;
struct FetchRequest;
} // namespace data

namespace morvaines {

class Contact;
class Event;
class EventView;
class Holiday;

// The alert timing settings: for the early (index 0), upcoming (1) and
// day-of (2) alert, the days before the occurrence at which its window
// opens and the time of day its notification fires.
struct AlertSettings {
    std::array<int, 3> days{14, 7, 0};
    std::array<int, 3> hour{18, 18, 10};
    std::array<int, 3> minute{0, 0, 0};

    // From a settings dictionary ("Alert1Days", "Alert1Hour", "Alert1Minute",
    // ... "Alert3Minute"); a missing or non-numeric entry keeps its default.
    static AlertSettings fromSettings(const fnd::Dictionary& settings);
    // The same keys read from the standard user defaults.
    static AlertSettings fromUserDefaults();
};

// The user defaults "Alert<n>_<kind>_EventEnabled": for each of the three
// alerts, whether it applies to events of each kind that follow the default.
using AlertSwitchDefaults = std::array<std::array<bool, 4>, 3>;
AlertSwitchDefaults alertSwitchDefaults();

// Which of an event's three alerts (early, upcoming, day-of) apply: its own
// setting, or for -1 the user default "Alert<n>_<kind>_EventEnabled" of its
// kind; a missing setting is off. The same rule as Event::alert1() ... but
// the twelve defaults are read once per instance, for walks over many rows.
class EventAlertSwitches {
public:
    std::array<bool, 3> operator()(Event& event);
    // The same from values: the event's three settings and the kind whose
    // defaults they follow (see Event::alertSettingType).
    std::array<bool, 3> operator()(const std::array<std::optional<int>, 3>& settings, AlertSettingType kind);

private:
    std::optional<AlertSwitchDefaults> defaults_;
};

// Before a walk over many rows: registers the events that `eventPredicate`
// selects and every contact in the context with one fetch each, so the walk
// resolves row.event and event.contact without reading row by row. Does
// nothing below a handful of rows; a failure only costs speed.
void preloadEventsAndContacts(data::ManagedObjectContext& context, std::size_t rowCount,
                              const std::shared_ptr<const data::Predicate>& eventPredicate);

// The row state the list's alert button moves a row to, by what the button
// shows (the event's displayAlertState): done or snoozed -> due; day of ->
// cleared; upcoming -> snoozed until the day of when the day-of alert
// applies, else cleared; early -> snoozed until upcoming when the upcoming
// or the day-of alert applies, else cleared; off and none keep the state.
int nextAlertStateForButtonTap(DisplayAlertState displayAlertState, bool alert2Applies, bool alert3Applies,
                               int currentState);

// Keeps the list rows' sort dates, sections and alert states true, on one
// context: the single-event operations the event screens call after an
// edit, and the passes the database update runs over all rows.
//
// Use an instance on the thread that owns the context, for one operation or
// one update (it caches the holiday definitions and the alert switches of
// the user defaults it read; make a new one after either changes). "Today"
// is fixed at construction. Fetch errors are logged through
// logCoreDataError and skip the step; the rows keep their values.
class AlertStates {
public:
    AlertStates(data::ManagedObjectContext& context, const AlertSettings& settings,
                const MorvainesDate& today = MorvainesDate::nowTrimmedAsMorvainesDate());
    ~AlertStates();
    AlertStates(const AlertStates&) = delete;
    AlertStates& operator=(const AlertStates&) = delete;

    const MorvainesDate& today() const { return today_; }

    // Single events.
    // The next occurrence into the row's sortDate, then its section; a row
    // without a next occurrence is hidden and cleared.
    void updateSortDateForEvent(Event& event);
    // The row's section: -1 for a due row, else its sort date's month
    // (YYYYMM01); left alone while the row is transitioning.
    void updateSectionForEvent(Event& event);
    // The row's alert state from its alert windows, then its section.
    void updateAlertStateForEvent(Event& event);
    // The refresh after an edit: alert state, sort date, first state.
    void updateMetadataForEvent(Event& event);

    // The event's date in `year` (the calendar screen, the device-calendar
    // copy): a one-time own event asked for another year than today's gives
    // its sort date; own events their rule's date in that year; holidays
    // their date in that year, or none; dated events their month and day in
    // that year; otherwise the sort date. 29 February in a common year is
    // 28 February, as in the sort date.
    std::optional<MorvainesDate> dateForEvent(Event& event, int year);
    // A holiday event's next date from today, or its date in `year`.
    std::optional<MorvainesDate> nextOccurrenceDateForHolidayEvent(Event& event);
    std::optional<MorvainesDate> nextOccurrenceDateForHolidayEvent(Event& event, int year);

    // One fetch of every holiday definition, before walking many holiday
    // rows (the passes do it themselves); otherwise each holiday key is
    // fetched once when first needed.
    void loadAllHolidays();

    // For an update over the whole store: reads every list row with its
    // event, every contact (with its list of events when `contactsEvents`:
    // what the Contacts sync walks; the passes only go from an event to its
    // contact), and (when any row is a holiday's) every holiday definition,
    // one fetch each. From then on the passes pick their rows among these in
    // memory, with the same meaning as their fetches, instead of reading the
    // store again. False (logged) when a fetch failed: the passes fetch as
    // before.
    bool loadAllRows(bool contactsEvents = true);
    // After loadAllRows(): takes in the rows the context has inserted since
    // (the Contacts sync's new events).
    void addInsertedRows();
    // The contacts loadAllRows() read (empty before).
    const std::vector<std::shared_ptr<Contact>>& contacts() const { return contacts_; }
    // For an update after which no row can be out of date but those the
    // context's own pending changes touch (the last update brought the list
    // up to date and only the Contacts sync of this one wrote since): from
    // then on the passes work on the list rows of the events and contacts
    // the context inserted, changed or deleted, and on no other. Answers
    // their number.
    std::size_t useRowsOfPendingChanges();

    // Passes over every row they select (one fetch each).
    // Cleared rows whose occurrence has passed, and due or snoozed rows
    // whose occurrence passed over 31 days ago: idle again, moved on (see
    // moveOn).
    void updatePassedCompletedAlertsAndSortDates();
    // Idle and new rows: the per-row refresh.
    void updateSortDatesAndSetDefaultOrUnitializedAlertStates();
    // Every row whose alert state can change: the alert-state computation.
    void updateAlertStates();
    // Due rows into section -1, other rows out of it (ignores transitioning).
    void updateSortGroupForAlertStates();
    // Ends the button animations: transitioning off (a hidden due row is
    // shown again), then the section pass.
    void clearTransitioningStateForAllEvents();

    // For work that may be stopped midway (the start's update yields to the
    // process's end): once `stopRequested` answers true (asked before each
    // fetch, as its statement reads, and before each row a pass works on)
    // nothing more is read or changed, loadAllRows() and the passes return
    // at once, and stopped() tells. The rows are then partly done: the
    // caller throws the context's changes away.
    void setStopRequest(std::function<bool()> stopRequested) { stopRequested_ = std::move(stopRequested); }
    bool stopped() const { return stopped_; }

private:
    struct HolidayEntry {
        std::shared_ptr<Holiday> holiday;
        bool nextComputed = false;
        std::optional<MorvainesDate> next;
    };

    // A row's values the computations read, read once per row; each is
    // written only when it changes.
    class RowValues;

    // Marks a walk over the loaded rows (see forPassRows).
    class Walk;
    static constexpr int kSourceUnread = INT_MIN;
    static constexpr int kSourceNone = INT_MIN + 1;

    // The source of the event's contact (none without one); in a walk,
    // read once per contact.
    std::optional<int> contactSource(Event& event);
    // The event of `row`: in a walk, among those loadAllRows() read, by the
    // row's key (not reached through the row again); `held` holds one
    // reached otherwise.
    Event* eventOf(EventView& row, std::shared_ptr<Event>& held);
    // EventAlertSwitches for the event of `row` (its kind read from the row
    // at hand).
    std::array<bool, 3> alertSwitches(Event& event, RowValues& row);
    std::optional<int> nextSortDate(Event& event, RowValues& row);
    // A row whose occurrence is done with (cleared and passed, or left due
    // for over 31 days), made idle: a dated event's on to the latest
    // occurrence after it that passed 31 days ago or fewer, else (and every
    // other) to the next one.
    void moveOn(Event& event, RowValues& row);
    void updateSection(RowValues& row);
    void updateAlertState(Event& event, RowValues& row);
    void updateSortDate(Event& event, RowValues& row);
    void updateMetadata(Event& event, RowValues& row);

    HolidayEntry* holidayEntry(const std::string& key);
    // Before a walk: the rows' events and contacts (see
    // preloadEventsAndContacts; `eventFormat` selects the same events through
    // "view." key paths) and, for several holiday rows, every holiday.
    void preloadRelated(const std::vector<std::shared_ptr<EventView>>& rows, const char* eventFormat,
                        const fnd::Array& args);
    std::vector<std::shared_ptr<EventView>> fetchRows(const char* selector, const char* format,
                                                      const fnd::Array& args, const char* eventFormat);
    // Runs `work` on the rows a pass works on: those of loadAllRows() for
    // which `select` holds (walked in place), or else the rows the fetch
    // finds.
    template <class Select, class Work>
    void forPassRows(Select select, const char* selector, const char* format, const fnd::Array& args,
                     const char* eventFormat, Work work);
    // Over the loaded rows: `work` on those `select` picks, then the
    // sort-group pass, in one walk.
    template <class Select, class Work> void walkThenSortGroup(Select select, Work work);

    // Whether the work stops here (see setStopRequest).
    bool stopsNow();
    // A fetch of `entity` that stops inside its statement too once the work
    // stops (see setStopRequest).
    data::FetchRequest readRequest(const char* entity, std::shared_ptr<const data::Predicate> predicate = nullptr);

    data::ManagedObjectContext& context_;
    std::function<bool()> stopRequested_;
    bool stopped_ = false;
    AlertSettings settings_;
    MorvainesDate today_;
    int todayInt_;
    long todayDay_; // civil day number of today
    EventAlertSwitches alertSwitches_;
    std::unordered_map<std::string, HolidayEntry> holidays_;
    bool allHolidaysLoaded_ = false;
    bool rowsLoaded_ = false;
    std::vector<std::shared_ptr<EventView>> rows_;
    std::vector<std::shared_ptr<Contact>> contacts_;
    // The events loadAllRows() read, by primary key, in one store.
    std::vector<std::shared_ptr<Event>> eventsByKey_;
    const void* eventsStore_ = nullptr;
    // In a walk: the contacts' sources by primary key (kSourceUnread,
    // kSourceNone for a missing one) in one store.
    bool walking_ = false;
    const void* sourcesStore_ = nullptr;
    std::vector<int> sources_;
};

// Whole-store operations over a context the caller provides (the store
// object runs them on a private context, or on the main context for the
// transition change). Each saves the context when it has changes and
// returns that save's error (also logged) when it fails.
//
// Every event's alert settings back to the defaults, its row idle, then
// sort date and alert state recomputed.
fnd::Status resetAlerts(data::ManagedObjectContext& context, const AlertSettings& settings);
// The alert-state pass after the alert settings changed.
fnd::Status updateAlertStatesAfterAlertConfigurationChanges(data::ManagedObjectContext& context,
                                                            const AlertSettings& settings);
// After the list's alert-button animations: transitioning cleared, passed
// cleared rows moved on, alert states recomputed. Once `stopRequested`
// answers true (see AlertStates::setStopRequest) it stops between rows: what
// it did is saved with the clicks, and the next update does the rest.
fnd::Status updateAlertStatesAfterTranstionStateChanges(data::ManagedObjectContext& context,
                                                        const AlertSettings& settings,
                                                        std::function<bool()> stopRequested = {});
// Transitioning cleared, passed cleared rows moved on, due rows regrouped.
fnd::Status clearTransitioningStateForAllObjects(data::ManagedObjectContext& context,
                                                 const AlertSettings& settings);

// Saves the context when it has changes; a failure is logged as
// "[ZoveVize <selector>] ..." and returned.
fnd::Status saveContextIfChanged(data::ManagedObjectContext& context, const char* selector);

} // namespace morvaines
