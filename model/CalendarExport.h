#pragma once

#include "model/MorvainesDate.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace calstore {
class Calendar;
class Event;
class EventStore;
} // namespace calstore
namespace data {
class ManagedObjectContext;
}
namespace fnd {
class UserDefaults;
}

namespace morvaines {

class Event;

// User-defaults keys of the device-calendar export (written by the settings screens).
inline constexpr const char* kCalendarSyncKey = "CalendarSync";
inline constexpr const char* kCalendarSyncBirthdaysKey = "CalendarSyncBirthdays";
inline constexpr const char* kCalendarSyncKinlinkKey = "CalendarSyncKinlink";
inline constexpr const char* kCalendarSyncCalendarIDKey = "CalendarSyncCalendarID";
inline constexpr const char* kCalendarSyncCalendarNameKey = "CalendarSyncCalendarName";
inline constexpr const char* kCalendarSyncCalendarTypeKey = "CalendarSyncCalendarType";

// What ties a calendar copy to its event: the key event id + "-" + the
// occurrence index (0 last, 1 this, 2 next year), kept in the copy's own
// property, out of what a person reads (the notes stay empty).
inline constexpr const char* kCalendarCopyProperty = "X-MORVAINES-EVENT";
std::string calendarCopyKey(const std::string& eventID, int index);
// The event id when `key` is exactly of that form (a non-empty id on one
// line, "-" and 0, 1 or 2); none for anything else.
std::optional<std::string> eventIDFromCalendarCopyKey(std::string_view key);
// Earlier versions kept the key in the notes, after this prefix
// ("Morvaines+:<key>"); their copies are still known by it, and lose those
// notes when next written.
inline constexpr const char* kCalendarNotesPrefix = "Morvaines+:";
// The key a copy carries: its property's, else that of notes of the
// earlier form; none for any other event.
std::optional<std::string> calendarCopyKeyOf(const calstore::Event& copy);

// The file in which the export remembers the calendar events it made
// (Library/CalendarCopies.txt of the application's home).
std::filesystem::path defaultCalendarCopiesFile();

// What the export reads from the user defaults, and where it remembers its copies.
struct CalendarExportSettings {
    bool calendarSync = false; // the export is on
    bool birthdays = false;    // include birthdays of Contacts people
    bool kinlink = false;      // include birthdays of Kinlink friends
    std::optional<std::string> calendarID;
    std::optional<std::string> calendarName;
    std::optional<int> calendarType;
    // The identifiers of the events the export made, one a line (empty:
    // nowhere to remember them, so the export does nothing).
    std::filesystem::path copiesFile;

    // With the default copies file.
    static CalendarExportSettings fromUserDefaults(const fnd::UserDefaults& defaults);
    static CalendarExportSettings fromUserDefaults();
};

// Copies the visible events into one calendar of the device as all-day
// events for last, this and next year, and keeps those copies in step
// (updateCalendarInOperation:remove:). A copy is tied to its event by its
// key (calendarCopyKey); and only the events the export made count as
// copies: it remembers their identifiers (settings.copiesFile), so an event
// of someone else's with the same key, in a calendar shared with others, is
// never changed or removed. One instance serves one run on the
// thread that owns the context; the run happens inside the context's
// performAndWait, one run of the process at a time. Failures are logged;
// nothing is returned.
class CalendarExport {
public:
    // Whether the running operation was cancelled; checked before each
    // calendar event and each row. A cancelled run commits nothing.
    using CancellationCheck = std::function<bool()>;

    // `today` is the store's today (nowDate).
    CalendarExport(data::ManagedObjectContext& context, calstore::EventStore& store,
                   CalendarExportSettings settings,
                   MorvainesDate today = MorvainesDate::nowTrimmedAsMorvainesDate());

    // remove = false: the whole export; true: every copy of the search
    // window is removed. Nothing happens while the export is off or without
    // calendar access.
    void updateCalendarInOperation(const CancellationCheck& isCancelled, bool remove);

private:
    struct ExportRun;
    void run(bool remove);
    bool cancelled() const;
    std::shared_ptr<calstore::Calendar> exportCalendar();
    bool isSelected(Event& event) const;

    data::ManagedObjectContext& context_;
    calstore::EventStore& store_;
    CalendarExportSettings settings_;
    MorvainesDate today_;
    CancellationCheck isCancelled_;
};

} // namespace morvaines
