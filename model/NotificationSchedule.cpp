#include "model/NotificationSchedule.h"

#include "analytics/Tallyo.h"
#include "model/Event.h"
#include "model/EventListOrder.h"
#include "model/EventView.h"
#include "model/TextHelpers.h"
#include "model/ZoveVize.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/data/PersistentStoreCoordinator.h"
#include "platform/data/Predicate.h"
#include "platform/data/SqliteStore.h"
#include "platform/foundation/Localization.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>

namespace morvaines {

namespace {

// The rows read by the schedule's first page; each further page doubles, up
// to the largest, until the day of the last notification kept is known.
constexpr std::int64_t kFirstSchedulePage = 256;
constexpr std::int64_t kLargestSchedulePage = 4096;

// A count stopped by its stop is no failure: it is not logged.
std::optional<std::int64_t> count(data::ManagedObjectContext& context, const char* entity, const char* format,
                                  fnd::Array args, const char* selector, const std::function<bool()>& stop = {}) {
    auto predicate = data::Predicate::parse(format, std::move(args));
    data::FetchRequest request(entity, predicate.valueOr(nullptr));
    request.stop = stop;
    auto n = predicate ? context.countForFetchRequest(request) : fnd::Result<std::int64_t>(predicate.error());
    if (!n && n.error().code == data::StoreInterrupted && stop && stop())
        return std::nullopt;
    logCoreDataError(kBookLogName, n, selector);
    return n ? std::optional<std::int64_t>(*n) : std::nullopt;
}

// One notification before it is rendered: where it goes in the order and
// what it needs to be built.
struct Pending {
    long day;          // civil day number of the fire date
    int minuteOfDay;   // wall-clock time in the user's zone
    bool badgeOnly;    // badge-only notifications first among equal times
    std::size_t order; // then in the order they were made
    std::size_t row;   // alerts: index of the row
    int alert;         // alerts: 0 early, 1 upcoming, 2 day-of
    long badge;        // badge-only: the running total

    bool operator<(const Pending& other) const {
        if (day != other.day)
            return day < other.day;
        if (minuteOfDay != other.minuteOfDay)
            return minuteOfDay < other.minuteOfDay;
        if (badgeOnly != other.badgeOnly)
            return badgeOnly;
        return order < other.order;
    }
};

fnd::Date localMoment(long day, int hour, int minute) {
    MorvainesDate date = dateFromCivilDayNumber(day);
    date.setHour(static_cast<std::uint32_t>(hour));
    date.setMinute(static_cast<std::uint32_t>(minute));
    return date.date();
}

} // namespace

std::int64_t alertedEventsCount(int listFilter, data::ManagedObjectContext& context,
                                const std::function<bool()>& stop) {
    std::optional<std::int64_t> n;
    if (listFilter >= ListFilterBirthdays && listFilter <= ListFilterHolidays)
        n = count(context, kEventViewEntity, "hidden == NO && eventType == %d && alertState == %d",
                  {listFilter - 1, static_cast<int>(AlertStateDue)}, "alertedEventsCount:context:", stop);
    else
        n = count(context, kEventViewEntity, "hidden == NO && alertState == %d",
                  {static_cast<int>(AlertStateDue)}, "alertedEventsCount:context:", stop);
    return n.value_or(0);
}

fnd::Dictionary metadataParameters(data::ManagedObjectContext& context, const ShownRowCounts* shown) {
    auto contacts = [&](int source) {
        return count(context, kContactEntity, "source == %d && hidden == NO && missing == NO", {source},
                     "notifications")
            .value_or(0);
    };
    auto rows = [&](int type) -> std::int64_t {
        if (shown)
            return type == EventTypeCustom ? shown->custom : shown->holidays;
        return count(context, kEventViewEntity, "hidden == NO && eventType == %d", {type}, "notifications")
            .value_or(0);
    };
    fnd::Dictionary parameters;
    parameters.set("AB", contacts(ContactSourceAddressBook));
    parameters.set("KL", contacts(ContactSourceKinlink));
    parameters.set("MV", contacts(ContactSourceManual));
    parameters.set("CU", rows(EventTypeCustom));
    parameters.set("HO", rows(EventTypeHoliday));
    return parameters;
}

namespace {

// What the schedule needs of a shown row: its sort date, alert state and
// the alerts that apply to its event.
struct ScheduleRow {
    std::optional<int> sortDate;
    int alertState = AlertStateUninitialized;
    bool hasEvent = false;
    std::array<bool, 3> switches{};
};

// The rows of the schedule's fetches, in the order read. Without unsaved
// changes on the context they are read from the one store of the rows as
// values, with no object made; otherwise (or with the rows in more than
// one store) from objects on the context, with their events and contacts.
// The event of a row is made only when a notification of it is kept.
class ScheduleRows {
public:
    explicit ScheduleRows(data::ManagedObjectContext& context)
        : context_(context), store_(context.soleStoreOfSavedObjects(kEventViewEntity)) {
        if (store_) {
            const auto model = context.persistentStoreCoordinator()->model();
            rowEntity_ = model->entity(kEventViewEntity);
            eventEntity_ = model->entity(kEventEntity);
        }
    }

    std::size_t size() const { return rows_.size(); }
    const ScheduleRow& operator[](std::size_t i) const { return rows_[i]; }

    // Adds the rows of `request`; false when the fetch failed (logged).
    bool read(const data::FetchRequest& request, EventAlertSwitches& switches) {
        return store_ ? readValues(request, switches) : readObjects(request, switches);
    }

    // The event of row `i`, which has one.
    std::shared_ptr<Event> event(std::size_t i) {
        if (!store_)
            return objects_[i]->event();
        return std::dynamic_pointer_cast<Event>(
            context_.objectWithID(data::ManagedObjectID(eventEntity_, store_.get(), eventKeys_[i])));
    }

private:
    enum Column : std::size_t {
        ColumnSortDate,
        ColumnAlertState,
        ColumnEventType,
        ColumnEvent,
        ColumnAlert1,
        ColumnAlert2,
        ColumnAlert3,
        ColumnContact,
        ColumnContactSource,
    };
    inline static const std::vector<std::string> kProperties = {
        "sortDate",
        "alertState",
        "eventType",
        "event",
        "event.alert1Setting",
        "event.alert2Setting",
        "event.alert3Setting",
        "event.contact",
        "event.contact.source",
    };

    bool readValues(const data::FetchRequest& request, EventAlertSwitches& switches) {
        data::StoreFetch fetch;
        fetch.entity = rowEntity_;
        fetch.predicate = request.predicate;
        fetch.sortDescriptors = request.sortDescriptors;
        fetch.limit = request.fetchLimit;
        fetch.offset = request.fetchOffset;
        auto integer = [](const data::ValueRow& row, std::size_t column) -> std::optional<int> {
            if (const auto value = row.integerOrNull(column))
                return static_cast<int>(*value);
            return std::nullopt;
        };
        const auto status = store_->fetchValues(fetch, kProperties, [&](const data::ValueRow& values) {
            ScheduleRow& row = rows_.emplace_back();
            const std::optional<std::int64_t> event = values.integerOrNull(ColumnEvent);
            eventKeys_.push_back(event.value_or(0));
            row.hasEvent = event.has_value();
            if (!row.hasEvent)
                return;
            row.sortDate = integer(values, ColumnSortDate);
            row.alertState = integer(values, ColumnAlertState).value_or(AlertStateUninitialized);
            const std::optional<int> source =
                values.isNull(ColumnContact)
                    ? std::nullopt
                    : std::optional<int>(integer(values, ColumnContactSource).value_or(0));
            row.switches = switches(
                {integer(values, ColumnAlert1), integer(values, ColumnAlert2), integer(values, ColumnAlert3)},
                Event::alertSettingType(source, integer(values, ColumnEventType).value_or(0)));
        });
        logCoreDataError(kBookLogName, status, "notifications");
        return static_cast<bool>(status);
    }

    bool readObjects(const data::FetchRequest& objectRequest, EventAlertSwitches& switches) {
        // The walk reads each row's event and its contact: read with the rows.
        data::FetchRequest request = objectRequest;
        request.relationshipKeyPathsForPrefetching = {"event", "event.contact"};
        auto page = context_.executeFetchRequest(request);
        if (!page) {
            logCoreDataError(kBookLogName, page, "notifications");
            return false;
        }
        for (auto& object : *page) {
            auto view = std::dynamic_pointer_cast<EventView>(object);
            if (!view)
                continue;
            ScheduleRow& row = rows_.emplace_back();
            if (auto event = view->event()) {
                row.hasEvent = true;
                row.sortDate = view->sortDate();
                row.alertState = view->alertState().value_or(AlertStateUninitialized);
                row.switches = switches(*event);
            }
            objects_.push_back(std::move(view));
        }
        return true;
    }

    data::ManagedObjectContext& context_;
    std::shared_ptr<data::SqliteStore> store_; // null: rows read from objects
    const data::EntityDescription* rowEntity_ = nullptr;
    const data::EntityDescription* eventEntity_ = nullptr;
    std::vector<ScheduleRow> rows_;
    std::vector<std::int64_t> eventKeys_;             // read as values
    std::vector<std::shared_ptr<EventView>> objects_; // read from objects
};

// The day of the kMaxScheduledNotifications-th earliest notification so far
// (alerts and badge days), or nullopt while there are fewer.
std::optional<long> lastKeptDay(const std::vector<Pending>& pending, const std::map<long, long>& badgeDays) {
    if (pending.size() + badgeDays.size() < kMaxScheduledNotifications)
        return std::nullopt;
    std::vector<long> days;
    days.reserve(pending.size() + badgeDays.size());
    for (const Pending& p : pending)
        days.push_back(p.day);
    for (const auto& entry : badgeDays)
        days.push_back(entry.first);
    const auto nth = days.begin() + static_cast<std::ptrdiff_t>(kMaxScheduledNotifications - 1);
    std::nth_element(days.begin(), nth, days.end());
    return *nth;
}

std::vector<dev::LocalNotification> build(data::ManagedObjectContext& context, const AlertSettings& settings,
                                          const MorvainesDate& todayValue, fnd::Date now,
                                          const ShownRowCounts* shown) {
    std::vector<dev::LocalNotification> result;
    const MorvainesDate today = todayValue.trimTime();
    const int todayInt = today.integerValue();
    const long todayDay = civilDayNumber(today.year(), today.month(), today.day());

    std::map<long, long> badgeDays; // day number -> rows whose first alert window opens then

    // The current moment on the user's wall clock; alerts on today's day are
    // compared as absolute dates, so a clock change that day cannot misplace them.
    const MorvainesDate nowLocal = MorvainesDate::morvainesDataWithDateAndTime(now);
    const long nowDay = civilDayNumber(nowLocal.year(), nowLocal.month(), nowLocal.day());
    auto isAfterNow = [&](long day, int hour, int minute) {
        if (day != nowDay)
            return day > nowDay;
        return localMoment(day, hour, minute).timeIntervalSinceReferenceDate() >
               now.timeIntervalSinceReferenceDate();
    };

    // Shown rows from today on, a day at a time, each day's rows in the
    // list's order (see eventListSortDescriptorsByDay), so that
    // notifications firing together come as the list shows their rows, in
    // a kept home as in a fresh one; the key last, only among rows that
    // show the same, so the pages follow on one another.
    data::FetchRequest request(kEventViewEntity,
                               data::Predicate::parse("hidden == NO && sortDate >= %d", {todayInt}).value(),
                               eventListSortDescriptorsByDay(ZoveVize::sortLastNameFirst()));
    // A row's notifications and its badge day fall at most this many days
    // before its occurrence, so once the rows read reach that far past the
    // day of the last notification kept, no later row can change what is kept.
    const int maxLead = *std::max_element(settings.days.begin(), settings.days.end());

    // The rows read, as values or from objects (see ScheduleRows).
    ScheduleRows rows(context);
    std::vector<Pending> pending;
    EventAlertSwitches alertSwitches;
    std::int64_t pageSize = kFirstSchedulePage;
    // Once the last day kept is known: the sort date up to which rows are
    // still needed, read in one last fetch.
    std::optional<int> lastNeeded;
    for (bool more = true; more;) {
        request.fetchOffset = static_cast<std::int64_t>(rows.size());
        request.fetchLimit = lastNeeded ? 0 : pageSize;
        const std::size_t first = rows.size();
        if (!rows.read(request, alertSwitches))
            return result;
        more = !lastNeeded && static_cast<std::int64_t>(rows.size() - first) == pageSize;
        pageSize = std::min(pageSize * 2, kLargestSchedulePage);

        std::optional<long> lastOccurrence;
        for (std::size_t i = first; i < rows.size(); ++i) {
            const ScheduleRow& row = rows[i];
            if (!row.hasEvent || !row.sortDate)
                continue;
            const int sortDate = *row.sortDate;
            const long occurrence = civilDayNumber(sortDate / 10000, sortDate / 100 % 100, sortDate % 100);
            lastOccurrence = occurrence;
            const int state = row.alertState;
            const std::array<bool, 3>& a = row.switches;
            const bool snoozedUntilUpcoming = state == AlertStateSnoozedUntilUpcoming;
            const bool snoozedUntilDayOf = state == AlertStateSnoozedUntilDayOf;

            // The badge goes up on the day the first window still to come
            // opens: only the first alert that applies (snoozed windows left
            // out) counts, and only when its day is after today.
            for (int alert = 0; alert < 3; ++alert) {
                if (!a[alert] || (alert == 0 && (snoozedUntilUpcoming || snoozedUntilDayOf)) ||
                    (alert == 1 && snoozedUntilDayOf))
                    continue;
                const long day = occurrence - settings.days[alert];
                if (day > todayDay)
                    ++badgeDays[day];
                break;
            }

            if (state == AlertStateCleared)
                continue;
            for (int alert = 0; alert < 3; ++alert) {
                if (!a[alert] || (alert == 0 && snoozedUntilUpcoming) || (alert <= 1 && snoozedUntilDayOf))
                    continue;
                const long day = occurrence - settings.days[alert];
                if (!isAfterNow(day, settings.hour[alert], settings.minute[alert]))
                    continue;
                pending.push_back({day, settings.hour[alert] * 60 + settings.minute[alert], false,
                                   pending.size(), i, alert, 0});
            }
        }
        // The rows still unread occur on or after the last one read. Once
        // the last day kept is known, the rows up to that day and the lead
        // after it are all that is still needed (the rows read so far come
        // first among them, in the same order).
        if (more && lastOccurrence) {
            if (const auto lastKept = lastKeptDay(pending, badgeDays)) {
                if (*lastOccurrence - maxLead > *lastKept) {
                    more = false;
                } else {
                    lastNeeded = dateFromCivilDayNumber(*lastKept + maxLead).integerValue();
                    request.predicate =
                        data::Predicate::parse("hidden == NO && sortDate >= %d && sortDate <= %d",
                                               {todayInt, *lastNeeded})
                            .value();
                }
            }
        }
    }
    const long baseBadge = static_cast<long>(shown ? shown->due : alertedEventsCount(ListFilterAll, context));
    analytics::Tallyo::logEvent(kMetadataAnalyticsEvent, metadataParameters(context, shown));

    long total = baseBadge;
    for (const auto& [day, rowsOpening] : badgeDays) {
        total += rowsOpening;
        pending.push_back({day, 0, true, pending.size(), 0, 0, total});
    }

    // The earliest ones only; the rest are never rendered.
    const std::size_t kept = std::min(pending.size(), kMaxScheduledNotifications);
    std::partial_sort(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(kept), pending.end());
    pending.resize(kept);

    const std::string zone = fnd::currentTimeZoneName();
    result.reserve(kept + 1);
    long lastBadge = 0;
    for (const Pending& p : pending) {
        dev::LocalNotification n;
        n.timeZone = zone; // wall-clock time: it follows the user across zones
        if (p.badgeOnly) {
            n.fireDate = localMoment(p.day, 0, 0);
            n.applicationIconBadgeNumber = p.badge;
            lastBadge = p.badge;
        } else {
            const int alert = p.alert;
            n.fireDate = localMoment(p.day, settings.hour[alert], settings.minute[alert]);
            n.alertBody = rows.event(p.row)->notificationDisplayString(settings.days[alert]);
            n.soundName = kNotificationSoundName;
            n.applicationIconBadgeNumber = lastBadge;
        }
        result.push_back(std::move(n));
    }

    if (kept == kMaxScheduledNotifications) {
        dev::LocalNotification last;
        last.timeZone = zone;
        last.fireDate = localMoment(pending.back().day, 12, 0);
        last.alertBody = fnd::localizedString(kLastNotificationKey, kLastNotificationText);
        // In time order too: after what fires by noon of that day, before its
        // later alerts.
        const auto place =
            std::upper_bound(result.begin(), result.end(), last,
                             [](const auto& a, const auto& b) { return compareForMorvaines(a, b) < 0; });
        result.insert(place, std::move(last));
    }
    return result;
}

} // namespace

std::vector<dev::LocalNotification> buildNotificationSchedule(data::ManagedObjectContext& context,
                                                              const AlertSettings& settings,
                                                              const MorvainesDate& today, fnd::Date now,
                                                              const ShownRowCounts* rows) {
    // Held for the whole build, so no merge from another thread changes
    // rows under the walk.
    std::vector<dev::LocalNotification> result;
    context.performAndWait([&] { result = build(context, settings, today, now, rows); });
    return result;
}

int compareForMorvaines(const dev::LocalNotification& a, const dev::LocalNotification& b) {
    if (a.fireDate < b.fireDate)
        return -1;
    return b.fireDate < a.fireDate ? 1 : 0;
}

} // namespace morvaines
