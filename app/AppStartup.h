#pragma once

#include "app/AppOptions.h"
#include "composition/ServiceClients.h"

#include <filesystem>
#include <string>
#include <vector>

namespace morvaines {
class ZoveVize;
}

namespace app {

// What the start-up did, for the report.
struct StartupInfo {
    std::filesystem::path home;        // the application's data
    std::filesystem::path preferences; // its settings
    std::filesystem::path caches;
    std::vector<std::filesystem::path> addressBooks;        // the device's Contacts, read in place
    std::vector<std::filesystem::path> missingAddressBooks; // chosen before, not there now
    // Where the address books were looked for, when none was found: each
    // place with what was there ("/home/u/.config/khard/khard.conf (not there)").
    std::vector<std::string> contactsLookedIn;
    std::filesystem::path contactsState; // what the application keeps about them (in the home)
    std::filesystem::path localStore;
    std::filesystem::path holidayStore;
    std::filesystem::path contactsMap;
    std::filesystem::path logFile;
    int contactSources = 0;
    int contactPeople = 0;
    int holidayEventsCreated = 0;
    // What reading the address books could not take in whole (the log names
    // each): cards left out as broken, cards read in part, card files skipped.
    std::size_t cardsLeftOut = 0;
    std::size_t cardsReadInPart = 0;
    std::size_t cardFilesSkipped = 0;
};

// Sets the process environment (clock, zone, locale, languages) from the
// options; a kProgramErrorBadEnvironment error for a bad date or zone.
fnd::Status applyEnvironment(const AppOptions& options);
// Sets only the language of the texts (and the locale that goes with it)
// from the options: all that a listing of names needs.
void applyLanguage(const AppOptions& options);

// The address books named with --contacts: each must hold a contact card,
// or be an address book folder with nobody in it yet (the sample aside). A
// kProgramErrorBadOption error naming the first that does not exist or holds
// none; nothing is remembered then.
fnd::Status checkNamedAddressBooks(const AppOptions& options);

// What every start does before the application runs: binds the main run
// loop, watches the system's clock and zone, lays out the home folder with
// its log file (refusing a folder that holds files the application did not
// make) and reads the device's Contacts from the address books where they
// are. A kProgramErrorStartFailed error when any of that fails.
fnd::Status prepareHome(const AppOptions& options, StartupInfo& info);

// This start has told the person it waits for the run before it on the
// same home (an application that is ending): when the home's lock is met
// still held, that run's last moments are waited for without a line more.
void noteWaitForEarlierRunSaid();

// The start-up path of the application: prepareHome, then starts the book (initializeBook,
// the background load, "DatabookLoaded"), selects the asked holiday groups,
// runs the start-up update with the Contacts sync and runs the main loop
// until the start-up processing has ended; the settings are then written
// to their file in the background. A kProgramErrorStartFailed error, also
// when a save made during the start-up failed.
fnd::Status startApplication(const AppOptions& options, StartupInfo& info);

// Switches the Contacts sync on, as after the user has allowed it on the
// Contacts settings screen. The sources synced stay those the user ticked on
// the sources page; every source of the device's Contacts (the address books
// the user named, chose or keeps with the desktop's contact tools) when
// `everySource`, or when no choice was made yet. The book must be loaded.
void enableContactsSync(morvaines::ZoveVize& book, bool everySource);

// The service clients' identifiers from the build configuration, or from the
// environment variables of the same names (MORVAINES_ANALYTICS_KEY,
// MORVAINES_ANALYTICS_URL, MORVAINES_VIGIL_BETA_IDENTIFIER,
// MORVAINES_VIGIL_LIVE_IDENTIFIER, MORVAINES_VIGIL_URL) when set. Without an
// analytics key analytics is off.
morvaines::ServiceIdentifiers configuredServiceIdentifiers();

// Runs the main loop until the analytics report of the session's end went
// out, within what is left of the termination's grace (none once it was cut
// short: see ui::Application::runWithinTerminationGrace).
void waitForEndReport();

// Ends the application as the system does when it quits, once the settings
// the start left are in their file: the termination notice (the analytics
// session ends and is reported), then waitForEndReport(), then the
// application closes (morvaines::closeApplication(): its stores among the
// rest). The error when the settings could not be written: the run then
// ends non-zero.
fnd::Status finishApplication();

// One line for what reading the address books could not take in whole, with
// the log that names each card; empty when everything was read.
std::string readingShortfallText(const StartupInfo& info);

// One line for stores that could not be loaded, or whose changes could not
// be saved (`saving`): the file, what is wrong with it in words and what the
// user can do.
std::string storeFailureText(const fnd::Error& failure, const morvaines::ZoveVize& book, bool saving);

// The one-line message for settings that could not be written.
std::string settingsNotSavedText(const fnd::Error& error);

// Ends a run that SIGTERM, SIGINT or SIGHUP stopped where it stands, from
// any thread: what it saved stays in the stores (each save is whole or not
// there at all) and the home's lock goes with the process. One line on
// stderr naming the signal; the exit status is 128 + the signal's number.
[[noreturn]] void stopBySignal(int signal);

} // namespace app
