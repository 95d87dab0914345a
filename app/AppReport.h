#pragma once

#include "app/AppOptions.h"
#include "app/AppStartup.h"

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace data {
class ManagedObjectContext;
}
namespace morvaines {
struct ShownRowCounts;
}

namespace app {

// One row of the event list as the list screen shows it.
struct ListRow {
    std::string id;          // the event's stable identifier (its object URI)
    std::string name;
    int eventType = 0;
    std::string details;     // the detail line
    std::string dateText;    // the next occurrence as the row shows it
    int date = 0;            // the event's own date, YYYYMMDD (year 1604: none)
    int sortDate = 0;        // next occurrence, YYYYMMDD
    int daysLeft = 0;
    std::optional<int> age;  // age or anniversary number, when the date has a year and it is 1 or more

    bool operator==(const ListRow&) const = default;
};

struct ListSection {
    int section = 0; // -1: alerts, else YYYYMM01
    std::string title;
    std::vector<ListRow> rows;

    bool operator==(const ListSection&) const = default;
};

struct ScheduledNotification {
    std::string fireDate; // "YYYY-MM-DD HH:MM" in the user's zone
    std::string text;     // empty for a badge-only notification
    long badge = 0;
};

// What a person would see after the start.
struct AppReport {
    std::string today; // YYYY-MM-DD
    std::string timeZone;
    std::vector<ListSection> sections;
    long long badge = 0;
    std::vector<ScheduledNotification> notifications;
    StartupInfo startup;
};

// The rows the list reads at a time (see readListSections).
inline constexpr std::size_t kListBatchRows = 4096;

// The shown rows of the list by section, as the list screen orders them:
// by section, sort date, first and last name in the user's language with
// case ignored, canonical name, then key. Called inside `context`. When
// `context` holds no unsaved changes, the rows are what its store holds:
// they are read from there as values, without an object made, in key
// order, `batchRows` at a time, so the memory held stays bounded however
// long the list is (a thread of its own reads each batch while the rows of
// the one before are made); then put in order. With unsaved changes, or for a
// `batchRows` of 0, they are read from objects on `context` at once.
// `counts`, when given, gets the counts of the shown rows that the badge
// and the notification schedule need, as the rows go by.
std::vector<ListSection> readListSections(data::ManagedObjectContext& context,
                                          std::size_t batchRows = kListBatchRows,
                                          morvaines::ShownRowCounts* counts = nullptr);

// Reads the list, badge and schedule from the started book's main context.
AppReport collectReport(const StartupInfo& startup);
void writeText(const AppReport& report, std::ostream& out);
void writeJson(const AppReport& report, std::ostream& out);

} // namespace app
