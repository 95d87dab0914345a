#pragma once

#include "platform/calendarstore/Calendar.h"
#include "platform/calendarstore/Event.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Result.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace calstore {

// Posted on fnd::NotificationCenter::defaultCenter() after a commit changed
// the calendar files, with the committing store as the object.
inline constexpr const char* kEventStoreChangedNotification = "EKEventStoreChangedNotification";

// Which events a query wants: those overlapping [startDate, endDate) in the
// given calendars (every calendar when no list is given).
struct Predicate {
    fnd::Date startDate;
    fnd::Date endDate;
    std::optional<std::vector<std::shared_ptr<Calendar>>> calendars;
};

// The device's Calendar: a folder of calendars in the layout the calendar
// tools of the Linux desktop share (khal reads it, vdirsyncer syncs it with
// a CalDAV server), each calendar a folder of its own:
//   <folder>/<calendar>/displayname   its title (one line; the folder's name without it)
//   <folder>/<calendar>/color         its colour, "#RRGGBB"
//   <folder>/<calendar>/<UID>.ics     one VCALENDAR per event, named by its UID
// A calendar's identifier is its folder's name. Files of other names in a
// calendar folder, and the other components and properties of an event's
// file (time zones, alarms, properties this store does not know), are kept
// as they were. The store's folder also holds ".default-calendar" (the
// identifier chosen with setDefaultCalendarForNewEvents) and ".lock".
//
// Reading follows the files: every query sees what was last committed by any
// store or program (files are re-read when they change). Changes are staged:
// saveEvent and removeEvent with commit = false only queue the change, and
// commit() applies the queued changes together; until then queries show the
// files as they are. A store dropped without commit, or reset(), commits
// nothing.
//
// A commit re-reads each file it changes under a lock on the folder, applies
// the queued changes to it (so changes made meanwhile by another store or
// program survive), writes every changed file to a temporary file first and
// then renames them into place. A file that can't be parsed is never written:
// its events are left out of the listings, the reason is in
// unreadableFiles(), and changes aimed at it fail. A calendar folder that is
// a symbolic link, or that the process may not write, is read but never
// written; so is an event file that is a link.
//
// One store belongs to one thread at a time.
class EventStore {
public:
    // Process-wide, as the device's privacy setting is. A new process starts
    // not determined.
    static AuthorizationStatus authorizationStatusForEntityType(EntityType type);
    static void setAuthorizationStatus(EntityType type, AuthorizationStatus status);
    // What the person answers when asked for access (granted by default).
    static void setAccessRequestAnswer(bool grant);
    // Where the process keeps the answers (a property list), so that a later
    // run starts with them: read at once; every change of the status is
    // written to it. Empty: kept in memory only (the default).
    static void setAuthorizationFile(std::filesystem::path file);
    // Asks for access when it was never decided (recording the answer);
    // otherwise answers with the current status. The completion runs on a
    // global queue thread, also when the store is gone by then.
    void
    requestAccessToEntityType(EntityType type,
                              std::function<void(bool granted, std::optional<fnd::Error> error)> completion);

    // The folder stores use when made without one: set by the program (and
    // tests); until then <app home>/Library/Calendars.
    static void setDefaultDirectory(std::filesystem::path directory);
    static std::filesystem::path defaultDirectory();

    EventStore();
    explicit EventStore(std::filesystem::path directory);
    ~EventStore();
    EventStore(const EventStore&) = delete;
    EventStore& operator=(const EventStore&) = delete;

    const std::filesystem::path& directory() const { return directory_; }
    // The source of every calendar of the store: its folder's path, titled
    // "Calendars" in the user's language (the table "System").
    Source source() const;

    // Without access every listing is empty and every change fails with
    // kErrorEventStoreNotAuthorized.
    std::vector<std::shared_ptr<Calendar>> calendarsForEntityType(EntityType type);
    std::shared_ptr<Calendar> calendarWithIdentifier(const std::string& identifier);
    // The chosen default (setDefaultCalendarForNewEvents) while it exists and
    // can be written; else the first writable one; empty when no calendar
    // can be written.
    std::shared_ptr<Calendar> defaultCalendarForNewEvents();
    fnd::Status setDefaultCalendarForNewEvents(const std::shared_ptr<Calendar>& calendar);

    // Adds a calendar (its folder) or changes its title and colour; removes
    // it: its folder with all its events.
    fnd::Status saveCalendar(const std::shared_ptr<Calendar>& calendar, bool commit);
    fnd::Status removeCalendar(const std::shared_ptr<Calendar>& calendar, bool commit);

    Predicate
    predicateForEventsWithStartDate(fnd::Date startDate, fnd::Date endDate,
                                    std::optional<std::vector<std::shared_ptr<Calendar>>> calendars);
    // The committed events overlapping the predicate's span, by start date
    // (then calendar, then file order). Recurring events appear once per
    // occurrence in the span.
    std::vector<std::shared_ptr<Event>> eventsMatchingPredicate(const Predicate& predicate);
    std::shared_ptr<Event> eventWithIdentifier(const std::string& identifier);

    // Checks the event (access, its store, calendar, dates, not recurring,
    // writable calendar) and stages it; with commit = true also commits
    // everything staged, as commit() does. The span makes no difference:
    // only non-recurring events can be changed.
    fnd::Status saveEvent(const std::shared_ptr<Event>& event, Span span, bool commit);
    fnd::Status removeEvent(const std::shared_ptr<Event>& event, Span span, bool commit);
    // Writes every staged change. When a file can't be read or written, no
    // file is changed and the changes stay staged (reset() drops them).
    // Files are replaced one rename after the other once all are written, so
    // only a failing rename (not seen on a local file system once the
    // temporary files exist) could leave part of a batch.
    fnd::Status commit();
    // Drop the staged changes (the two names of the platform's API).
    void reset();
    void rollback() { reset(); }
    bool hasChanges() const { return !staged_.empty(); }

    // The event files that could not be read at the last scan, one error
    // each (user info "NSFilePath" holds the path).
    std::vector<fnd::Error> unreadableFiles();

    std::uint64_t storeId() const { return storeId_; }
    // A new random identifier (UUID form).
    static std::string makeIdentifier();

private:
    struct File;
    struct Folder;
    struct Change;
    struct Occurrence;

    fnd::Status authorized() const;
    // Access granted and a calendar given.
    fnd::Status checkCalendar(const std::shared_ptr<Calendar>& calendar) const;
    // Stages saving (or removing) the calendar.
    fnd::Status stageCalendar(const std::shared_ptr<Calendar>& calendar, bool removal, bool commit);
    void scan();
    Folder* folderForCalendar(const std::string& identifier);
    std::shared_ptr<Calendar> calendarObject(const Folder& folder);
    std::shared_ptr<Event> eventObject(const Folder& folder, const File& file, std::size_t index,
                                       const Occurrence& occurrence);
    fnd::Status checkEvent(const Event& event, bool forRemoval);
    fnd::Status stage(Change change, bool commit);
    // The steps of commit().
    struct CommitRun;
    fnd::Status stageEventChange(CommitRun& run, std::size_t change);
    void describeCommitted(const CommitRun& run);
    std::optional<std::string> readDefaultIdentifier();

    std::uint64_t storeId_;
    std::filesystem::path directory_;
    std::vector<Folder> folders_; // sorted by name
    std::map<std::string, std::shared_ptr<Calendar>> calendars_;
    std::vector<Change> staged_;
};

} // namespace calstore
