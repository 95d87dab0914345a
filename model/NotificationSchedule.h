#pragma once

#include "model/AlertStates.h"
#include "model/MorvainesDate.h"
#include "platform/device/LocalNotification.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace data {
class ManagedObjectContext;
}

namespace morvaines {

// The sound of alert notifications.
inline constexpr const char* kNotificationSoundName = "NotificationSound.aifc";
// The platform keeps at most 64 scheduled notifications: 63 alert and badge
// notifications, then one that asks the user to open the application.
inline constexpr std::size_t kMaxScheduledNotifications = 63;
inline constexpr const char* kLastNotificationKey = "NotificationAlert_LastNotification";
inline constexpr const char* kLastNotificationText =
    "There are no more alerts scheduled.  Please run Morvaines+ in order to be reminded about more events.";
// The analytics event that reports the size of the user's data.
inline constexpr const char* kMetadataAnalyticsEvent = "Metadata";

// List filters of the due count (and of the list screens).
enum ListFilter : int {
    ListFilterAll = 0,
    ListFilterBirthdays = 1,
    ListFilterAnniversaries = 2,
    ListFilterContactDates = 3,
    ListFilterHolidays = 4,
};

// The number of shown rows whose alert is due under a list filter (any
// other value counts all kinds), counted on `context`. A failed count is
// logged and gives 0, so the badge shows nothing rather than a wrong number.
// A count given a stop (for a badge no one will see: data::FetchRequest::stop)
// ends where it stands once it says so, and gives 0 unlogged.
std::int64_t alertedEventsCount(int listFilter, data::ManagedObjectContext& context,
                                const std::function<bool()>& stop = {});

// Counts of the shown rows (hidden == NO) that the schedule and the
// "Metadata" figures need, for a caller that has walked every row already
// (see readListSections): given, they are not counted in the store
// again.
struct ShownRowCounts {
    std::int64_t due = 0;      // alert due: the badge of the list filter "all"
    std::int64_t custom = 0;   // own events
    std::int64_t holidays = 0; // holidays
};

// The "Metadata" figures: shown contacts by source ("AB" Contacts, "KL"
// Kinlink, "MV" entered here) and shown own events ("CU") and holidays
// ("HO"), the last two from `rows` when given; a failed count is logged and
// gives 0.
fnd::Dictionary metadataParameters(data::ManagedObjectContext& context, const ShownRowCounts* rows = nullptr);

// The complete local-notification schedule from the rows of `context`:
// the alert notifications of every shown row from today on (fire dates at
// the alerts' times, in the user's time zone, strictly after `now`), the
// badge-only notifications at 00:00 of each day on which alert windows
// open (badge numbers counting up from the current due count), sorted by
// fire date and cut to the 63 earliest, and the final reminder at 12:00 of
// the 63rd one's day when the cut was reached, in its place by fire date
// (before that day's later alerts; at equal times after the others). Texts are rendered only for
// the notifications kept, and the rows are read in sort-date order only as
// far as one could still add a notification among those kept (or move a
// badge number). Also logs the "Metadata" analytics event.
//
// `rows`, when given, holds the counts of the context's shown rows (the
// current due count among them), which are then not counted again.
//
// A failed row fetch is logged and gives an empty schedule. The store
// object returns no schedule at all while it is not loaded.
std::vector<dev::LocalNotification>
buildNotificationSchedule(data::ManagedObjectContext& context, const AlertSettings& settings,
                          const MorvainesDate& today = MorvainesDate::nowTrimmedAsMorvainesDate(),
                          fnd::Date now = fnd::now(), const ShownRowCounts* rows = nullptr);

// Orders two notifications by fire date, earlier first (-1, 0, 1).
int compareForMorvaines(const dev::LocalNotification& a, const dev::LocalNotification& b);

} // namespace morvaines
