#include "app/AppStartup.h"

#include "analytics/Tallyo.h"
#include "app/ProgressReporter.h"
#include "composition/ApplicationEnd.h"
#include "composition/TallyoAnalyticsClient.h"
#include "crashreport/Source/KRCrashReport.h"
#include "crashreport/Source/KRCrashReporter.h"
#include "model/AlertStates.h"
#include "model/ContactsMap.h"
#include "model/Event.h"
#include "model/Holiday.h"
#include "model/HolidayChoice.h"
#include "model/HolidayGroup.h"
#include "model/ModelTypes.h"
#include "model/MovedAddressBooks.h"
#include "model/Settings.h"
#include "model/TextHelpers.h"
#include "model/UpdatePipeline.h"
#include "model/ZoveVize.h"
#include "platform/calendarstore/EventStore.h"
#include "platform/contacts/CardFile.h"
#include "platform/contacts/ContactsDatabase.h"
#include "platform/contacts/DesktopAddressBooks.h"
#include "platform/contacts/SourceScanner.h"
#include "platform/data/FetchRequest.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/data/Model.h"
#include "platform/data/PersistentStoreCoordinator.h"
#include "platform/data/Predicate.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/ErrorText.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Progress.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ScopedObservation.h"
#include "platform/foundation/TerminationSignals.h"
#include "platform/foundation/TimeZone.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <sys/file.h>
#include <unistd.h>
#include <unordered_set>

namespace fs = std::filesystem;
using namespace morvaines;

namespace app {

namespace {

// Years the program accepts for --today: the stores keep dates as YYYYMMDD
// and treat year 1604 as "no year", so a two-digit year would be read as a
// date two thousand years ago and damage the home for later runs.
constexpr int kFirstTodayYear = 1900;
constexpr int kLastTodayYear = 2200;

// The instant of a wall-clock time in `zone`. A time that occurs twice (the
// night the clocks go back) is its first occurrence; one that does not occur
// (the hour skipped when they go forward) becomes the first valid time after
// it, the moment the clocks jumped.
fnd::Date instantOfWallTime(double wallSeconds, const fnd::TimeZone& zone) {
    const fnd::Date wall = fnd::Date::fromUnixTime(wallSeconds);
    std::optional<fnd::Date> first;
    for (const double probe : {-86400.0, 86400.0}) {
        const int offset = zone.secondsFromGMT(wall.addingTimeInterval(probe));
        const fnd::Date candidate = wall.addingTimeInterval(-offset);
        if (zone.secondsFromGMT(candidate) == offset &&
            (!first || candidate.timeIntervalSinceReferenceDate() < first->timeIntervalSinceReferenceDate()))
            first = candidate;
    }
    if (first)
        return *first;
    const int before = zone.secondsFromGMT(wall.addingTimeInterval(-86400.0));
    return zone.nextDaylightSavingTimeTransition(wall.addingTimeInterval(-before - 86400.0))
        .value_or(wall.addingTimeInterval(-before));
}

// --today: "YYYY-MM-DD" or "YYYY-MM-DD HH:MM" (or with a "T"), a real day of
// a year from 1900 to 2200.
fnd::Result<fnd::Date> parseToday(const std::string& text, const fnd::TimeZone& zone) {
    auto refuse = [&text](const std::string& why) {
        return fnd::Error(kProgramErrorDomain, kProgramErrorBadEnvironment,
                          "--today must be YYYY-MM-DD or \"YYYY-MM-DD HH:MM\"" + why + ", not '" + text +
                              "'");
    };
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    char separator = ' ';
    int consumed = 0;
    const bool dateOnly = text.size() == 10 &&
                          std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &year, &month, &day, &consumed) == 3 &&
                          consumed == 10;
    const bool withTime = !dateOnly && text.size() == 16 &&
                          std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d%n", &year, &month, &day, &separator,
                                      &hour, &minute, &consumed) == 6 &&
                          consumed == 16 && (separator == ' ' || separator == 'T' || separator == 't');
    for (std::size_t i : {4u, 7u})
        if ((dateOnly || withTime) && text[i] != '-')
            return refuse("");
    if (!dateOnly && !withTime)
        return refuse("");
    if (year < kFirstTodayYear || year > kLastTodayYear)
        return refuse(" with a year from " + std::to_string(kFirstTodayYear) + " to " +
                      std::to_string(kLastTodayYear));
    const long days = fnd::daysFromCivil(year, month, day);
    const auto [y, m, d] = fnd::civilFromDays(days);
    if (month < 1 || month > 12 || y != year || m != month || d != day || hour > 23 || minute > 59)
        return refuse(" naming a real day and time");
    return instantOfWallTime(days * 86400.0 + hour * 3600.0 + minute * 60.0, zone);
}

// Every source of the device's Contacts, selected for the sync (there is no
// source picker here: the vCard folder is what the user chose).
fnd::Value allSources(const std::vector<contacts::Source>& sources) {
    fnd::Array entries;
    for (const auto& source : sources) {
        if (!(source.type & contacts::kSourceTypeSearchableMask))
            entries.push_back(addressBookGroupEntry(source));
    }
    return fnd::Value(entries);
}

fnd::Error startFailure(std::string message) {
    return fnd::Error(kProgramErrorDomain, kProgramErrorStartFailed, std::move(message));
}

// A file or folder as the program's lines name it (from "~" in the home
// folder).
fnd::Value shown(const fs::path& path) {
    return fnd::Value(fnd::FileManager::displayPath(path));
}

fnd::Error homeNotLocked(const fs::path& home, int error) {
    return startFailure(fnd::formatLocalized("Program_HomeNotLocked", "cannot lock the home %@: %@",
                                             fnd::kDefaultStringsTable,
                                             messageArguments({shown(home), std::strerror(error)})));
}

// The marker of a home folder the application laid out, and the file whose
// lock a run holds while it uses the home.
constexpr const char* kHomeMarker = ".morvaines-home";
constexpr const char* kHomeLock = ".morvaines-lock";

// The home folder is the application's own: missing or empty (it is laid
// out, marked), or laid out by the application before (marked; or, from
// before the marker, holding only the folders and files it makes, such as
// its lock and what a run killed while writing its marker left). A folder
// holding anything else is someone else's: it is refused, and nothing in it
// changes.
fnd::Status checkHome(const fs::path& home) {
    std::error_code ec;
    if (!fs::exists(home, ec))
        return {};
    if (!fs::is_directory(home, ec))
        return startFailure(fnd::formatLocalized("Program_HomeNotFolder",
                                                 "the home folder %@ is not a folder",
                                                 fnd::kDefaultStringsTable, messageArguments({shown(home)})));
    if (fs::exists(home / kHomeMarker, ec))
        return {};
    static const char* const ours[] = {"Documents", "Library", "tmp", "Contacts", kHomeLock};
    for (fs::directory_iterator it(home, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (std::none_of(std::begin(ours), std::end(ours), [&](const char* o) { return name == o; }) &&
            !fnd::FileManager::isTemporaryFileName(name))
            return startFailure(fnd::formatLocalized(
                "Program_HomeOfOthers",
                "the home folder %@ holds files the application did not create (such as '%@'); give a new or "
                "empty folder, or the home of an earlier run",
                fnd::kDefaultStringsTable, messageArguments({shown(home), name})));
    }
    if (ec)
        return startFailure(fnd::formatLocalized("Program_HomeNotRead", "cannot read the home folder %@: %@",
                                                 fnd::kDefaultStringsTable,
                                                 messageArguments({shown(home), ec.message()})));
    return {};
}

// Whether this start has said already that it waits for an earlier run.
std::atomic<bool> gWaitForEarlierRunSaid{false};

// Takes the home's lock, held until the process ends, so that one run at a
// time uses a home: a later start waits (saying so once, unless it said
// already that it waits for that run) for the run that holds it, then runs
// as a later run. Taken before anything is laid out;
// the home folder itself is made (empty) when missing, to hold the lock.
fnd::Status lockHome(const fs::path& home) {
    static std::mutex mutex;
    static std::set<fs::path> held; // the homes this process holds
    const fs::path key = fs::absolute(home).lexically_normal();
    std::lock_guard lock(mutex);
    if (held.count(key))
        return {};
    if (fnd::Status made = fnd::FileManager::createDirectory(key); !made)
        return startFailure(fnd::formatLocalized(
            "Program_HomeNotMade", "cannot make the home folder %@: %@", fnd::kDefaultStringsTable,
            messageArguments({shown(home), fnd::errorText(made.error())})));
    const fs::path file = key / kHomeLock;
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return startFailure(fnd::formatLocalized(
            "Program_HomeLockNotOpened", "cannot open the home's lock %@: %@", fnd::kDefaultStringsTable,
            messageArguments({shown(file), std::strerror(errno)})));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) {
            const int error = errno;
            ::close(fd);
            return homeNotLocked(home, error);
        }
        if (!gWaitForEarlierRunSaid)
            printMessage(fnd::formatLocalized("Program_HomeInUse",
                                              "another run of the application uses %@; waiting for it to end",
                                              fnd::kDefaultStringsTable, messageArguments({shown(home)})));
        while (::flock(fd, LOCK_EX) != 0)
            if (errno != EINTR) {
                const int error = errno;
                ::close(fd);
                return homeNotLocked(home, error);
            }
    }
    held.insert(key); // the descriptor stays open, and the lock held, until the process ends
    return {};
}

fnd::Status markHome(const fs::path& home) {
    if (fnd::FileManager::exists(home / kHomeMarker))
        return {};
    if (fnd::Status written = fnd::FileManager::atomicWrite(
            home / kHomeMarker,
            std::string_view("The home folder of Morvaines+ (its stores, settings and logs).\n"));
        !written)
        return startFailure(fnd::formatLocalized("Program_HomeNotMarked", "cannot mark the home folder: %@",
                                                 fnd::kDefaultStringsTable,
                                                 messageArguments({fnd::errorText(written.error())})));
    return {};
}

// Where the desktop's contact tools were asked for address books: every
// place looked in for their configurations, and the folders they name,
// each with what was found.
std::vector<std::string> placesLookedIn(const contacts::DesktopToolConfigurations& tools) {
    std::vector<std::string> places;
    const auto named = contacts::namedDesktopAddressBooks(tools);
    const std::vector<contacts::ToolConfigurationPlace> looked = tools.placesLookedIn();
    for (std::size_t i = 0; i < looked.size(); ++i) {
        const std::string& tool = looked[i].tool;
        const fs::path& configuration = looked[i].path;
        std::error_code ec;
        const bool names =
            std::any_of(named.begin(), named.end(), [&](const auto& b) { return b.tool == tool; });
        // What was found there, in the language of the texts.
        const auto [key, english] =
            !fs::exists(configuration, ec)
                ? std::pair("Listing_LookedIn_NoConfiguration", "(no %@ configuration there)")
            : names ? std::pair("Listing_LookedIn_Configuration", "(%@'s configuration)")
                    : std::pair("Listing_LookedIn_ConfigurationWithoutBooks",
                                "(%@'s configuration, naming no address book)");
        places.push_back(configuration.string() + " " +
                         fnd::formatLocalized(key, english, fnd::kDefaultStringsTable, {tool}));
        // The folders a tool's configuration names follow its last place.
        if (i + 1 < looked.size() && looked[i + 1].tool == tool)
            continue;
        for (const auto& book : named) {
            fs::path folder = book.path.lexically_normal();
            if (!folder.has_filename())
                folder = folder.parent_path();
            if (book.tool == tool)
                places.push_back(folder.string() + " " +
                                 fnd::formatLocalized("Listing_LookedIn_BookNotThere", "(%@'s %@, not there)",
                                                      fnd::kDefaultStringsTable, {tool, book.name}));
        }
    }
    return places;
}

// What the start reads of the device's Contacts: the address books, their
// sources and people.
void noteAddressBooksRead(const contacts::ContactsDatabase& database, StartupInfo& info) {
    info.addressBooks.clear();
    for (const contacts::AddressBookLocation& location : database.addressBooks())
        info.addressBooks.push_back(location.path);
    // Counted without making the people when the cards are as last read.
    info.contactSources = static_cast<int>(database.sources().size());
    info.contactPeople = static_cast<int>(database.peopleCount());
}

// The address books to read: those of the command line (remembered in the
// settings for the starts without, once they could be read), else those
// chosen before, else those the desktop's contact tools name. The shipped
// sample is read, never written. An address book chosen before that is gone
// is left out here; once the book is loaded, what became of it is found and
// said (followChosenAddressBooks).
fnd::Status openDeviceContacts(const AppOptions& options, StartupInfo& info) {
    contacts::ContactsConfiguration configuration;
    auto add = [&](const fs::path& path) {
        const bool sample = path == kSampleContacts;
        // The sample is known by its name wherever the program is installed.
        configuration.addressBooks.push_back(
            {sample ? fnd::Bundle::main().path() / "samples" / "Contacts" : path, sample,
             sample ? std::string(kSampleContacts) : std::string()});
    };
    fnd::UserDefaults& defaults = fnd::UserDefaults::standard();
    std::vector<std::string> named;
    if (!options.contacts.empty()) {
        for (const auto& path : options.contacts) {
            std::error_code ec;
            named.push_back(path == kSampleContacts ? path.string()
                                                    : fs::absolute(path, ec).lexically_normal().string());
            add(named.back());
        }
    } else if (const auto chosen = contacts::chosenAddressBooks(defaults); !chosen.empty()) {
        for (const std::string& book : chosen) {
            std::error_code ec;
            if (book == kSampleContacts || fs::exists(book, ec)) {
                add(book);
                continue;
            }
            info.missingAddressBooks.push_back(book);
            fnd::logValues(fnd::LogLevel::Warning, "App: the address book ", book,
                           " chosen before is not there");
        }
    } else {
        const auto tools = contacts::DesktopToolConfigurations::fromEnvironment();
        for (const auto& book : contacts::findDesktopAddressBooks(tools))
            add(book.path);
        if (configuration.addressBooks.empty())
            info.contactsLookedIn = placesLookedIn(tools);
    }
    if (configuration.addressBooks.empty() && info.contactsLookedIn.empty())
        for (const fs::path& gone : info.missingAddressBooks)
            info.contactsLookedIn.push_back(
                gone.string() + " " +
                fnd::localizedString("Listing_LookedIn_ChosenBefore", "(chosen before, not there)"));
    info.contactsState = fnd::AppHome::library() / "Contacts";
    configuration.stateFolder = info.contactsState;
    configuration.progress = [](std::size_t, std::size_t, std::size_t people) {
        fnd::reportProgress("people read from the address books", people, 0);
    };
    fnd::reportProgress("reading the address books", 0, 0);
    auto opened = contacts::ContactsDatabase::open(std::move(configuration));
    if (!opened)
        return startFailure(fnd::formatLocalized("Program_ContactsNotRead", "cannot read the Contacts: %@",
                                                 fnd::kDefaultStringsTable,
                                                 messageArguments({fnd::errorText(opened.error())})));
    if (!named.empty() && named != contacts::chosenAddressBooks(defaults))
        contacts::setChosenAddressBooks(defaults, named);
    const std::shared_ptr<contacts::ContactsDatabase> database = *std::move(opened);
    // The user of this machine has granted access by naming the address books.
    database->setAuthorizationStatus(contacts::AuthorizationStatus::Authorized);
    contacts::ContactsDatabase::setShared(database);
    noteAddressBooksRead(*database, info);
    return {};
}

// Says what became of the address books chosen for the sync that are not
// where the choice has them: one that moved (the same name and cards in a
// place found now, also in a folder the desktop's contact tools name) is
// followed there, and said to be; the others are said to be no longer found
// (gone, or their folder renamed): their people's dates leave the list until
// they are back, when the people come back with what the user gave them.
void tellMissingAddressBooks(ZoveVize& book, StartupInfo& info) {
    const auto database = contacts::ContactsDatabase::shared();
    if (!database)
        return;
    const ChosenAddressBooksNotFound notFound = followChosenAddressBooks(book, *database);
    if (!notFound.moved.empty())
        noteAddressBooksRead(*database, info);
    for (const MovedAddressBook& moved : notFound.moved)
        printMessage(movedAddressBookText(moved));
    for (const MissingAddressBook& missing : notFound.missing) {
        printMessage(missingAddressBookText(missing, notFound.lookedIn, chooseAddressBookWithOptionText()));
        fnd::logValues(fnd::LogLevel::Warning, "App: the address book ", missing.name, " (", missing.place,
                       ") chosen for the sync is no longer found");
    }
}

// Holiday events for every holiday of the groups, as the holiday picker
// saves them: a holiday already chosen (through any group) is left alone.
fnd::Status selectHolidayGroups(ZoveVize& book, const std::vector<std::string>& keys, int& created) {
    auto context = book.mainThreadContext();
    fnd::Status selected;
    context->performAndWait([&] {
        AlertStates alertStates(*context, AlertSettings::fromSettings(book.settings()));
        for (const std::string& groupKey : keys) {
            auto groups = context->executeFetchRequest(data::FetchRequest(
                kHolidayGroupEntity, data::Predicate::parse("key == %@", {fnd::Value(groupKey)}).value()));
            if (!groups || groups->empty()) {
                selected = startFailure(
                    groups ? fnd::formatLocalized("Program_UnknownHolidayGroup", "unknown holiday group '%@'",
                                                  fnd::kDefaultStringsTable, messageArguments({groupKey}))
                           : fnd::formatLocalized("Program_HolidayGroupsNotRead",
                                                  "cannot read the holiday groups: %@",
                                                  fnd::kDefaultStringsTable,
                                                  messageArguments({fnd::errorText(groups.error())})));
                return;
            }
            auto group = std::dynamic_pointer_cast<HolidayGroup>(groups->front());
            const std::vector<std::shared_ptr<Holiday>> holidays = group->sortedHolidays();
            // The group's holidays that have their event already, in one
            // fetch (it sees the events made above for an earlier group, as
            // a fetch for each key would).
            fnd::Array keysOfGroup;
            for (const auto& holiday : holidays)
                if (std::string key = holiday->key().value_or(""); !key.empty())
                    keysOfGroup.emplace_back(std::move(key));
            auto existing = context->executeFetchRequest(
                data::FetchRequest(kEventEntity, holidayEventsPredicate(std::move(keysOfGroup))));
            if (!existing) {
                logCoreDataError("App", existing, "selectHolidayGroups");
                continue;
            }
            std::unordered_set<std::string> present;
            for (const auto& object : *existing)
                if (auto event = std::dynamic_pointer_cast<Event>(object))
                    present.insert(event->holidayKey().value_or(""));
            for (const auto& holiday : holidays) {
                const std::string key = holiday->key().value_or("");
                if (key.empty() || !present.insert(key).second)
                    continue;
                if (auto made = createChosenHolidayEvent(*context, *holiday, groupKey, alertStates); !made) {
                    selected = startFailure(fnd::formatLocalized(
                        "Program_HolidaysNotAdded", "cannot add the holiday events: %@",
                        fnd::kDefaultStringsTable, messageArguments({fnd::errorText(made.error())})));
                    return;
                }
                ++created;
            }
        }
    });
    FND_TRY(selected);
    if (auto saved = saveContextIfChanged(*context, "selectHolidayGroups"); !saved)
        return startFailure(fnd::formatLocalized(
            "Program_HolidaysNotSaved", "cannot save the holiday events: %@", fnd::kDefaultStringsTable,
            messageArguments({fnd::errorText(saved.error())})));
    return {};
}

// The start-up update as the application runs it once the book is loaded:
// the inline update, then the queued one with the Contacts sync; the main
// loop runs (merging the queued update's save into the main context) until
// the start-up processing has ended.
fnd::Status runStartupUpdate(ZoveVize& book) {
    fnd::reportProgress("updating the events", 0, 0);
    UpdatePipeline::updateEventsOnStartup(book);
    const bool finished = fnd::RunLoop::main().runUntil(
        [&] { return !book.startupProcessing() && !UpdatePipeline::backgroundUpdatesInProgress(book); },
        3600);
    if (!finished)
        return startFailure(fnd::localizedString("Program_StartupUpdateTooLong",
                                                 "the start-up update did not finish within an hour"));
    fnd::RunLoop::main().runUntilIdle();
    return {};
}

// The user default naming the crash report the terminal was told about.
constexpr const char* kAnnouncedCrashReportKey = "AnnouncedCrashReport";

// What tells one report file from the next: a new crash writes a new file.
std::string crashReportIdentity(const fs::path& report) {
    std::error_code ec;
    const auto written = fs::last_write_time(report, ec);
    const auto size = fs::file_size(report, ec);
    if (ec)
        return {};
    return std::to_string(written.time_since_epoch().count()) + ":" + std::to_string(size);
}

// Crash reporting for this run. A report the last run left is named on the
// terminal once and stays pending: the application in its window offers it
// for sending at its start (the crash and update client takes it over), and
// later starts say nothing more about it on the terminal.
void enableCrashReporting() {
    KRCrashReporter& reporter = KRCrashReporter::sharedReporter();
    if (reporter.hasPendingCrashReport()) {
        fnd::UserDefaults& defaults = fnd::UserDefaults::standard();
        const std::string identity = crashReportIdentity(reporter.crashReportPath());
        if (identity.empty() || defaults.stringForKey(kAnnouncedCrashReportKey) != identity) {
            std::string what = fnd::localizedString("Program_CrashReportUnread", "its report cannot be read");
            if (auto data = reporter.loadPendingCrashReportData()) {
                if (auto report = KRCrashReport::initWithData(*data))
                    what = report->signalInfo().name() + " " + report->signalInfo().code();
            }
            printMessage(fnd::formatLocalized(
                "Program_LastRunCrashed", "the last run crashed (%@); the report is %@",
                fnd::kDefaultStringsTable, messageArguments({what, shown(reporter.crashReportPath())})));
            defaults.set(kAnnouncedCrashReportKey, fnd::Value(identity));
            fnd::ignoreResult(defaults.synchronize(), fnd::UserDefaults::kWrittenLaterAnyway);
        }
    }
    if (const fnd::Status enabled = reporter.enableCrashReporter(); !enabled)
        printMessage(fnd::formatLocalized("Program_CrashReportingOff", "crash reporting is off: %@",
                                          fnd::kDefaultStringsTable,
                                          messageArguments({fnd::errorText(enabled.error())})));
}

// Says that the settings file could not be read: it was kept aside, and the
// settings start from their defaults.
void tellDamagedSettings() {
    const auto damaged = fnd::UserDefaults::standard().loadFailure();
    if (!damaged)
        return;
    if (damaged->keptAs.empty())
        printMessage(fnd::formatLocalized(
            "Program_SettingsNotRead",
            "the settings file %@ cannot be read (%@) nor set aside; it is left as it "
            "is and the settings of this run are not kept",
            fnd::kDefaultStringsTable, messageArguments({shown(damaged->file), damaged->reason})));
    else
        printMessage(fnd::formatLocalized(
            "Program_SettingsNotReadKept",
            "the settings file %@ could not be read (%@); it was kept as %@ and the "
            "settings start from their defaults",
            fnd::kDefaultStringsTable,
            messageArguments({shown(damaged->file), damaged->reason, shown(damaged->keptAs)})));
}

// Whether the listing syncs the Contacts with the address books it reads:
// they were named, or chosen before, or they hold everyone the store's
// contacts were linked to (a first start links nobody yet). A choice that
// could not be read (the settings were lost) is no choice of none: the
// people stay as they are, and the user is told how to choose again.
bool contactsChoiceKnown(ZoveVize& book, const AppOptions& options) {
    if (!options.contacts.empty() || book.settings().get(kSettingAddressBookGroups).isArray())
        return true;
    const auto database = contacts::ContactsDatabase::shared();
    const auto snapshot = database ? database->snapshot() : nullptr;
    ContactsMap& map = book.contactsMap();
    const auto identities = map.identities();
    std::size_t notFound = map.entryCount() / 2 - std::min(map.entryCount() / 2, identities.size());
    for (const auto& [contactID, identity] : identities)
        if (!snapshot || snapshot->peopleWithIdentity(identity).empty())
            ++notFound;
    if (notFound == 0)
        return true;
    const auto count = static_cast<std::int64_t>(notFound);
    printMessage(fnd::formatLocalizedCount(
        "Program_ContactsChoiceUnknown", count,
        "the address books chosen for the sync are not known (the settings do not say), and %d person from "
        "Contacts is in none of those found; the people are kept as they are: name the address books with "
        "--contacts to sync them again",
        "the address books chosen for the sync are not known (the settings do not say), and %d people from "
        "Contacts are in none of those found; the people are kept as they are: name the address books with "
        "--contacts to sync them again",
        fnd::kDefaultStringsTable, {count}));
    fnd::logValues(fnd::LogLevel::Warning, "App: the Contacts sync is off: no choice of address books, and ",
                   notFound, " linked people are in none of those found");
    return false;
}

// The write of the settings that a start begins as it ends; the program
// waits for it before it ends (finishApplication).
std::future<fnd::Status> settingsWrite;

// A setting of the environment, else the build configuration's value.
std::string configured(const char* name, const char* built) {
    const char* set = std::getenv(name);
    return set && *set ? std::string(set) : std::string(built);
}

} // namespace

void noteWaitForEarlierRunSaid() {
    gWaitForEarlierRunSaid = true;
}

// The line for a store that could not be loaded, or whose changes could
// not be saved (`saving`): the file, what is wrong with it in words and what
// the user can do, in the user's language. Nothing in it was changed. The
// file is named as the user knows it; the log has what SQLite said and the
// whole path.
std::string storeFailureText(const fnd::Error& failure, const morvaines::ZoveVize& book, bool saving) {
    auto said = [](const char* key, const char* english, const fnd::Array& args) {
        return fnd::formatLocalized(key, english, fnd::kDefaultStringsTable, args);
    };
    const fnd::Value* named = failure.userInfo.find(fnd::kFilePathErrorKey);
    const fs::path file = named && named->isString() ? fs::path(named->asString()) : fs::path();
    const fs::path folder = file.empty() ? book.applicationSandboxStoresDirectory() : file.parent_path();
    const fnd::Value shownFile(fnd::FileManager::displayPath(file.empty() ? folder : file));
    const std::string store = file.empty() ? said("Program_TheStores", "the stores in %@", {shownFile})
                                           : said("Program_TheStore", "the store %@", {shownFile});
    const std::string failed =
        saving ? said("Program_ChangesNotSaved", "the changes could not be saved in %@", {shownFile})
               : said("Program_StoreCannotBeOpened", "%@ cannot be opened", {store});
    switch (morvaines::storeProblem(failure)) {
    case morvaines::StoreProblem::Damaged:
        return said("Program_StoreDamaged",
                    "%@ cannot be read: it is damaged. It was left as it is; the application (morvaines app) "
                    "offers to restore the newest backup, if there is one",
                    {store});
    case morvaines::StoreProblem::DiskFull: {
        // SQLite's own words for it (a full disk met as "disk I/O error")
        // would say another thing: the line says the one that happened.
        const fnd::Value disk(fnd::FileManager::displayPath(folder));
        return saving
                   ? said("Program_DiskFullSaving",
                          "the disk holding %@ is full: the changes could not be saved; free some space and "
                          "start again. Your data was left as it is",
                          {disk})
                   : said(
                         "Program_DiskFullOpening",
                         "the disk holding %@ is full: %@ cannot be opened; free some space and start again. "
                         "Your data was left as it is",
                         {disk, fnd::Value(store)});
    }
    case morvaines::StoreProblem::AccessDenied:
        return said("Program_StoreAccessDenied",
                    "%@: the store's file or folder may not be written (read-only, or a permission missing); "
                    "allow it to be written and start again. Your data was left as it is",
                    {fnd::Value(failed)});
    case morvaines::StoreProblem::ReadDenied:
        return said(
            "Program_StoreReadDenied",
            "%@: the store's file or folder may not be read (a permission missing); allow it to be read "
            "and start again. Your data was left as it is",
            {fnd::Value(failed)});
    case morvaines::StoreProblem::DiskFailed:
        return said("Program_StoreDiskFailed",
                    "%@: the disk failed to read or write it; check the disk and start again. Your data was "
                    "left as it is",
                    {fnd::Value(failed)});
    case morvaines::StoreProblem::SetAside:
        if (const auto aside = book.setAsideStore()) {
            const std::string state =
                !aside->checkFailure ? said("Program_SetAsideWhole", "it reads whole", {})
                : morvaines::storeProblem(*aside->checkFailure) == morvaines::StoreProblem::Damaged
                    ? said("Program_SetAsideDamaged", "it is damaged", {})
                    : said("Program_SetAsideUnchecked", "it could not be checked: %@",
                           {fnd::Value(fnd::errorText(*aside->checkFailure))});
            const fnd::Array args = {fnd::Value(store),
                                     fnd::Value(fnd::FileManager::displayPath(aside->file)),
                                     fnd::Value(state), fnd::Value(file.filename().string())};
            if (fs::exists(aside->file.string() + "-wal"))
                return said(
                    "Program_StoreSetAsideWithLog",
                    "%@ is not there, but %@ was set aside beside it (%@), so no empty store was started "
                    "in its place. To go on with it, rename it back to %@ (and its -wal file with it), "
                    "or start the application (morvaines app), which offers to put it back or to start "
                    "with no data",
                    args);
            return said(
                "Program_StoreSetAside",
                "%@ is not there, but %@ was set aside beside it (%@), so no empty store was started in "
                "its place. To go on with it, rename it back to %@, or start the application (morvaines "
                "app), which offers to put it back or to start with no data",
                args);
        }
        break;
    case morvaines::StoreProblem::Other:
        break;
    }
    const fnd::Value reason(fnd::errorText(failure));
    if (saving)
        return said(
            "Program_StoreNotSaved",
            "%@ (%@); check that the folder and its files can be written and that no other run uses them",
            {fnd::Value(failed), reason});
    return failed + " (" + reason.asString() + ")";
}

fnd::Status checkNamedAddressBooks(const AppOptions& options) {
    for (const fs::path& path : options.contacts) {
        if (path == kSampleContacts)
            continue;
        const auto sources = contacts::discoverSources(path, true);
        // An address book folder (one its displayname or Source.plist names)
        // may have nobody in it yet.
        if (sources &&
            (contacts::holdsAnyCard(*sources) ||
             std::any_of(sources->begin(), sources->end(), [](const auto& s) { return !s.singleFile; })))
            continue;
        return fnd::Error(kProgramErrorDomain, kProgramErrorBadOption,
                          "--contacts " + path.string() +
                              (sources
                                   ? ": it holds no contact card (a vCard); give a folder of .vcf files, a "
                                     ".vcf file or a folder of such folders"
                                   : ": " + sources.error().localizedDescription()));
    }
    return {};
}

void enableContactsSync(ZoveVize& book, bool everySource) {
    auto database = contacts::ContactsDatabase::shared();
    fnd::Dictionary settings = book.settings();
    settings.set(kContactSyncEnabledSettingsKey, true);
    settings.set(kContactsSyncedSettingsKey, true);
    const fnd::Value* chosen = settings.find(kSettingAddressBookGroups);
    if (everySource || !chosen || !chosen->isArray())
        settings.set(kSettingAddressBookGroups,
                     database ? allSources(database->sources()) : fnd::Value(false));
    book.setSettings(std::move(settings));
    fnd::UserDefaults::standard().set(kAutomaticContactSyncDefaultsKey, fnd::Value(true));
}

morvaines::ServiceIdentifiers configuredServiceIdentifiers() {
    morvaines::ServiceIdentifiers identifiers;
    identifiers.analyticsKey = configured("MORVAINES_ANALYTICS_KEY", MORVAINES_ANALYTICS_KEY);
    identifiers.analyticsURL = configured("MORVAINES_ANALYTICS_URL", MORVAINES_ANALYTICS_URL);
    identifiers.crashBetaIdentifier =
        configured("MORVAINES_VIGIL_BETA_IDENTIFIER", MORVAINES_VIGIL_BETA_IDENTIFIER);
    identifiers.crashLiveIdentifier =
        configured("MORVAINES_VIGIL_LIVE_IDENTIFIER", MORVAINES_VIGIL_LIVE_IDENTIFIER);
    identifiers.crashServiceURL = configured("MORVAINES_VIGIL_URL", MORVAINES_VIGIL_URL);
    identifiers.kinlinkServiceURL = configured("MORVAINES_KINLINK_URL", MORVAINES_KINLINK_URL);
    identifiers.kinlinkAppID = configured("MORVAINES_KINLINK_APP_ID", MORVAINES_KINLINK_APP_ID);
    return identifiers;
}

namespace {

void setLanguage(fnd::Environment& env, const AppOptions& options) {
    env.locale = options.language == "cs" ? "cs_CZ" : "en_US";
    env.languages = {options.language};
}

} // namespace

void applyLanguage(const AppOptions& options) {
    fnd::Environment env = *fnd::environment();
    setLanguage(env, options);
    fnd::setEnvironment(std::move(env));
}

fnd::Status applyEnvironment(const AppOptions& options) {
    fnd::Environment env = fnd::Environment::fromSystem();
    // The zone as read once: its file may change meanwhile.
    std::optional<fnd::TimeZone> zone;
    if (!options.zone.empty()) {
        // Read as TZ is: a zone's name, a zone file's path or a POSIX rule.
        std::string why;
        zone = fnd::zoneOfTZ(options.zone, &why);
        if (!zone)
            return fnd::Error(kProgramErrorDomain, kProgramErrorBadEnvironment,
                              "--zone is '" + options.zone + "', " + why);
    } else {
        // The system's zone as the C library takes it; what stands in for a
        // zone that can't be read is said.
        fnd::SystemTimeZone system = fnd::readSystemTimeZone();
        if (!system.problem.empty()) {
            fnd::Array arguments;
            for (const std::string& argument : system.problemArguments)
                arguments.push_back(fnd::Value(argument));
            printMessage(fnd::formatLocalized(system.problemFormat, system.problemFormat, "System",
                                              messageArguments(std::move(arguments))));
        }
        zone = std::move(system.zone);
    }
    env.timeZone = zone->name();
    setLanguage(env, options);
    if (!options.today.empty()) {
        const fnd::Date start = FND_TRY(parseToday(options.today, *zone));
        // Time runs on from the given moment, so timers and waits behave.
        const auto began = std::chrono::steady_clock::now();
        const double base = start.timeIntervalSinceReferenceDate();
        env.clock = [base, began] {
            const double elapsed =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
            return fnd::Date(base + elapsed);
        };
    }
    fnd::setEnvironment(std::move(env));
    return {};
}

namespace {

// prepareHome without the device's Contacts.
fnd::Status prepareHomeFolders(const AppOptions& options, StartupInfo& info) {
    fnd::RunLoop::main().bindToCurrentThread();

    // Nothing is made in a folder that is not the application's.
    const fnd::AppFolders folders = FND_TRY(appFolders(options));
    FND_TRY(checkHome(folders.data));
    FND_TRY(lockHome(folders.data));
    // Under the lock no other run writes here: a killed run's unfinished
    // writes (its marker, settings, maps) go before anything reads them, in
    // the settings' and caches' folders too when they are apart.
    std::vector<fs::path> unfinished = fnd::FileManager::removeUnfinishedWrites(folders.data);
    for (const fs::path& apart : {folders.preferences, folders.caches}) {
        const fs::path inside = apart.lexically_relative(folders.data);
        if (inside.empty() || *inside.begin() == "..")
            for (fs::path& file : fnd::FileManager::removeUnfinishedWrites(apart))
                unfinished.push_back(std::move(file));
    }
    if (fnd::Status laidOut = fnd::AppHome::setFolders(folders); !laidOut) {
        return startFailure(fnd::formatLocalized(
            "Program_HomeNotLaidOut", "cannot lay out the home folder %@: %@", fnd::kDefaultStringsTable,
            messageArguments({shown(folders.data), fnd::errorText(laidOut.error())})));
    }
    info.home = fnd::AppHome::path();
    info.preferences = fnd::AppHome::preferences();
    info.caches = fnd::AppHome::caches();
    FND_TRY(markHome(info.home));
    // The store's diagnostics go to a log file in the home; the terminal
    // gets the result and one line per error.
    info.logFile = fnd::AppHome::library() / "Logs" / "morvaines.log";
    std::error_code ec;
    fs::create_directories(info.logFile.parent_path(), ec);
    if (fnd::setLogFile(info.logFile))
        fnd::setLogToStderr(false);
    for (const fs::path& file : unfinished)
        fnd::log(fnd::LogLevel::Warning, "Removed " + file.string() + ", left by a run killed while writing");
    // The access to the device calendar granted on the Calendar Sync page
    // holds for every later run, the window's and the listing's.
    calstore::EventStore::setAuthorizationFile(fnd::AppHome::library() / "CalendarAccess.plist");
    // Before any other thread starts, so that every one is covered.
    enableCrashReporting();
    tellDamagedSettings();
    // The clock being set or the zone changing reaches the book as a
    // significant time change (a new "today").
    ui::Application::shared().startObservingSystemTime();
    return {};
}

} // namespace

fnd::Status prepareHome(const AppOptions& options, StartupInfo& info) {
    FND_TRY(prepareHomeFolders(options, info));
    return openDeviceContacts(options, info);
}

fnd::Status startApplication(const AppOptions& options, StartupInfo& info) {
    FND_TRY(prepareHomeFolders(options, info));
    // The book's Contacts map is read while the device's Contacts open: the
    // two take about as long, and neither reads what the other writes (the
    // map and its identities are the application's own files). The load
    // waits for the map, so the start's matchup by name still follows a
    // map found damaged.
    ZoveVize::sharedBook().readContactsMapInBackground();
    FND_TRY(openDeviceContacts(options, info));
    // The analytics session first, as the application delegate starts it.
    const morvaines::ServiceIdentifiers identifiers = configuredServiceIdentifiers();
    if (identifiers.analyticsKey.empty())
        fnd::log(fnd::LogLevel::Info, "analytics off: no service key configured");
    else
        morvaines::TallyoAnalyticsClient(identifiers.analyticsURL).startSession(identifiers.analyticsKey);
    auto& loop = fnd::RunLoop::main();
    fnd::reportProgress("opening the stores", 0, 0);
    ZoveVize& book = ZoveVize::sharedBook();
    // The load ends with either notification, at once.
    bool announced = false;
    fnd::ScopedObservation loadedObservation(fnd::NotificationCenter::defaultCenter(),
                                             kDatabookLoadedNotification, nullptr,
                                             [&](const fnd::Notification&) { announced = true; });
    fnd::ScopedObservation failedObservation(fnd::NotificationCenter::defaultCenter(),
                                             kDatabookLoadFailedNotification, nullptr,
                                             [&](const fnd::Notification&) { announced = true; });
    book.initializeBook();
    const bool ended = loop.runUntil([&] { return announced; }, 300);
    loadedObservation.reset();
    failedObservation.reset();
    if (const auto failure = book.storeFailure())
        return startFailure(storeFailureText(*failure, book, false));
    if (!ended || !book.localStore() || !book.holidayStore())
        return startFailure(fnd::formatLocalized(
            "Program_StoresNotLoaded", "the stores in %@ could not be loaded", fnd::kDefaultStringsTable,
            {fnd::Value(fnd::FileManager::displayPath(book.applicationSandboxStoresDirectory()))}));
    loop.runUntilIdle();
    info.localStore = book.localStoreURL();
    info.holidayStore = book.localHolidayStoreURL();
    info.contactsMap = book.localABMetadataURL();

    // Address books named on the command line are all read; otherwise the
    // sources ticked in the window stay as they are.
    if (contactsChoiceKnown(book, options))
        enableContactsSync(book, !options.contacts.empty());
    tellMissingAddressBooks(book, info);
    if (!options.holidayGroups.empty())
        FND_TRY(selectHolidayGroups(book, options.holidayGroups, info.holidayEventsCreated));
    FND_TRY(runStartupUpdate(book));
    loop.runUntilIdle();
    // The warnings of the start (one for each of many cards) in one line each.
    fnd::flushRepeatedLines();
    const contacts::ReadingShortfall shortfall = contacts::takeReadingShortfall();
    info.cardsLeftOut = shortfall.cardsLeftOut;
    info.cardsReadInPart = shortfall.cardsReadInPart;
    info.cardFilesSkipped = shortfall.filesSkipped;
    // A save of the start-up that failed (a store that can't be written, or
    // another run holding it) leaves the list without what it should hold.
    if (const auto failure = book.storeFailure()) {
        fnd::ignoreResult(fnd::UserDefaults::standard().synchronize(),
                          fnd::UserDefaults::kWrittenLaterAnyway);
        return startFailure(storeFailureText(*failure, book, true));
    }
    // The settings reach their file while the report is read and written.
    settingsWrite =
        std::async(std::launch::async, [] { return fnd::UserDefaults::standard().synchronize(); });
    return {};
}

void waitForEndReport() {
    ui::Application::shared().runWithinTerminationGrace([] { return !analytics::Tallyo::isUploading(); });
}

std::string readingShortfallText(const StartupInfo& info) {
    std::vector<std::string> parts;
    auto count = [&parts](std::size_t n, const char* key, const char* one, const char* other) {
        if (n == 0)
            return;
        const auto counted = static_cast<std::int64_t>(n);
        parts.push_back(
            fnd::formatLocalizedCount(key, counted, one, other, fnd::kDefaultStringsTable, {counted}));
    };
    count(info.cardsLeftOut, "Program_CardsLeftOut", "%d card was left out as broken",
          "%d cards were left out as broken");
    count(info.cardsReadInPart, "Program_CardsReadInPart",
          "%d card was read in part (a value too long or broken left out or cut)",
          "%d cards were read in part (a value too long or broken left out or cut)");
    count(info.cardFilesSkipped, "Program_CardFilesSkipped", "%d card file was skipped as too large",
          "%d card files were skipped as too large");
    if (parts.empty())
        return {};
    std::string listed;
    for (std::size_t i = 0; i < parts.size(); ++i)
        listed += (i == 0                  ? ""
                   : i + 1 == parts.size() ? fnd::localizedString("Program_ListLastSeparator", " and ")
                                           : fnd::localizedString("Program_ListSeparator", ", ")) +
                  parts[i];
    return fnd::formatLocalized("Program_ReadingShortfall",
                                "reading the address books, %@; the log %@ names each",
                                fnd::kDefaultStringsTable, messageArguments({listed, shown(info.logFile)}));
}

std::string settingsNotSavedText(const fnd::Error& error) {
    return fnd::formatLocalized("Program_SettingsNotSaved", "the settings could not be saved: %@",
                                fnd::kDefaultStringsTable, messageArguments({fnd::errorText(error)}));
}

fnd::Status finishApplication() {
    fnd::flushRepeatedLines();
    fnd::Status saved;
    if (settingsWrite.valid())
        saved = settingsWrite.get();
    ui::Application::shared().terminate();
    waitForEndReport();
    // The stores are closed, the copy of a large save from a store's log
    // into its file waited for, so the next start finds each file whole
    // with no log beside it, as the close noted it (and need not check it
    // again).
    morvaines::closeApplication();
    return saved;
}

void stopBySignal(int signal) {
    exitWithMessage(fnd::formatLocalized("Program_StoppedBySignal",
                                         "stopped by %@; what was saved before it is kept",
                                         fnd::kDefaultStringsTable, {fnd::TerminationSignals::name(signal)}),
                    fnd::TerminationSignals::exitStatus(signal));
}

} // namespace app
