#include "model/CalendarExport.h"

#include "model/AlertStates.h"
#include "model/Contact.h"
#include "model/Event.h"
#include "model/EventView.h"
#include "model/ModelTypes.h"
#include "model/TextHelpers.h"
#include "platform/calendarstore/EventStore.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/data/Predicate.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

namespace morvaines {

namespace {

constexpr const char* kExportSelector = "updateCalendarInOperation:remove:";

void logError(const fnd::Error& error) {
    logCoreDataError(kBookLogName, &error, kExportSelector);
}

// One run of the export at a time in the process (the update queue's, and
// the removal on the main thread): each reads and writes the copies file.
std::mutex& runMutex() {
    static std::mutex mutex;
    return mutex;
}

// The identifiers of the events the export made.
class CopiesFile {
public:
    explicit CopiesFile(std::filesystem::path path) : path_(std::move(path)) {}

    // False when the file is there but can't be read (nothing is known then).
    bool load() {
        if (!fnd::FileManager::exists(path_))
            return true;
        auto bytes = fnd::FileManager::readFile(path_);
        if (!bytes) {
            logError(bytes.error());
            return false;
        }
        std::string line;
        for (std::uint8_t byte : *bytes) {
            if (byte == '\n') {
                if (!line.empty())
                    ids_.insert(line);
                line.clear();
            } else {
                line += static_cast<char>(byte);
            }
        }
        if (!line.empty())
            ids_.insert(line);
        return true;
    }
    bool contains(const std::string& id) const { return ids_.count(id) != 0; }
    // Ids of more than one line are never kept (none of the store's are).
    void add(const std::string& id) {
        if (!id.empty() && id.find_first_of("\r\n") == std::string::npos)
            ids_.insert(id);
    }
    void remove(const std::string& id) { ids_.erase(id); }
    bool save() const {
        std::string text;
        for (const std::string& id : ids_)
            text += id + "\n";
        if (auto written = fnd::FileManager::atomicWrite(path_, text); !written) {
            logError(written.error());
            return false;
        }
        return true;
    }

private:
    std::filesystem::path path_;
    std::set<std::string> ids_;
};

} // namespace

std::filesystem::path defaultCalendarCopiesFile() {
    return fnd::AppHome::isSet() ? fnd::AppHome::library() / "CalendarCopies.txt" : std::filesystem::path();
}

std::string calendarCopyKey(const std::string& eventID, int index) {
    return eventID + "-" + std::to_string(index);
}

std::optional<std::string> eventIDFromCalendarCopyKey(std::string_view key) {
    if (key.size() < 3)
        return std::nullopt;
    const char index = key.back();
    if (key[key.size() - 2] != '-' || index < '0' || index > '2')
        return std::nullopt;
    std::string_view id = key.substr(0, key.size() - 2);
    if (id.find_first_of("\r\n") != std::string_view::npos)
        return std::nullopt;
    return std::string(id);
}

namespace {

// The key in notes of the earlier form; none for any other notes, such as
// notes that only mention the prefix.
std::optional<std::string> keyOfEarlierNotes(std::string_view notes) {
    const std::string_view prefix = kCalendarNotesPrefix;
    if (notes.substr(0, prefix.size()) != prefix || !eventIDFromCalendarCopyKey(notes.substr(prefix.size())))
        return std::nullopt;
    return std::string(notes.substr(prefix.size()));
}

} // namespace

std::optional<std::string> calendarCopyKeyOf(const calstore::Event& copy) {
    if (auto key = copy.extendedProperty(kCalendarCopyProperty))
        return eventIDFromCalendarCopyKey(*key) ? key : std::nullopt;
    return keyOfEarlierNotes(copy.notes());
}

CalendarExportSettings CalendarExportSettings::fromUserDefaults(const fnd::UserDefaults& defaults) {
    CalendarExportSettings s;
    s.calendarSync = defaults.boolForKey(kCalendarSyncKey);
    s.birthdays = defaults.boolForKey(kCalendarSyncBirthdaysKey);
    s.kinlink = defaults.boolForKey(kCalendarSyncKinlinkKey);
    s.calendarID = defaults.stringForKey(kCalendarSyncCalendarIDKey);
    s.calendarName = defaults.stringForKey(kCalendarSyncCalendarNameKey);
    if (!defaults.object(kCalendarSyncCalendarTypeKey).isNull())
        s.calendarType = static_cast<int>(defaults.integerForKey(kCalendarSyncCalendarTypeKey));
    s.copiesFile = defaultCalendarCopiesFile();
    return s;
}

CalendarExportSettings CalendarExportSettings::fromUserDefaults() {
    return fromUserDefaults(fnd::UserDefaults::standard());
}

CalendarExport::CalendarExport(data::ManagedObjectContext& context, calstore::EventStore& store,
                               CalendarExportSettings settings, MorvainesDate today)
    : context_(context), store_(store), settings_(std::move(settings)), today_(today.trimTime()) {}

bool CalendarExport::cancelled() const {
    return isCancelled_ && isCancelled_();
}

bool CalendarExport::isSelected(Event& event) const {
    auto row = event.view();
    const int type = row ? row->eventType().value_or(EventTypeBirthday) : EventTypeBirthday;
    const int source = event.source();
    if (type == EventTypeBirthday && source == ContactSourceAddressBook && !settings_.birthdays)
        return false;
    if (type == EventTypeBirthday && source == ContactSourceKinlink && !settings_.kinlink)
        return false;
    return true;
}

std::shared_ptr<calstore::Calendar> CalendarExport::exportCalendar() {
    if (settings_.calendarID) {
        auto calendar = store_.calendarWithIdentifier(*settings_.calendarID);
        if (calendar && calendar->allowsContentModifications())
            return calendar;
    }
    if (settings_.calendarName && settings_.calendarType) {
        for (const auto& calendar : store_.calendarsForEntityType(calstore::EntityType::Event))
            if (calendar->title() == *settings_.calendarName &&
                static_cast<int>(calendar->type()) == *settings_.calendarType &&
                calendar->allowsContentModifications())
                return calendar;
    }
    return store_.defaultCalendarForNewEvents();
}

void CalendarExport::updateCalendarInOperation(const CancellationCheck& isCancelled, bool remove) {
    isCancelled_ = isCancelled;
    if (!settings_.calendarSync)
        return;
    if (calstore::EventStore::authorizationStatusForEntityType(calstore::EntityType::Event) !=
        calstore::AuthorizationStatus::Authorized)
        return;
    if (settings_.copiesFile.empty()) {
        fnd::log(fnd::LogLevel::Error, "The calendar copy has nowhere to remember its events: nothing done");
        return;
    }
    std::lock_guard lock(runMutex());
    context_.performAndWait([&] { run(remove); });
}

// One run of the export, in its steps: the copies of the search window
// indexed, the copies no longer wanted removed, the copies of the selected
// events written, and the batch committed. A step that finds the run
// cancelled stops it, and nothing is committed.
struct CalendarExport::ExportRun {
    ExportRun(CalendarExport& exporter, const std::filesystem::path& copiesFile)
        : owner(exporter), store(exporter.store_), made(copiesFile) {}

    bool indexCopies();
    bool ours(const calstore::Event& event) const;
    void removeCopy(const std::shared_ptr<calstore::Event>& event);
    void stop();
    void commit();
    void removeEveryCopy();
    bool readRows();
    void readEventsOfCopies();
    bool removeCopiesNoLongerWanted();
    bool writeCopies(const std::shared_ptr<calstore::Calendar>& calendar);
    void writeCopy(std::shared_ptr<calstore::Event> copy, Event& event, const std::string& key,
                   const MorvainesDate& date, const std::shared_ptr<calstore::Calendar>& calendar);

    CalendarExport& owner;
    calstore::EventStore& store;
    CopiesFile made;
    // The copies of the search window, and by their keys (the first of
    // each) with the later ones as duplicates.
    std::vector<std::shared_ptr<calstore::Event>> existing;
    std::unordered_map<std::string, std::shared_ptr<calstore::Event>> index;
    std::vector<std::shared_ptr<calstore::Event>> duplicates;
    // The copies removed and made by this run: the new ones are
    // remembered before the commit (an id kept of an event never written
    // does no harm), the removed ones forgotten after it.
    std::vector<std::string> removedIDs;
    std::vector<std::string> madeIDs;
    // The rows shown, and the events the copies are of (by id; none read
    // when eventsRead is false, and then every copy is left alone).
    std::vector<std::shared_ptr<EventView>> rows;
    std::unordered_map<std::string, std::shared_ptr<Event>> eventsByID;
    bool eventsRead = true;
};

void CalendarExport::run(bool remove) {
    ExportRun run(*this, settings_.copiesFile);
    if (!run.made.load() || !run.indexCopies())
        return;
    if (remove)
        return run.removeEveryCopy();
    if (!run.readRows())
        return;
    for (const auto& event : run.duplicates)
        run.removeCopy(event);
    run.readEventsOfCopies();
    if (!run.removeCopiesNoLongerWanted())
        return;
    auto calendar = exportCalendar();
    if (!calendar) {
        logError(fnd::Error(calstore::kErrorDomain, calstore::kErrorNoCalendar,
                            std::string("No calendar can take the events.")));
        return run.commit();
    }
    if (run.writeCopies(calendar))
        run.commit();
}

// The copies of the search window, by their keys. False when the run was
// cancelled meanwhile.
bool CalendarExport::ExportRun::indexCopies() {
    const fnd::Date windowStart = owner.today_.dateWithMonthsBefore(3).dateOnly();
    const fnd::Date windowEnd = owner.today_.dateWithMonthsBefore(-28).dateOnly();
    existing = store.eventsMatchingPredicate(
        store.predicateForEventsWithStartDate(windowStart, windowEnd, std::nullopt));
    for (const auto& event : existing) {
        if (!ours(*event))
            continue;
        if (!index.emplace(*calendarCopyKeyOf(*event), event).second)
            duplicates.push_back(event);
    }
    return !owner.cancelled();
}

// Only the events this export made count: those it remembers.
bool CalendarExport::ExportRun::ours(const calstore::Event& event) const {
    return made.contains(event.eventIdentifier()) && calendarCopyKeyOf(event);
}

void CalendarExport::ExportRun::removeCopy(const std::shared_ptr<calstore::Event>& event) {
    if (auto removed = store.removeEvent(event, calstore::Span::ThisEvent, false); !removed)
        logError(removed.error());
    else
        removedIDs.push_back(event->eventIdentifier());
}

void CalendarExport::ExportRun::stop() {
    store.reset();
}

void CalendarExport::ExportRun::commit() {
    for (const std::string& id : madeIDs)
        made.add(id);
    if (!madeIDs.empty() && !made.save())
        return stop(); // never a copy that would not be known as one
    if (auto committed = store.commit(); !committed) {
        logError(committed.error());
        store.reset();
        return;
    }
    for (const std::string& id : removedIDs)
        made.remove(id);
    if (!removedIDs.empty())
        fnd::ignoreResult(made.save(), "logged; an id kept of a removed event does no harm");
}

void CalendarExport::ExportRun::removeEveryCopy() {
    for (const auto& event : existing) {
        if (owner.cancelled())
            return stop();
        if (ours(*event))
            removeCopy(event);
    }
    commit();
}

// The rows shown. False (logged) when they can't be read.
bool CalendarExport::ExportRun::readRows() {
    data::FetchRequest request(kEventViewEntity, data::Predicate::parse("hidden == NO").value());
    request.relationshipKeyPathsForPrefetching = {"event"};
    auto results = owner.context_.executeFetchRequest(request);
    if (!results) {
        logError(results.error());
        return false;
    }
    for (auto& object : *results)
        if (auto row = std::dynamic_pointer_cast<EventView>(object))
            rows.push_back(std::move(row));
    return true;
}

// The events of the copies, read with one fetch; for each id the last
// one counts.
void CalendarExport::ExportRun::readEventsOfCopies() {
    fnd::Array ids;
    for (const auto& [key, copy] : index)
        ids.push_back(fnd::Value(*eventIDFromCalendarCopyKey(key)));
    if (ids.empty())
        return;
    auto predicate = data::Predicate::parse("eventID IN %@", {fnd::Value(std::move(ids))}).value();
    auto found = owner.context_.executeFetchRequest(data::FetchRequest(kEventEntity, predicate));
    if (!found) {
        logError(found.error());
        eventsRead = false; // every copy is left alone
    }
    for (auto& object : found.valueOr({}))
        if (auto event = std::dynamic_pointer_cast<Event>(object))
            if (auto id = event->eventID())
                eventsByID[*id] = event;
}

// Copies whose event is gone, hidden or no longer selected are removed.
// False when the run was cancelled (and stopped).
bool CalendarExport::ExportRun::removeCopiesNoLongerWanted() {
    for (const auto& copy : existing) {
        if (owner.cancelled()) {
            stop();
            return false;
        }
        const std::optional<std::string> key = calendarCopyKeyOf(*copy);
        // Duplicates went already; others' events are not looked at.
        if (!key || !eventsRead || !ours(*copy) || index.at(*key) != copy)
            continue;
        const std::optional<std::string> eventID = eventIDFromCalendarCopyKey(*key);
        auto it = eventsByID.find(*eventID);
        auto event = it == eventsByID.end() ? nullptr : it->second;
        bool drop = !event;
        if (event) {
            auto contact = event->contact();
            auto row = event->view();
            drop = (contact && (contact->missing().value_or(false) || contact->hidden().value_or(false))) ||
                   !row || row->hidden().value_or(false) || !owner.isSelected(*event);
        }
        if (drop)
            removeCopy(copy);
    }
    return true;
}

// A copy of each selected row's event for last year, this year and the
// next (once for an event that does not repeat), kept from a week ago to
// the end of next year. False when the run was cancelled (and stopped).
bool CalendarExport::ExportRun::writeCopies(const std::shared_ptr<calstore::Calendar>& calendar) {
    AlertStates states(owner.context_, AlertSettings{}, owner.today_);
    const int currentYear = static_cast<int>(owner.today_.year());
    const MorvainesDate keepFrom = owner.today_.dateWithDaysBefore(7);
    const MorvainesDate keepTo(static_cast<std::uint32_t>(currentYear + 1), 12, 31);
    for (const auto& row : rows) {
        if (owner.cancelled()) {
            stop();
            return false;
        }
        auto event = row->event();
        if (!event || !owner.isSelected(*event))
            continue;
        std::optional<std::string> eventID = event->eventID();
        // An id that its key could not give back (empty, several
        // lines) would add a new copy on every run.
        if (!eventID || eventIDFromCalendarCopyKey(calendarCopyKey(*eventID, 0)) != eventID)
            continue;
        const bool once = row->eventType() == EventTypeCustom && event->repeat().value_or(0) == 0;
        for (int i = 0; i < 3; ++i) {
            if (i > 0 && once)
                break;
            std::optional<MorvainesDate> date = states.dateForEvent(*event, currentYear - 1 + i);
            if (!date)
                continue;
            const std::string key = calendarCopyKey(*eventID, i);
            auto it = index.find(key);
            std::shared_ptr<calstore::Event> copy = it == index.end() ? nullptr : it->second;
            if (date->compare(keepTo) > 0 || date->compare(keepFrom) < 0) {
                if (copy)
                    removeCopy(copy);
                continue;
            }
            writeCopy(std::move(copy), *event, key, *date, calendar);
        }
    }
    return true;
}

// The copy of the event on `date` (a new one when there is none), with its
// `key`, saved when it differs from what it should be. The notes are the
// person's: only those an earlier version wrote (the key) are cleared.
void CalendarExport::ExportRun::writeCopy(std::shared_ptr<calstore::Event> copy, Event& event,
                                          const std::string& key, const MorvainesDate& date,
                                          const std::shared_ptr<calstore::Calendar>& calendar) {
    const std::string title = event.calendarSyncDisplayStringForDate(date);
    const fnd::Date day = date.date();
    bool changed = false;
    if (!copy) {
        copy = calstore::Event::eventWithEventStore(store);
        copy->setAllDay(true);
        copy->setAvailability(calstore::Availability::Free);
        changed = true;
    }
    if (!copy->calendar() || copy->calendar()->calendarIdentifier() != calendar->calendarIdentifier()) {
        copy->setCalendar(calendar);
        changed = true;
    }
    if (copy->title() != title) {
        copy->setTitle(title);
        changed = true;
    }
    if (copy->startDate() != day) {
        copy->setStartDate(day);
        copy->setEndDate(day);
        changed = true;
    }
    if (copy->extendedProperty(kCalendarCopyProperty) != key) {
        copy->setExtendedProperty(kCalendarCopyProperty, key);
        changed = true;
    }
    if (keyOfEarlierNotes(copy->notes())) {
        copy->setNotes("");
        changed = true;
    }
    if (!changed)
        return;
    const bool isNew = copy->isNew();
    if (auto saved = store.saveEvent(copy, calstore::Span::ThisEvent, false); !saved)
        logError(saved.error());
    else if (isNew)
        madeIDs.push_back(copy->eventIdentifier());
}

} // namespace morvaines
