#pragma once

#include "app/AppOptions.h"
#include "app/AppStartup.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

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
};

struct ListSection {
    int section = 0; // -1: alerts, else YYYYMM01
    std::string title;
    std::vector<ListRow> rows;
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

// Reads the list, badge and schedule from the started book's main context.
AppReport collectReport(const StartupInfo& startup);
void writeText(const AppReport& report, std::ostream& out);
void writeJson(const AppReport& report, std::ostream& out);

} // namespace app
