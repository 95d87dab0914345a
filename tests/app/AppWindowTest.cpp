// The application in a desktop window, under an X server of the test's own
// (Xvfb): in this process as the program runs it (the start-up screen, the
// walkthrough clicked through with its first Contacts sync, the main screen with its menu opened by the
// menu button and a row chosen, each as the X server shows it), and the
// program itself: no display, an early end, a second start handing its file
// to the running one, closing the window.

#include "app/AppWindow.h"

#include "composition/AppScreens.h"
#include "composition/ApplicationServices.h"
#include "composition/VigilCrashReportingClient.h"
#include "crashreport/client/VGUpdateViewController.h"
#include "crashreport/client/VGVigilManager.h"
#include "kinlink/src/KLSession.h"
#include "kinlink/src/KLSessionTokenCachingStrategy.h"
#include "kinlink/src/KLSettings.h"
#include "model/AlertStates.h"
#include "model/Backups.h"
#include "model/Contact.h"
#include "model/ContactsMap.h"
#include "model/Event.h"
#include "model/EventView.h"
#include "model/Holiday.h"
#include "model/KinlinkFriends.h"
#include "model/ModelTypes.h"
#include "model/Settings.h"
#include "model/UpdatePipeline.h"
#include "model/ZoveVize.h"
#include "platform/contacts/AddressBook.h"
#include "platform/contacts/ContactsDatabase.h"
#include "platform/contacts/DesktopAddressBooks.h"
#include "platform/data/FetchRequest.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/data/Predicate.h"
#include "platform/device/Device.h"
#include "platform/device/Screen.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/URL.h"
#include "platform/security/FileKeychain.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/Display.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/ImagePickerListController.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NumberPad.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ThumbnailCache.h"
#include "platform/ui/Window.h"
#include "screens/event/AddEventViewController.h"
#include "screens/event/DatePickerSheet.h"
#include "screens/event/EventViewController.h"
#include "screens/event/PhotoViewController.h"
#include "screens/main/CalendarViewController.h"
#include "screens/main/ChangesDetectedButton.h"
#include "screens/main/EventListTableViewCell.h"
#include "screens/main/EventListViewController.h"
#include "screens/main/MultipleEventsOnDayViewController.h"
#include "screens/main/PasscodeStore.h"
#include "screens/main/SettingsPasscodeEntryViewController.h"
#include "screens/main/SettingsPasscodeViewController.h"
#include "screens/main/SlidingViewController.h"
#include "screens/main/StartupViewController.h"
#include "screens/main/WalkthroughViewController.h"
#include "screens/settings/SettingsBackupRestoreViewController.h"
#include "screens/settings/SettingsContactsSyncViewController.h"
#include "screens/settings/SettingsContactsViewController.h"
#include "screens/settings/SettingsGeneralViewController.h"
#include "screens/settings/SettingsHolidayPickerViewController.h"
#include "screens/settings/SettingsHolidaysViewController.h"
#include "screens/settings/SettingsKinlinkSyncViewController.h"
#include "screens/settings/SettingsKinlinkViewController.h"
#include "screens/settings/SettingsNotificationsAlertSetViewController.h"
#include "screens/settings/SettingsNotificationsViewController.h"
#include "screens/settings/SettingsRestoreViewController.h"
#include "screens/settings/SettingsViewController.h"
#include "tests/app/UserAccount.h"
#include "tests/screens/main/CalendarBookHome.h"
#include "tests/support/FakeAnalyticsService.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/ResultAssertions.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/TestSupport.h"
#include "tests/support/VirtualDisplay.h"
#include "tests/support/XTools.h"
#include "tests/support/crashclient/FakeVigilService.h"
#include "tests/support/crashclient/TestCrashReporter.h"
#include "tests/support/foundation/RunLoopTestApi.h"
#include "tests/support/graphics/RecordingContext.h"
#include "tests/support/kinlink/FakeKinlinkService.h"
#include "tests/support/kinlink/FortyFriends.h"
#include "tests/support/kinlink/HeadlessBrowser.h"
#include "tests/support/model/ZoveVizeTestApi.h"
#include "tests/support/security/KeychainTestApi.h"
#include "tests/support/ui/ApplicationTestApi.h"
#include "tests/support/ui/TestDriver.h"
#include "tools/contactsgen/PeopleGenerator.h"
#include "widgets/BadgeView.h"
#include "widgets/ButtonStyle.h"
#include "widgets/GroupedTableView.h"
#include "widgets/NavigationBarTitle.h"

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <regex>
#include <set>
#include <spawn.h>
#include <sqlite3.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace {

namespace fs = std::filesystem;

testsupport::VirtualDisplay* gServer = nullptr;

// --- the program as a child process -----------------------------------------------------

struct Child {
    pid_t pid = -1;
    fs::path err;

    Child() = default;
    Child(Child&& other) noexcept : pid(std::exchange(other.pid, -1)), err(std::move(other.err)) {}
    Child& operator=(Child&&) = delete;
    // A child still running when its test ends (an assertion stopped the
    // test early) is killed rather than left behind.
    ~Child() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// Starts `program` with `args`, its stderr into `err`.
Child spawnProgram(const std::string& program, const std::vector<std::string>& args, const fs::path& err) {
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    Child child;
    child.err = err;
    if (posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        child.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

// Starts the program with `args`, its stderr into `err`.
Child spawnApp(const std::vector<std::string>& args, const fs::path& err) {
    return spawnProgram(MORVAINES_APP_EXECUTABLE, args, err);
}

// The exit status, or -1 when the child did not end within `seconds` (it is killed then).
int waitForExit(Child& child, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (child.pid > 0) {
        int status = 0;
        const pid_t done = ::waitpid(child.pid, &status, WNOHANG);
        if (done == child.pid) {
            child.pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child.pid, SIGKILL);
            ::waitpid(child.pid, &status, 0);
            child.pid = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

// The first window of the X server named `name`, waiting for it up to 20 s (0: none).
// The visible window named `name` of the process `pid` (another process's
// window of that name, such as one of an ended run the X server has not yet
// taken down, does not count).
std::uint64_t findWindow(const std::string& name, pid_t pid) {
    const std::string command = "timeout 20 xdotool search --sync --all --onlyvisible --pid " +
                                std::to_string(pid) + " --name '^" + name + "$' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return 0;
    char line[64] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    ::pclose(pipe);
    return read ? std::strtoull(line, nullptr, 10) : 0;
}

bool waitForFile(const fs::path& path, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (fs::exists(path))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

class AppWindowTest : public testing::Test {
protected:
    static void SetUpTestSuite() { gServer = new testsupport::VirtualDisplay(); }
    static void TearDownTestSuite() {
        delete gServer;
        gServer = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(gServer->started()) << gServer->error(); }

    testsupport::TempDir dir_;
};

// Without a display to open its window on the program says so in one line
// of its own naming the display it was given and what to do instead, and
// ends with 1 at once: the home is free, and the next start is not handed
// over to a run without a window (it says the same). A display no server
// answers is none: SDL's stand-in that shows nothing is not taken for one.
// Nor is Wayland tried where libwayland could not find its socket: without
// XDG_RUNTIME_DIR (an ssh or su session) it would only complain on stderr.
// A video driver named that does not start is what the line names, beside
// a display that works.
TEST_F(AppWindowTest, WithoutADisplayTheProgramSaysSoInOneLineAndLeavesTheHomeFree) {
    const std::string unused = testsupport::unusedDisplayName();
    const std::string served = gServer->name();
    const std::string advice = "; run it without 'app' to list the events\n";
    const struct Case {
        std::optional<std::string> driver, x11, wayland;
        std::string line;
    } cases[] = {
        {std::nullopt, std::nullopt, std::nullopt,
         "morvaines: no display to show the window on (DISPLAY is not set)" + advice},
        {std::nullopt, unused, std::nullopt,
         "morvaines: the display DISPLAY=" + unused + " cannot be opened" + advice},
        {std::nullopt, unused, "wayland-0",
         "morvaines: the display DISPLAY=" + unused + ", WAYLAND_DISPLAY=wayland-0 cannot be opened" +
             advice},
        {"bogus", served, std::nullopt,
         "morvaines: the video driver SDL_VIDEODRIVER=bogus did not start; unset SDL_VIDEODRIVER, or run it "
         "without 'app' to list the events\n"},
    };
    const std::string home = (dir_.path() / "home").string();
    testsupport::ScopedVariable runtime("XDG_RUNTIME_DIR", std::nullopt);
    testsupport::ScopedVariable cache("XDG_CACHE_HOME", (dir_.path() / "cache").string());
    for (const Case& c : cases) {
        testsupport::ScopedVariable driver("SDL_VIDEODRIVER", c.driver);
        testsupport::ScopedVariable x11("DISPLAY", c.x11);
        testsupport::ScopedVariable wayland("WAYLAND_DISPLAY", c.wayland);
        for (const char* start : {"first", "second"}) {
            SCOPED_TRACE(c.driver.value_or("no driver") + " " + c.x11.value_or("no DISPLAY") + " " +
                         c.wayland.value_or("") + ", the " + start + " start");
            Child child = spawnApp({"app", "--home", home}, dir_.path() / "err.txt");
            EXPECT_EQ(waitForExit(child, 20), 1);
            EXPECT_EQ(testsupport::readFile(dir_.path() / "err.txt"), c.line);
        }
    }
}

// The environment of a window program run in a home of its own ("HOME" and
// the working folder), without a display: it says what it refuses, then
// ends at the display with 1. `more` is added ("NAME=value", or "NAME" to
// remove it).
std::vector<std::string> homeEnvironment(const fs::path& home, std::vector<std::string> more = {}) {
    std::vector<std::string> environment = {
        "HOME=" + home.string(), "XDG_RUNTIME_DIR", "XDG_CACHE_HOME",
        "XDG_DATA_HOME",         "XDG_CONFIG_HOME", "DISPLAY",
        "WAYLAND_DISPLAY",       "SDL_VIDEODRIVER", "MORVAINES_KINLINK_APP_ID"};
    environment.insert(environment.end(), more.begin(), more.end());
    return environment;
}

// A file handed on the command line that the application will not take is
// refused in one line in the person's language, naming the file as the
// screens do: from "~" in the home folder, the path made plain, whatever
// folder the path was given from. A URL of no file on this computer is
// refused alike; the answers a Kinlink login or dialog comes back with are
// the application's to take.
TEST_F(AppWindowTest, ARefusedFileIsOneLineInThePersonsLanguageNamingTheFileAsTheScreensDo) {
    // The folder as the program finds its working folder (links followed).
    const fs::path root = fs::canonical(dir_.path());
    const fs::path home = root / "home";
    fs::create_directories(home / "Downloads/afolder.morvainesbackup");
    testsupport::writeFile(home / "docs/x.txt", "notes\n");
    const std::string elsewhere = (root / "elsewhere/gone.mvxport").string();
    const struct Case {
        std::string handed;
        std::optional<std::string> english, czech; // the refusal; none: the file goes on
    } cases[] = {
        {"Downloads/missing.morvainesbackup",
         "there is no file ~/Downloads/missing.morvainesbackup; it is not opened",
         "soubor ~/Downloads/missing.morvainesbackup neexistuje; neotevře se"},
        {"Downloads/afolder.morvainesbackup",
         "~/Downloads/afolder.morvainesbackup is not a regular file: it is a folder; it is not opened",
         "~/Downloads/afolder.morvainesbackup není obyčejný soubor: je to složka; neotevře se"},
        {"docs/../docs/x.txt",
         "~/docs/x.txt is not opened: the application opens backups (.morvainesbackup) and exports of "
         "Morvaines Classic (.mvxport)",
         "~/docs/x.txt se neotevře: aplikace otevírá zálohy (.morvainesbackup) a exporty z Morvaines Classic "
         "(.mvxport)"},
        {"../elsewhere/./gone.mvxport", "there is no file " + elsewhere + "; it is not opened",
         "soubor " + elsewhere + " neexistuje; neotevře se"},
        {"file://localhost" + (home / "Downloads/missing.morvainesbackup").string(),
         "there is no file ~/Downloads/missing.morvainesbackup; it is not opened",
         "soubor ~/Downloads/missing.morvainesbackup neexistuje; neotevře se"},
        {"file://otherhost/x.mvxport",
         "file://otherhost/x.mvxport is not a file on this computer; it is not opened",
         "file://otherhost/x.mvxport není soubor na tomto počítači; neotevře se"},
        {"http://example.org/y.mvxport",
         "http://example.org/y.mvxport is not a file on this computer; it is not opened",
         "http://example.org/y.mvxport není soubor na tomto počítači; neotevře se"},
        // A mark that turns text around is shown escaped where it stands,
        // the name joining the line as the other lines' names do.
        {"Downloads/a\u202Eb.mvxport", "there is no file ~/Downloads/a\\u{202E}b.mvxport; it is not opened",
         "soubor ~/Downloads/a\\u{202E}b.mvxport neexistuje; neotevře se"},
        {"http://example.org/\u202Ey.mvxport",
         "http://example.org/\\u{202E}y.mvxport is not a file on this computer; it is not opened",
         "http://example.org/\\u{202E}y.mvxport není soubor na tomto počítači; neotevře se"},
        {"klconnect://success?post_id=1", std::nullopt, std::nullopt},
        {"kl4242://authorize#state=1", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases)
        for (const char* language : {"en", "cs"}) {
            SCOPED_TRACE(c.handed + " in " + language);
            const testsupport::ProgramRun run =
                testsupport::runProcess({MORVAINES_APP_EXECUTABLE, "app", "--language", language, c.handed},
                                        homeEnvironment(home, {"MORVAINES_KINLINK_APP_ID=4242"}), home, 60);
            EXPECT_EQ(run.exitCode, 1) << run.err;
            const std::vector<std::string> lines = testsupport::linesOf(run.err);
            const std::optional<std::string>& refusal = language == std::string("en") ? c.english : c.czech;
            // The refusal, then the line of the missing display.
            EXPECT_EQ(lines.size(), refusal ? 2u : 1u) << run.err;
            if (refusal && !lines.empty()) {
                EXPECT_EQ(lines.front(), "morvaines: " + *refusal);
            }
        }
}

// A home where the folder for the application's socket cannot be made says
// why in the person's language: what kept the cache folder above it from
// being made (a disk that may only be read, something else in its place),
// not the missing folder the next step met for it. The disk that may only
// be read is a folder mounted so in a namespace of the program's own, where
// the system allows one.
TEST_F(AppWindowTest, AHomeWhoseCacheCannotBeMadeSaysWhy) {
    const fs::path home = dir_.path() / "home";
    fs::create_directories(home);
    const bool readOnlyMounts = testsupport::runProcess({"unshare", "-rm", "sh", "-c",
                                                         "mount --bind -o ro \"$0\" \"$0\"", home.string()})
                                    .exitCode == 0;
    const struct Case {
        const char* name;
        std::function<void()> make;
        bool readOnly;
        std::string english, czech;
    } cases[] = {
        {"the cache a link to nothing",
         [&] { fs::create_directory_symlink(dir_.path() / "gone", home / ".cache"); }, false,
         "~/.cache is a file, not a folder.", "~/.cache je soubor, ne složka."},
        {"the home on a disk that may only be read", [&] { fs::remove(home / ".cache"); }, true,
         "The folder ~/.cache is on a disk that may only be read.",
         "Složka ~/.cache je na disku, který lze jen číst."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        if (c.readOnly && !readOnlyMounts) {
            std::printf("note: no read-only mount can be made here (unshare -rm): %s not tried\n", c.name);
            continue;
        }
        for (const char* language : {"en", "cs"}) {
            std::vector<std::string> command = {MORVAINES_APP_EXECUTABLE, "app", "--language", language};
            if (c.readOnly)
                command.insert(command.begin(),
                               {"unshare", "-rm", "sh", "-c",
                                "mount --bind -o ro \"$HOME\" \"$HOME\" && exec \"$@\"", "sh"});
            const testsupport::ProgramRun run =
                testsupport::runProcess(command, homeEnvironment(home), home, 60);
            EXPECT_EQ(run.exitCode, 1) << language;
            EXPECT_EQ(run.err, "morvaines: " + (language == std::string("en") ? c.english : c.czech) + "\n");
        }
    }
}

TEST_F(AppWindowTest, TheListingsOptionsAreNotTheApps) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"app", "--format", "json"},
                                                 std::vector<std::string>{"app", "--scale", "3"}}) {
        Child child = spawnApp(args, dir_.path() / "err.txt");
        EXPECT_EQ(waitForExit(child, 30), 2) << args.back();
        const std::string err = testsupport::readFile(dir_.path() / "err.txt");
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
}

// A second start on the same home hands its file to the running
// application, which copies it into its inbox to ask about it; closing the
// window ends the program.
TEST_F(AppWindowTest, ASecondStartHandsItsFileToTheRunningApplication) {
    const std::string home = (dir_.path() / "home").string();
    Child first =
        spawnApp({"app", "--home", home, "--contacts", "sample", "--scale", "1"}, dir_.path() / "first.txt");
    ASSERT_GT(first.pid, 0);
    const std::uint64_t window = findWindow("Morvaines\\+", first.pid);
    ASSERT_NE(window, 0u) << testsupport::readFile(first.err);

    const fs::path backup = dir_.path() / "2026-03-01_10-00.morvainesbackup";
    testsupport::writeFile(backup, "backup bytes");
    Child second = spawnApp({"app", "--home", home, backup.string()}, dir_.path() / "second.txt");
    EXPECT_EQ(waitForExit(second, 30), 0) << testsupport::readFile(second.err);
    EXPECT_NE(testsupport::readFile(second.err).find("handed"), std::string::npos);
    EXPECT_TRUE(waitForFile(fs::path(home) / "Documents/Inbox" / backup.filename(), 20))
        << "the running application took the file";
    EXPECT_TRUE(fs::exists(backup));
    // What the application would not take (not there, no regular file, of
    // another type) is refused with a line of its own naming it, and only
    // the other files are handed (and counted); in the language asked for.
    const fs::path missing = dir_.path() / "missing.morvainesbackup";
    const fs::path pipe = dir_.path() / "pipe.morvainesbackup";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const fs::path folder = dir_.path() / "Backups.morvainesbackup";
    fs::create_directories(folder);
    const fs::path script = dir_.path() / "script.py";
    testsupport::writeFile(script, "print('hello')\n");
    const std::string runs = "morvaines: the application runs already on " + home;
    const std::string runsCzech = "morvaines: aplikace na " + home + " už běží";
    struct Case {
        std::vector<std::string> files;
        const char* language;
        std::vector<std::string> refusals; // how the lines begin, in order
        std::string handed;                // the last line
    } cases[] = {
        {{missing.string(), backup.string()},
         "en",
         {"morvaines: there is no file " + missing.string() + "; it is not opened"},
         runs + "; 1 file handed to it"},
        {{"file://" + missing.string()},
         "en",
         {"morvaines: there is no file " + missing.string() + "; it is not opened"},
         runs + "; no file handed to it"},
        {{pipe.string(), folder.string(), script.string(), backup.string()},
         "en",
         {"morvaines: " + pipe.string() +
              " is not a regular file: it is a named pipe (FIFO); it is not opened",
          "morvaines: " + folder.string() + " is not a regular file: it is a folder; it is not opened",
          "morvaines: " + script.string() +
              " is not opened: the application opens backups (.morvainesbackup)"},
         runs + "; 1 file handed to it"},
        {{missing.string(), backup.string()},
         "cs",
         {"morvaines: soubor " + missing.string() + " neexistuje; neotevře se"},
         runsCzech + "; předán jí 1 soubor"},
        {{"file://" + missing.string()},
         "cs",
         {"morvaines: soubor " + missing.string() + " neexistuje; neotevře se"},
         runsCzech + "; žádný soubor jí nebyl předán"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.files.front());
        std::vector<std::string> args = {"app", "--home", home, "--language", c.language};
        args.insert(args.end(), c.files.begin(), c.files.end());
        Child refusing = spawnApp(args, dir_.path() / "refusing.txt");
        EXPECT_EQ(waitForExit(refusing, 30), 1);
        const std::string err = testsupport::readFile(refusing.err);
        std::istringstream in(err);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        ASSERT_EQ(lines.size(), c.refusals.size() + 1) << err;
        for (std::size_t i = 0; i < c.refusals.size(); ++i)
            EXPECT_EQ(lines[i].rfind(c.refusals[i], 0), 0u) << lines[i];
        EXPECT_EQ(lines.back(), c.handed) << err;
    }

    EXPECT_TRUE(testsupport::requestClose(window));
    EXPECT_EQ(waitForExit(first, 30), 0) << testsupport::readFile(first.err);
    // The lock of the ended run is gone: a new start is the running one
    // again. A file it refuses is a failure of that run too: the window
    // opens all the same, and the run ends with 1 when it is closed.
    Child third = spawnApp({"app", "--home", home, "--contacts", "sample", "--scale", "1", script.string()},
                           dir_.path() / "third.txt");
    const std::uint64_t again = findWindow("Morvaines\\+", third.pid);
    ASSERT_NE(again, 0u) << testsupport::readFile(third.err);
    testsupport::requestClose(again);
    EXPECT_EQ(waitForExit(third, 30), 1);
    EXPECT_EQ(testsupport::readFile(third.err).rfind("morvaines: " + script.string() + " is not opened", 0),
              0u)
        << testsupport::readFile(third.err);
}

// The names in the "Alerts" section of a listing written as JSON.
std::set<std::string> alertNames(const std::string& json) {
    std::set<std::string> names;
    std::istringstream in(json);
    bool alerts = false;
    const std::regex name("\\{\"name\": \"([^\"]*)\"");
    for (std::string line; std::getline(in, line);) {
        if (line.find("{\"section\": ") != std::string::npos)
            alerts = line.find("\"title\": \"Alerts\"") != std::string::npos;
        std::smatch row;
        if (alerts && std::regex_search(line, row, name))
            names.insert(row[1]);
    }
    return names;
}

// The options of a run on the sample's people on one day.
const std::vector<std::string> kSampleDay = {"--contacts",       "sample", "--today",
                                             "2026-03-15 13:00", "--zone", "Europe/Prague"};

// The names the listing of `home` alerts about (on the sample's day).
std::set<std::string> listedAlerts(const fs::path& home) {
    std::vector<std::string> args = {MORVAINES_APP_EXECUTABLE, "--home", home.string(), "--format", "json"};
    args.insert(args.end(), kSampleDay.begin(), kSampleDay.end());
    const testsupport::ProgramRun run = testsupport::runProcess(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return alertNames(run.out);
}

fs::path settingsFile(const fs::path& home) {
    return home / "Library/Preferences/com.tarnwickcode.morvainesplus.plist";
}

// A used home: laid out by a listing, its walkthrough done, so the window
// opens on the main screen. The names that listing alerts about.
std::set<std::string> makeUsedHome(const fs::path& home) {
    const std::set<std::string> alerts = listedAlerts(home);
    auto values = fnd::PropertyList::readFile(settingsFile(home));
    EXPECT_TRUE(values) << settingsFile(home);
    fnd::Dictionary dictionary = values ? values->asDictionary() : fnd::Dictionary();
    dictionary.set("InstalledVersion", fnd::Value("1.0"));
    EXPECT_TRUE(fnd::PropertyList::writeFile(settingsFile(home), fnd::Value(dictionary),
                                             fnd::PropertyListFormat::Binary));
    return alerts;
}

// The window program's early ends once threads run (the running
// instance's and the signals' watch; then crash reporting's and the time
// watcher; then the Contacts read and the SVG renderer loading) are the
// application's end, as its last one is: the application closed, what the
// start changed in the settings written, the process ended without taking
// its objects apart under those threads. Each ends with 1 and its one line
// and nothing else: under the sanitizers (build-san) nothing used after it
// was freed, nothing leaked.
TEST_F(AppWindowTest, AnEarlyEndOnceThreadsRunIsTheApplicationsEnd) {
    // A home laid out by a listing on an address book, which is a pipe now.
    const fs::path home = dir_.path() / "home";
    const fs::path book = dir_.path() / "book";
    fs::create_directories(book);
    testsupport::writeFile(book / "eva.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Kral;Eva;;;\r\nFN:Eva Kral\r\n"
                                             "UID:EVA-KRAL-1\r\nBDAY:1985-04-10\r\nEND:VCARD\r\n");
    const testsupport::ProgramRun listing = testsupport::runProcess(
        {MORVAINES_APP_EXECUTABLE, "--home", home.string(), "--contacts", book.string()});
    ASSERT_EQ(listing.exitCode, 0) << listing.err;
    fs::remove_all(book);
    ASSERT_EQ(::mkfifo(book.c_str(), 0600), 0);
    const fs::path file = dir_.path() / "file";
    testsupport::writeFile(file, "");

    const struct Case {
        const char* end;
        const char* program;
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {"a home that is a file",
         MORVAINES_APP_EXECUTABLE,
         {"app", "--home", file.string()},
         "morvaines: the home folder " + file.string() + " is not a folder\n"},
        {"the address book chosen is a pipe",
         MORVAINES_APP_EXECUTABLE,
         {"app", "--home", home.string()},
         "morvaines: cannot read the Contacts: the address book " + book.string() +
             " is neither a folder nor a .vcf file\n"},
        {"the window is refused",
         MORVAINES_NO_WINDOW_PROBE,
         {"app", "--home", home.string(), "--contacts", "sample"},
         "morvaines: no window: the window system turned the window down\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.end);
        Child child = spawnProgram(c.program, c.args, dir_.path() / "err.txt");
        EXPECT_EQ(waitForExit(child, 60), 1);
        EXPECT_EQ(testsupport::readFile(dir_.path() / "err.txt"), c.line);
    }
    // The last start chose the sample for its address book a moment before it ended.
    const auto settings = fnd::PropertyList::readFile(settingsFile(home));
    ASSERT_TRUE(settings) << settingsFile(home);
    const fnd::Value* chosen = settings->asDictionary().find("ContactsAddressBooks");
    ASSERT_TRUE(chosen && chosen->isArray());
    std::vector<std::string> books;
    for (const fnd::Value& entry : chosen->asArray())
        books.push_back(entry.isString() ? entry.asString() : "?");
    EXPECT_EQ(books, std::vector<std::string>{"sample"});
}

// A request to end (SIGTERM: a logout, a service manager stopping it) takes
// the way out that closing the window takes: the change a click on the
// first row's bell made just before is in the stores (the next listing no
// longer alerts about that row), and the program ends with 128 + SIGTERM.
TEST_F(AppWindowTest, ATerminatedWindowKeepsTheChangeAClickMadeJustBefore) {
    const fs::path home = dir_.path() / "home";
    const std::set<std::string> before = makeUsedHome(home);
    ASSERT_FALSE(HasFailure());

    const fs::path ready = dir_.path() / "clicked.txt";
    std::vector<std::string> args = {ready.string(), "app", "--home", home.string(), "--scale", "1"};
    args.insert(args.end(), kSampleDay.begin(), kSampleDay.end());
    Child app = spawnProgram(MORVAINES_BELL_PROBE, args, dir_.path() / "app.txt");
    ASSERT_TRUE(waitForFile(ready, 60)) << testsupport::readFile(app.err);
    const std::string clicked = testsupport::readFile(ready);
    ASSERT_TRUE(before.count(clicked)) << clicked << " was alerted about before the click";

    ASSERT_EQ(::kill(app.pid, SIGTERM), 0);
    EXPECT_EQ(waitForExit(app, 60), 128 + SIGTERM) << testsupport::readFile(app.err);
    const std::set<std::string> after = listedAlerts(home);
    EXPECT_FALSE(after.count(clicked)) << "the click's change was kept";
    EXPECT_EQ(after.size(), before.size() - 1);
}

// The display's going away (its X server ended, the ssh connection
// carrying it dropped) ends the run as a request to end does: the change a
// click on the first row's bell made just before is in the stores, one line
// of the program's own, in the user's language, says what happened (none of
// X's library's), and the run ends with 1. Another program destroying the
// window closes it: the change kept, nothing said, 0. Each on an X server
// of its own.
TEST_F(AppWindowTest, ADisplayThatGoesAwayEndsTheRunAsAnEndRequestAndADestroyedWindowIsAClose) {
    const struct Case {
        const char* name;
        const char* language;
        bool serverStops; // else the window is destroyed
        int exitStatus;
        const char* said; // how the line goes on after the display's name; null: nothing said
    } cases[] = {
        {"the X server stops, English", "en", true, 1,
         " went away; the application ends as when its window is closed\n"},
        {"the X server stops, Czech", "cs", true, 1, " zmizel; aplikace končí jako při zavření svého okna\n"},
        {"the window is destroyed", "en", false, 0, nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path home = dir_.path() / ("home" + std::to_string(++n));
        const bool failedBefore = HasFailure();
        const std::set<std::string> before = makeUsedHome(home);
        ASSERT_EQ(HasFailure(), failedBefore) << "the home is laid out";
        auto server = std::make_unique<testsupport::VirtualDisplay>();
        ASSERT_TRUE(server->started()) << server->error();
        const std::string display = server->name();

        const fs::path ready = dir_.path() / ("clicked" + std::to_string(n) + ".txt");
        std::vector<std::string> args = {ready.string(), "app", "--home",     home.string(),
                                         "--scale",      "1",   "--language", c.language};
        args.insert(args.end(), kSampleDay.begin(), kSampleDay.end());
        Child app = spawnProgram(MORVAINES_BELL_PROBE, args, dir_.path() / "app.txt");
        ASSERT_TRUE(waitForFile(ready, 60)) << testsupport::readFile(app.err);
        const std::string clicked = testsupport::readFile(ready);
        ASSERT_TRUE(before.count(clicked)) << clicked << " was alerted about before the click";

        if (c.serverStops) {
            server.reset();
        } else {
            const std::uint64_t window = findWindow("Morvaines\\+", app.pid);
            ASSERT_NE(window, 0u);
            ASSERT_EQ(testsupport::runProgram("xdotool", {"windowclose", std::to_string(window)}), 0);
        }
        EXPECT_EQ(waitForExit(app, 60), c.exitStatus) << testsupport::readFile(app.err);
        EXPECT_EQ(
            testsupport::readFile(app.err),
            c.said ? (c.language == std::string("cs") ? "morvaines: displej " : "morvaines: the display ") +
                         display + c.said
                   : std::string());
        server.reset();
        const std::set<std::string> after = listedAlerts(home);
        EXPECT_FALSE(after.count(clicked)) << "the click's change was kept";
        EXPECT_EQ(after.size(), before.size() - 1);
    }
}

// --- the X server stopped while the window opens ----------------------------------------

// The X server stops at a moment of the window's opening, the probe held
// there until it has: as the window is made on the display the video
// started on (before anything of the window watches it), as the window's
// icon goes out (a request larger than Xlib's buffer), and while SDL waits
// for the server to show the window. Each time the run ends at once with
// the program's one line in the person's language, none of X's library's,
// and 1 (the window is none of a display that went away as it opened).
TEST_F(AppWindowTest, AnXServerStoppedWhileTheWindowOpensEndsTheRunAtOnceWithOneLine) {
    const struct Case {
        const char* moment;
        const char* language;
        std::string said; // the line around the display's variable
    } cases[] = {
        {"window", "cs",
         "morvaines: displej DISPLAY=%s nelze otevřít; spusťte program bez 'app' a vypíše seznam událostí\n"},
        {"icon", "en",
         "morvaines: the display DISPLAY=%s cannot be opened; run it without 'app' to list the events\n"},
        {"show", "cs",
         "morvaines: displej DISPLAY=%s nelze otevřít; spusťte program bez 'app' a vypíše seznam událostí\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moment);
        const fs::path home = dir_.path() / ("home-" + std::string(c.moment));
        const fs::path held = dir_.path() / ("held-" + std::string(c.moment));
        auto server = std::make_unique<testsupport::VirtualDisplay>();
        ASSERT_TRUE(server->started()) << server->error();
        const std::string display = server->name();
        Child app = spawnProgram(MORVAINES_DISPLAY_LOSS_PROBE,
                                 {c.moment, held.string(), "app", "--home", home.string(), "--contacts",
                                  "sample", "--scale", "1", "--language", c.language},
                                 dir_.path() / "app.txt");
        ASSERT_TRUE(waitForFile(held, 60)) << testsupport::readFile(app.err);
        server.reset();
        fs::remove(held);
        const auto stopped = std::chrono::steady_clock::now();
        EXPECT_EQ(waitForExit(app, 30), 1) << testsupport::readFile(app.err);
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count(), 10);
        const std::size_t at = c.said.find("%s");
        EXPECT_EQ(testsupport::readFile(app.err), c.said.substr(0, at) + display + c.said.substr(at + 2));
    }
}

// An X server that turns a start's first connection away (as one resetting
// the moment the last window left it does, to the start that waited for
// that window's end) is tried again for a short while: the window opens,
// nothing is said, and what SDL said of the try that failed is in the
// home's log.
TEST_F(AppWindowTest, AStartAnXServerTurnsAwayForAMomentTriesAgainAndOpensItsWindow) {
    testsupport::VirtualDisplay server(1280, 1280, 1);
    ASSERT_TRUE(server.started()) << server.error();
    const fs::path home = dir_.path() / "home";
    Child app = spawnApp({"app", "--home", home.string(), "--contacts", "sample", "--scale", "1"},
                         dir_.path() / "app.txt");
    ASSERT_TRUE(server.waitUntilTurnedAway(60));
    const std::uint64_t window = findWindow("Morvaines\\+", app.pid);
    ASSERT_NE(window, 0u) << testsupport::readFile(app.err);
    EXPECT_TRUE(testsupport::requestClose(window));
    EXPECT_EQ(waitForExit(app, 60), 0) << testsupport::readFile(app.err);
    EXPECT_EQ(testsupport::readFile(app.err), "");
    const std::string log = testsupport::readFile(home / "Library/Logs/morvaines.log");
    EXPECT_NE(log.find("SDL's video started at try 2"), std::string::npos) << log;
    EXPECT_NE(log.find("which said 'x11 not available'"), std::string::npos) << log;
}

// A click on a bell whose change the full disk refuses is said at once
// ("Changes Not Saved"), and again as the window ends, in the user's
// language, only while it stands: once the disk has room again and a later
// click's change is saved, the end says nothing of it and the run ends as
// it would have (0 closed, 128 + the signal told to end), that change kept;
// without a save since, the end says it and the closed window ends with 1,
// the refused change not kept.
TEST_F(AppWindowTest, AChangeTheFullDiskRefusedIsSaidAtTheEndOnlyWhileNoLaterSaveCameThrough) {
    struct Case {
        const char* name;
        const char* disk; // what the disk is at each click
        const char* language;
        int signal; // 0: the window closed
        int exitStatus;
        const char* said; // at the end; none: nothing
    } const cases[] = {
        {"saved since, closed, English", "full,room", "en", 0, 0, nullptr},
        {"saved since, SIGTERM, Czech", "full,room", "cs", SIGTERM, 128 + SIGTERM, nullptr},
        {"none saved since, closed, Czech", "full", "cs", 0, 1, "je plný: změny se nepodařilo uložit"},
        {"none saved since, SIGTERM, English", "full", "en", SIGTERM, 128 + SIGTERM,
         "is full: the changes could not be saved"},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path home = dir_.path() / ("home-" + std::to_string(++round));
        const std::set<std::string> before = makeUsedHome(home);
        ASSERT_FALSE(before.empty()) << "a listing alerts about some of the sample's people";
        const fs::path ready = dir_.path() / "clicked.txt";
        fs::remove(ready);
        std::vector<std::string> args = {ready.string(), "--disk",  c.disk, "app",        "--home",
                                         home.string(),  "--scale", "1",    "--language", c.language};
        args.insert(args.end(), kSampleDay.begin(), kSampleDay.end());
        Child app = spawnProgram(MORVAINES_BELL_PROBE, args, dir_.path() / "app.txt");
        const std::uint64_t window = findWindow("Morvaines\\+", app.pid);
        ASSERT_NE(window, 0u) << testsupport::readFile(app.err);
        ASSERT_TRUE(waitForFile(ready, 60)) << testsupport::readFile(app.err);
        const std::string clicked = testsupport::readFile(ready);
        ASSERT_TRUE(before.count(clicked)) << clicked << " was alerted about before the clicks";

        if (c.signal)
            ASSERT_EQ(::kill(app.pid, c.signal), 0);
        else
            ASSERT_TRUE(testsupport::requestClose(window));
        EXPECT_EQ(waitForExit(app, 60), c.exitStatus) << testsupport::readFile(app.err);
        const std::string err = testsupport::readFile(app.err);
        // The program's lines begin with its name.
        const std::size_t line = err.find("morvaines: ");
        if (c.said) {
            ASSERT_NE(line, std::string::npos) << err;
            EXPECT_NE(err.substr(line, err.find('\n', line) - line).find(c.said), std::string::npos) << err;
        } else {
            EXPECT_EQ(line, std::string::npos) << err;
        }
        // The refused change is not kept; the one saved since is.
        EXPECT_EQ(listedAlerts(home).count(clicked), c.said ? 1u : 0u);
    }
}

// The upcoming alert's editor stores what it shows when the application
// resigns active, and every way the program ends resigns it first: closing
// the window, or a request to end (SIGTERM, SIGINT), also one made twice in
// quick succession (a second request hurries the end, but what the first
// began to keep is kept), while the editor shows its day wheel turned to 4
// days leaves 4 days in the settings.
TEST_F(AppWindowTest, AnEndingWindowStoresTheAlertTheEditorShows) {
    struct Way {
        const char* name;
        std::vector<int> signals; // none: the window closed
        int exitStatus;
    } const ways[] = {{"the window closed", {}, 0},
                      {"SIGTERM", {SIGTERM}, 128 + SIGTERM},
                      {"two SIGTERMs 20 ms apart", {SIGTERM, SIGTERM}, 128 + SIGTERM},
                      {"two SIGINTs 20 ms apart", {SIGINT, SIGINT}, 128 + SIGINT}};
    int round = 0;
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        const fs::path home = dir_.path() / ("home-" + std::to_string(++round));
        makeUsedHome(home);
        ASSERT_FALSE(HasFailure());
        const fs::path ready = dir_.path() / "turned.txt";
        fs::remove(ready);
        std::vector<std::string> args = {ready.string(), "app", "--home", home.string(), "--scale", "1"};
        args.insert(args.end(), kSampleDay.begin(), kSampleDay.end());
        Child app = spawnProgram(MORVAINES_ALERT_EDITOR_PROBE, args, dir_.path() / "app.txt");
        const std::uint64_t window = findWindow("Morvaines\\+", app.pid);
        ASSERT_NE(window, 0u) << testsupport::readFile(app.err);
        ASSERT_TRUE(waitForFile(ready, 60)) << testsupport::readFile(app.err);
        EXPECT_EQ(testsupport::readFile(ready), "4 Days Before");

        if (way.signals.empty()) {
            ASSERT_TRUE(testsupport::requestClose(window));
        }
        for (std::size_t i = 0; i < way.signals.size(); ++i) {
            if (i > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ASSERT_EQ(::kill(app.pid, way.signals[i]), 0);
        }
        EXPECT_EQ(waitForExit(app, 60), way.exitStatus) << testsupport::readFile(app.err);
        const auto settings = fnd::PropertyList::readFile(settingsFile(home));
        ASSERT_TRUE(settings) << settingsFile(home);
        const fnd::Value* days = settings->asDictionary().find("Alert2Days");
        ASSERT_TRUE(days);
        EXPECT_EQ(days->asInteger(), 4);
    }
}

// The end waits for a backup that takes long (held here until it is
// abandoned: the automatic backup of the window's leaving the foreground)
// within its grace, counted from the first request to end: after one
// request the program ends once the grace is over, after a second one well
// before, the backup abandoned either way and no backup file left, whole
// or partial; a third request ends the program at once, and what it leaves
// of the backup (a partial file, never a whole-looking one) goes at the
// next start.
TEST_F(AppWindowTest, TheEndWaitsForAHeldBackupWithinItsGraceAndASecondRequestCutsItShort) {
    constexpr double kGrace = ui::Application::kTerminationGraceSeconds;
    const struct {
        const char* requests;
        std::vector<int> more; // the requests after the first (SIGTERM), once the backup is held
        int exitStatus;        // -1: ended by the signal
        double below;          // seconds from the first request to the end
    } cases[] = {{"one SIGTERM", {}, 128 + SIGTERM, kGrace + 5},
                 {"a second SIGTERM", {SIGTERM}, 128 + SIGTERM, kGrace / 2},
                 // Signals of two kinds: two of one kind sent at once may come as one.
                 {"a SIGINT and a SIGHUP", {SIGINT, SIGHUP}, -1, kGrace / 2}};
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requests);
        const fs::path home = dir_.path() / ("home-" + std::to_string(++round));
        makeUsedHome(home);
        ASSERT_FALSE(HasFailure());
        const fs::path ready = dir_.path() / ("ready-" + std::to_string(round));
        const fs::path held = dir_.path() / ("held-" + std::to_string(round));
        std::vector<std::string> args = {ready.string(), held.string(), "app", "--home",
                                         home.string(),  "--scale",     "1"};
        args.insert(args.end(), kSampleDay.begin(), kSampleDay.end());
        Child app = spawnProgram(MORVAINES_BACKUP_HOLD_PROBE, args, dir_.path() / "app.txt");
        ASSERT_NE(findWindow("Morvaines\\+", app.pid), 0u) << testsupport::readFile(app.err);
        // A request to end before the stores are read leaves no backup to make.
        ASSERT_TRUE(waitForFile(ready, 60)) << testsupport::readFile(app.err);
        const auto asked = std::chrono::steady_clock::now();
        ASSERT_EQ(::kill(app.pid, SIGTERM), 0);
        ASSERT_TRUE(waitForFile(held, 30)) << "the backup is held: " << testsupport::readFile(app.err);
        for (const int signal : c.more)
            ASSERT_EQ(::kill(app.pid, signal), 0);
        EXPECT_EQ(waitForExit(app, 60), c.exitStatus) << testsupport::readFile(app.err);
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count(), c.below);

        // The backup files and those of backups not finished.
        auto left = [&](bool partial) {
            std::vector<std::string> names;
            for (const auto& entry : fs::directory_iterator(home / "Documents")) {
                const std::string name = entry.path().filename().string();
                if (partial ? morvaines::Backups::isUnfinishedBackupName(name)
                            : name.ends_with(morvaines::kBackupFileExtension))
                    names.push_back(name);
            }
            return names;
        };
        EXPECT_TRUE(left(false).empty()) << testing::PrintToString(left(false));
        if (c.exitStatus != -1) {
            EXPECT_TRUE(left(true).empty()) << testing::PrintToString(left(true));
        }
        // The next start (a listing) removes what is left, and reads the list.
        EXPECT_FALSE(listedAlerts(home).empty());
        EXPECT_TRUE(left(true).empty()) << testing::PrintToString(left(true));
    }
}

// A request to end that comes while the start's update of the list keeps
// the main thread busy (held here until it must stop, as a large list
// keeps it): a start asked for at once is told the application is ending
// and opens its own window once the first has ended; the busy update
// yields once the grace, counted from the first request, is over (the
// program ends within it and the stores' close), at once on a second
// request; and the next start finds the list whole.
TEST_F(AppWindowTest, AnEndRequestedWhileTheStartIsBusyEndsWithinItsGraceAndAStartMeanwhileOpensItsWindow) {
    constexpr double kGrace = ui::Application::kTerminationGraceSeconds;
    const struct {
        const char* requests;
        bool close; // the window closed, else SIGTERM
        bool again; // a second SIGTERM once the later start was told the first is ending
        int exitStatus;
        double below; // seconds from the first request to the end
    } cases[] = {{"one SIGTERM", false, false, 128 + SIGTERM, kGrace + 5},
                 {"the window closed", true, false, 0, kGrace + 5},
                 {"a second SIGTERM", false, true, 128 + SIGTERM, kGrace / 2}};
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requests);
        const fs::path home = dir_.path() / ("home-" + std::to_string(++round));
        const std::set<std::string> listedBefore = makeUsedHome(home);
        ASSERT_FALSE(HasFailure());
        const fs::path held = dir_.path() / ("held-" + std::to_string(round));
        std::vector<std::string> args = {held.string(), "app", "--home", home.string(), "--scale", "1"};
        args.insert(args.end(), kSampleDay.begin(), kSampleDay.end());
        Child first = spawnProgram(MORVAINES_START_HOLD_PROBE, args, dir_.path() / "first.txt");
        const std::uint64_t window = findWindow("Morvaines\\+", first.pid);
        ASSERT_NE(window, 0u) << testsupport::readFile(first.err);
        ASSERT_TRUE(waitForFile(held, 60)) << "the start is held: " << testsupport::readFile(first.err);
        const auto asked = std::chrono::steady_clock::now();
        if (c.close) {
            ASSERT_TRUE(testsupport::requestClose(window));
        } else {
            ASSERT_EQ(::kill(first.pid, SIGTERM), 0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        Child second = spawnApp({"app", "--home", home.string(), "--scale", "1"}, dir_.path() / "second.txt");
        const std::string line = "morvaines: the application on " + home.string() +
                                 " is ending; the new window opens once it has ended\n";
        for (int i = 0; i < 500 && testsupport::readFile(second.err).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(testsupport::readFile(second.err), line);
        if (c.again) {
            ASSERT_EQ(::kill(first.pid, SIGTERM), 0);
        }

        EXPECT_EQ(waitForExit(first, 60), c.exitStatus) << testsupport::readFile(first.err);
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count(), c.below);
        const std::uint64_t again = findWindow("Morvaines\\+", second.pid);
        ASSERT_NE(again, 0u) << testsupport::readFile(second.err);
        EXPECT_EQ(testsupport::readFile(second.err), line) << "said once";
        EXPECT_TRUE(testsupport::requestClose(again));
        EXPECT_EQ(waitForExit(second, 60), 0) << testsupport::readFile(second.err);
        EXPECT_EQ(listedAlerts(home), listedBefore);
    }
}

// A close that comes while the main screen's first read of the list keeps
// the main thread busy (held here until it must stop, as a large list keeps
// it) is the application's end from then on: the read stops, nothing more
// is shown, and the program ends (here once the answer to its end report
// has come, late). Of two starts asked for together meanwhile (a double
// click on the menu entry), one opens its own window once the first has
// ended and the other hands its file to that one; the next listing finds
// the list as it was.
TEST_F(AppWindowTest, AWindowClosedDuringItsFirstReadEndsAndOfTwoLaterStartsOneOpensItsWindow) {
    const fs::path home = dir_.path() / "home";
    const std::set<std::string> listedBefore = makeUsedHome(home);
    ASSERT_FALSE(HasFailure());
    testsupport::FakeAnalyticsService service;
    service.setReply(testsupport::HttpReply::text("", 200).withDelay(3));
    const fs::path held = dir_.path() / "held";
    std::vector<std::string> args = {held.string(), "--first-read", "app", "--home", home.string(), "--scale", "1"};
    args.insert(args.end(), kSampleDay.begin(), kSampleDay.end());
    ::setenv("MORVAINES_ANALYTICS_KEY", "MVTESTKEY0123456789Z", 1);
    ::setenv("MORVAINES_ANALYTICS_URL", service.url().c_str(), 1);
    Child first = spawnProgram(MORVAINES_START_HOLD_PROBE, args, dir_.path() / "first.txt");
    ::unsetenv("MORVAINES_ANALYTICS_KEY");
    ::unsetenv("MORVAINES_ANALYTICS_URL");
    const std::uint64_t window = findWindow("Morvaines\\+", first.pid);
    ASSERT_NE(window, 0u) << testsupport::readFile(first.err);
    ASSERT_TRUE(waitForFile(held, 60)) << "the first read is held: " << testsupport::readFile(first.err);
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(testsupport::requestClose(window));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::vector<fs::path> backups;
    std::vector<Child> later;
    for (const char* name : {"2026-03-01_10-00.morvainesbackup", "2026-03-02_10-00.morvainesbackup"}) {
        backups.push_back(dir_.path() / name);
        testsupport::writeFile(backups.back(), "backup bytes");
        later.push_back(spawnApp({"app", "--home", home.string(), "--scale", "1", backups.back().string()},
                                 dir_.path() / ("later-" + std::to_string(later.size()) + ".txt")));
    }
    EXPECT_EQ(waitForExit(first, 60), 0) << testsupport::readFile(first.err);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count(),
              ui::Application::kTerminationGraceSeconds + 5);

    // The one that hands its file over ends; the other opens its window.
    std::optional<std::size_t> handed;
    for (int i = 0; i < 3000 && !handed; ++i) {
        for (std::size_t j = 0; j < later.size() && !handed; ++j)
            if (int status = 0; ::waitpid(later[j].pid, &status, WNOHANG) == later[j].pid) {
                later[j].pid = -1;
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << testsupport::readFile(later[j].err);
                handed = j;
            }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(handed) << "neither start handed its file over: " << testsupport::readFile(later[0].err)
                        << testsupport::readFile(later[1].err);
    const std::size_t serving = 1 - *handed;
    const std::string waiting = "morvaines: the application on " + home.string() +
                                " is ending; the new window opens once it has ended\n";
    EXPECT_EQ(testsupport::readFile(later[*handed].err),
              waiting + "morvaines: the application runs already on " + home.string() + "; 1 file handed to it\n");
    const std::uint64_t again = findWindow("Morvaines\\+", later[serving].pid);
    ASSERT_NE(again, 0u) << testsupport::readFile(later[serving].err);
    EXPECT_EQ(testsupport::readFile(later[serving].err), waiting);
    for (const fs::path& backup : backups)
        EXPECT_TRUE(waitForFile(home / "Documents/Inbox" / backup.filename(), 20))
            << "the new window took " << backup.filename();
    EXPECT_TRUE(testsupport::requestClose(again));
    EXPECT_EQ(waitForExit(later[serving], 60), 0) << testsupport::readFile(later[serving].err);
    EXPECT_EQ(listedAlerts(home), listedBefore);
}

// A home of a real user's size: two thousand people from an address book,
// laid out by a listing, its walkthrough done. The window's end takes its
// stores and their many objects down in order, whether it is closed or
// told to end: the program ends as it says, leaves no crash report behind,
// and the next listing reads the same list.
TEST_F(AppWindowTest, AWindowOnAHomeOfThousandsOfPeopleEndsWholeClosedOrSignalled) {
    const fs::path books = dir_.path() / "books";
    ASSERT_TRUE(morvaines::tools::writeAddressBook(books / "generated", 2000, 0, 0));
    const fs::path home = dir_.path() / "home";
    auto listing = [&] {
        return testsupport::runProcess({MORVAINES_APP_EXECUTABLE, "--home", home.string(), "--contacts",
                                        (books / "generated").string(), "--today", "2026-03-15 13:00",
                                        "--zone", "Europe/Prague", "--format", "json"});
    };
    const testsupport::ProgramRun first = listing();
    ASSERT_EQ(first.exitCode, 0) << first.err;
    auto values = fnd::PropertyList::readFile(settingsFile(home));
    ASSERT_TRUE(values);
    fnd::Dictionary dictionary = values->asDictionary();
    dictionary.set("InstalledVersion", fnd::Value("1.0"));
    ASSERT_TRUE(fnd::PropertyList::writeFile(settingsFile(home), fnd::Value(dictionary),
                                             fnd::PropertyListFormat::Binary));
    const fs::path crashReports = home / "Library/Caches/org.krcrash.crash-reporter-data";

    for (const int signal : {0, SIGTERM}) {
        SCOPED_TRACE(signal ? "SIGTERM" : "the window closed");
        Child app = spawnApp({"app", "--home", home.string(), "--scale", "1", "--today", "2026-03-15 13:00",
                              "--zone", "Europe/Prague"},
                             dir_.path() / "app.txt");
        const std::uint64_t window = findWindow("Morvaines\\+", app.pid);
        ASSERT_NE(window, 0u) << testsupport::readFile(app.err);
        // The main screen's list in, and a moment more for its rows.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        if (signal)
            ASSERT_EQ(::kill(app.pid, signal), 0);
        else
            ASSERT_TRUE(testsupport::requestClose(window));
        EXPECT_EQ(waitForExit(app, 60), signal ? 128 + signal : 0) << testsupport::readFile(app.err);
        const std::string err = testsupport::readFile(app.err);
        EXPECT_EQ(err.find("free"), std::string::npos) << err;
        EXPECT_EQ(err.find("ERROR"), std::string::npos) << err;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(crashReports, ec), end; !ec && it != end; it.increment(ec))
            EXPECT_FALSE(it->is_regular_file()) << "a crash report: " << it->path();
    }
    const testsupport::ProgramRun after = listing();
    ASSERT_EQ(after.exitCode, 0) << after.err;
    EXPECT_EQ(after.out, first.out);
}

// An application that has begun to end takes no more starts: a start that
// meets it while its end waits for its work (here the answer to its end
// report, which comes late) says so in one line, waits for it to end, and
// then opens its own window with the file it was given.
TEST_F(AppWindowTest, AStartWhileTheLastWindowIsEndingOpensItsOwnWindowOnceThatHasEnded) {
    testsupport::FakeAnalyticsService service;
    service.setReply(testsupport::HttpReply::text("", 200).withDelay(4));
    const std::string home = (dir_.path() / "home").string();
    ::setenv("MORVAINES_ANALYTICS_KEY", "MVTESTKEY0123456789Z", 1);
    ::setenv("MORVAINES_ANALYTICS_URL", service.url().c_str(), 1);
    Child first =
        spawnApp({"app", "--home", home, "--contacts", "sample", "--scale", "1"}, dir_.path() / "first.txt");
    ::unsetenv("MORVAINES_ANALYTICS_KEY");
    ::unsetenv("MORVAINES_ANALYTICS_URL");
    const std::uint64_t window = findWindow("Morvaines\\+", first.pid);
    ASSERT_NE(window, 0u) << testsupport::readFile(first.err);
    ASSERT_TRUE(testsupport::requestClose(window));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    int status = 0;
    ASSERT_EQ(::waitpid(first.pid, &status, WNOHANG), 0) << "the first is still ending";

    const fs::path backup = dir_.path() / "2026-03-01_10-00.morvainesbackup";
    testsupport::writeFile(backup, "backup bytes");
    Child second =
        spawnApp({"app", "--home", home, "--scale", "1", backup.string()}, dir_.path() / "second.txt");
    EXPECT_EQ(waitForExit(first, 60), 0) << testsupport::readFile(first.err);
    const std::uint64_t again = findWindow("Morvaines\\+", second.pid);
    ASSERT_NE(again, 0u) << testsupport::readFile(second.err);
    const std::string said = testsupport::readFile(second.err);
    const std::string line =
        "morvaines: the application on " + home + " is ending; the new window opens once it has ended\n";
    EXPECT_EQ(said.rfind(line, 0), 0u) << said;
    EXPECT_EQ(said.find(line, 1), std::string::npos) << "said once: " << said;
    EXPECT_TRUE(waitForFile(fs::path(home) / "Documents/Inbox" / backup.filename(), 20))
        << "the new window took the file";
    EXPECT_TRUE(testsupport::requestClose(again));
    EXPECT_EQ(waitForExit(second, 60), 0) << testsupport::readFile(second.err);
}

// A backup handed at the first start whose question is still open when the
// program ends is asked about again at the next start (its copy waits in
// the inbox), and the copy is not made again, also when the backup is
// handed again: one file lies there.
TEST_F(AppWindowTest, AQuestionStillOpenAtTheEndIsAskedAgainAtTheNextStart) {
    const fs::path home = dir_.path() / "home";
    const fs::path backup = dir_.path() / "2026-03-12_18-00.morvainesbackup";
    testsupport::writeFile(backup, "a backup's bytes");
    const fs::path inbox = home / "Documents/Inbox";
    auto inboxFiles = [&] {
        std::vector<std::string> names;
        std::error_code ec;
        for (fs::directory_iterator it(inbox, ec), end; !ec && it != end; it.increment(ec))
            names.push_back(it->path().filename().string());
        return names;
    };
    const std::vector<std::string> copy = {backup.filename().string()};
    struct Start {
        const char* name;
        std::vector<std::string> files;
    } const starts[] = {{"the first start, handed the backup", {backup.string()}},
                        {"the next start", {}},
                        {"a start handed the backup again", {backup.string()}}};
    for (const Start& start : starts) {
        SCOPED_TRACE(start.name);
        const fs::path ready = dir_.path() / "asked.txt";
        fs::remove(ready);
        std::vector<std::string> args = {ready.string(), "app", "--home", home.string(), "--scale", "1"};
        args.insert(args.end(), kSampleDay.begin(), kSampleDay.end());
        args.insert(args.end(), start.files.begin(), start.files.end());
        Child app = spawnProgram(MORVAINES_ALERT_SHOWN_PROBE, args, dir_.path() / "app.txt");
        ASSERT_TRUE(waitForFile(ready, 60)) << testsupport::readFile(app.err);
        EXPECT_EQ(testsupport::readFile(ready), "Restore from Backup?");
        ASSERT_EQ(::kill(app.pid, SIGTERM), 0);
        EXPECT_EQ(waitForExit(app, 60), 128 + SIGTERM) << testsupport::readFile(app.err);
        EXPECT_EQ(inboxFiles(), copy);
    }
    EXPECT_EQ(testsupport::readFile(backup), "a backup's bytes") << "the handed file stays as it was";
}

// A restore agreed to and cut short: when the run ends once the restore
// committed (told to end, or killed), before the result is said and the
// inbox copy deleted, the next start neither asks about the backup again
// nor keeps its copy: the first question it asks is the one about the file
// handed to it. Killed at the answer, before the restore ran, it asks about
// the backup again first.
TEST_F(AppWindowTest, ARestoreCutShortIsAskedAboutAgainOnlyWhenItDidNotCommit) {
    const fs::path backup = dir_.path() / "2026-03-10_09-30.morvainesbackup";
    fs::copy_file(fs::path(MORVAINES_SOURCE_DIR) / "tests/screens/main/walks/files" / backup.filename(),
                  backup);
    const fs::path exported = dir_.path() / "Old Data.mvxport";
    testsupport::writeFile(exported, "an export's bytes");
    struct Cut {
        const char* moment;
        int exitStatus;
        const char* firstQuestion;
        std::vector<std::string> inbox;
    } const cuts[] = {
        {"ended", 128 + SIGTERM, "Import from Morvaines Classic?", {"Old Data.mvxport"}},
        {"killed", -1, "Import from Morvaines Classic?", {"Old Data.mvxport"}},
        {"answered", -1, "Restore from Backup?", {"2026-03-10_09-30.morvainesbackup", "Old Data.mvxport"}},
    };
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.moment);
        const fs::path home = dir_.path() / (std::string("home-") + cut.moment);
        const fs::path inbox = home / "Documents/Inbox";
        std::vector<std::string> args = {cut.moment, "app", "--home", home.string(), "--scale", "1"};
        args.insert(args.end(), kSampleDay.begin(), kSampleDay.end());
        args.push_back(backup.string());
        Child agreed = spawnProgram(MORVAINES_RESTORE_END_PROBE, args, dir_.path() / "agreed.txt");
        EXPECT_EQ(waitForExit(agreed, 60), cut.exitStatus) << testsupport::readFile(agreed.err);
        ASSERT_TRUE(fs::exists(inbox / backup.filename())) << "the cut left the copy";

        const fs::path ready = dir_.path() / "asked.txt";
        fs::remove(ready);
        args = {ready.string(), "app", "--home", home.string(), "--scale", "1"};
        args.insert(args.end(), kSampleDay.begin(), kSampleDay.end());
        args.push_back(exported.string());
        Child next = spawnProgram(MORVAINES_ALERT_SHOWN_PROBE, args, dir_.path() / "next.txt");
        ASSERT_TRUE(waitForFile(ready, 60)) << testsupport::readFile(next.err);
        EXPECT_EQ(testsupport::readFile(ready), cut.firstQuestion);
        ASSERT_EQ(::kill(next.pid, SIGTERM), 0);
        EXPECT_EQ(waitForExit(next, 60), 128 + SIGTERM) << testsupport::readFile(next.err);
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(inbox))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, cut.inbox);
    }
}

// An address book chosen with --contacts whose folder moved to one that
// khard's configuration names is followed there by the window's start as by
// the listing's: its alert says so, and the choice names the new folder.
TEST_F(AppWindowTest, TheWindowFollowsAnAddressBookChosenByItsPathToAFolderKhardNames) {
    const fs::path home = dir_.path() / "home", chosen = dir_.path() / "books/family",
                   moved = dir_.path() / "elsewhere/family", khard = dir_.path() / "khard.conf";
    fs::create_directories(chosen);
    testsupport::writeFile(chosen / "displayname", "Family\n");
    testsupport::writeFile(chosen / "anna.vcf", apptest::vcard("U-ANNA", "Anna", "Adams", "1985-03-20"));
    std::vector<std::string> listing = {MORVAINES_APP_EXECUTABLE, "--home", home.string(), "--contacts",
                                        chosen.string()};
    listing.insert(listing.end(), kSampleDay.begin() + 2, kSampleDay.end());
    const testsupport::ProgramRun first = testsupport::runProcess(listing);
    ASSERT_EQ(first.exitCode, 0) << first.err;

    fs::create_directories(moved.parent_path());
    fs::rename(chosen, moved);
    testsupport::writeFile(khard, "[addressbooks]\n[[family]]\npath = " + moved.string() + "\n");
    const fs::path ready = dir_.path() / "shown.txt";
    std::vector<std::string> args = {ready.string(), "app", "--home", home.string(), "--scale", "1"};
    args.insert(args.end(), kSampleDay.begin() + 2, kSampleDay.end());
    Child app = [&] {
        // The contact tools' configurations are the test's own.
        const testsupport::ScopedVariable khardConfiguration("KHARD_CONFIG", khard.string());
        const testsupport::ScopedVariable vdirsyncerConfiguration(
            "VDIRSYNCER_CONFIG", (dir_.path() / "no-vdirsyncer-config").string());
        return spawnProgram(MORVAINES_ALERT_SHOWN_PROBE, args, dir_.path() / "app.txt");
    }();
    ASSERT_TRUE(waitForFile(ready, 60)) << testsupport::readFile(app.err);
    EXPECT_EQ(testsupport::readFile(ready), "Address Book Moved");
    ASSERT_EQ(::kill(app.pid, SIGTERM), 0);
    EXPECT_EQ(waitForExit(app, 60), 128 + SIGTERM) << testsupport::readFile(app.err);
    const auto settings =
        fnd::PropertyList::readFile(home / "Library/Preferences/com.tarnwickcode.morvainesplus.plist");
    ASSERT_TRUE(settings);
    std::vector<std::string> books;
    for (const fnd::Value& book : settings.value()[contacts::kChosenAddressBooksDefaultsKey].asArray())
        books.push_back(book.asString());
    EXPECT_EQ(books, std::vector<std::string>{moved.string()});
}

// The window is tied to its menu entry: its class (X11's WM_CLASS) is the
// one the entry names as StartupWMClass, and it carries the application's
// icon, so a dock shows it as the entry's, with the entry's picture.
TEST_F(AppWindowTest, TheWindowHasTheClassItsMenuEntryNamesAndTheApplicationsIcon) {
    const std::string entry =
        testsupport::readFile(fs::path(MORVAINES_SOURCE_DIR) / "desktop/morvaines.desktop");
    std::smatch named;
    ASSERT_TRUE(std::regex_search(entry, named, std::regex("\nStartupWMClass=([^\n]+)\n")));
    const std::string windowClass = named[1];

    Child app =
        spawnApp({"app", "--home", (dir_.path() / "home").string(), "--contacts", "sample", "--scale", "1"},
                 dir_.path() / "err.txt");
    const std::uint64_t window = findWindow("Morvaines\\+", app.pid);
    ASSERT_NE(window, 0u) << testsupport::readFile(app.err);
    const auto classes = testsupport::runProcess({"xprop", "-id", std::to_string(window), "WM_CLASS"});
    EXPECT_EQ(classes.out, "WM_CLASS(STRING) = \"" + windowClass + "\", \"" + windowClass + "\"\n")
        << classes.err;
    // The icon's first two numbers are its size (read as numbers, which
    // xprop would otherwise draw).
    const auto icon = testsupport::runProcess(
        {"xprop", "-id", std::to_string(window), "-f", "_NET_WM_ICON", "32c", " = $0, $1\n", "_NET_WM_ICON"});
    EXPECT_EQ(icon.out, "_NET_WM_ICON(CARDINAL) = 128, 128\n") << icon.err;

    EXPECT_TRUE(testsupport::requestClose(window));
    EXPECT_EQ(waitForExit(app, 30), 0) << testsupport::readFile(app.err);
}

// With a service key the window's application reports its session: the
// start report at launch, and, when the window closes, the pause report of
// its leaving the front and the end report, whose answer the program waits
// for before it ends.
TEST_F(AppWindowTest, AnalyticsStartsWithTheWindowAndItsEndReportGoesOutBeforeTheProgramEnds) {
    testsupport::FakeAnalyticsService service;
    constexpr double kAnswerDelay = 1.5;
    service.setReply(testsupport::HttpReply::text("", 200).withDelay(kAnswerDelay));
    const std::string key = "MVTESTKEY0123456789Z";
    const std::string home = (dir_.path() / "home").string();
    ::setenv("MORVAINES_ANALYTICS_KEY", key.c_str(), 1);
    ::setenv("MORVAINES_ANALYTICS_URL", service.url().c_str(), 1);
    Child app =
        spawnApp({"app", "--home", home, "--contacts", "sample", "--scale", "1"}, dir_.path() / "err.txt");
    ::unsetenv("MORVAINES_ANALYTICS_KEY");
    ::unsetenv("MORVAINES_ANALYTICS_URL");
    ASSERT_GT(app.pid, 0);
    const std::uint64_t window = findWindow("Morvaines\\+", app.pid);
    ASSERT_NE(window, 0u) << testsupport::readFile(app.err);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (service.reportCount() < 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(service.reportCount(), 1u) << "the start report";

    const auto closed = std::chrono::steady_clock::now();
    EXPECT_TRUE(testsupport::requestClose(window));
    EXPECT_EQ(waitForExit(app, 30), 0) << testsupport::readFile(app.err);
    // Not a speed check: the program cannot have ended before the answer came.
    EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - closed).count(), kAnswerDelay)
        << "the program waited for the answer to its end report";
    const auto reports = service.reports();
    ASSERT_EQ(reports.size(), 3u) << "the pause and end reports went out before the program ended";
    EXPECT_TRUE(service.malformed().empty());
    EXPECT_EQ(reports[0].apiKey, key);
    for (const std::size_t later : {1u, 2u}) {
        ASSERT_EQ(reports[later].sessions.size(), 1u);
        EXPECT_EQ(reports[later].sessions[0].start, reports[0].sessionStart);
        EXPECT_GE(reports[later].sessions[0].length, 0) << "the session paused, then ended";
    }

    // The log names the key by its first four characters only.
    const std::string log = testsupport::readFile(fs::path(home) / "Library/Logs/morvaines.log");
    EXPECT_NE(log.find("Starting analytics (key MVTE"), std::string::npos) << log;
    EXPECT_EQ(log.find(key), std::string::npos);
    EXPECT_EQ(testsupport::readFile(app.err).find(key), std::string::npos);
}

// Where the walkthrough's controls stand on a tall phone, in points, and the
// colour of the Next button's face: the walkthrough as the application
// presents it on a new home, laid out in a window of this process.
struct WalkthroughPoints {
    gfx::Point next;            // Next, and Done on the last page
    std::uint32_t nextFace = 0; // a pixel of Next's face, left of its title
    gfx::Point nextFacePoint;
    gfx::Point syncNow; // the Contacts page's, once it shows
    gfx::Point ok;      // the choice of address books' OK
};
WalkthroughPoints walkthroughPoints() {
    fnd::RunLoopTestApi::reset(fnd::RunLoop::main());
    fnd::RunLoop::main().bindToCurrentThread();
    ui::ApplicationTestApi::reset();
    dev::Device::configurePhone(true, 1);
    WalkthroughPoints points;
    {
        auto window = std::make_shared<ui::Window>(dev::Screen::main().bounds());
        window->setRootViewController(std::make_shared<ui::ViewController>());
        window->makeKeyAndVisible();
        auto walkthrough = std::make_shared<morvaines::WalkthroughViewController>();
        walkthrough->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
        window->rootViewController()->presentViewController(walkthrough, false);
        testsupport::TestDriver driver;
        driver.layout();
        const gfx::Rect next = testsupport::TestDriver::screenFrame(*walkthrough->nextButton());
        points.next = next.center();
        points.nextFacePoint = {next.minX() + 8, next.center().y};
        if (auto shown = ui::renderScreen(1))
            points.nextFace = shown->pixelAt(static_cast<int>(points.nextFacePoint.x),
                                             static_cast<int>(points.nextFacePoint.y));
        // The Contacts page's button where it is once its page is in front.
        const auto& page = walkthrough->pages().at(static_cast<std::size_t>(walkthrough->pageAddressBook()));
        for (const auto& v : page->subviews())
            if (auto button = std::dynamic_pointer_cast<ui::Button>(v))
                points.syncNow = testsupport::TestDriver::screenFrame(*button).center() -
                                 gfx::Point(page->frame().minX(), 0);
        // A screen with the sync screen's OK, presented as the walkthrough presents it.
        auto screen = std::make_shared<ui::ViewController>();
        screen->navigationItem().setRightBarButtonItem(
            morvaines::morvainesBarButtonItem("OK", morvaines::ButtonStyleDarkDoneButtonItem, [] {}), false);
        auto navigation = ui::NavigationController::withRoot(screen);
        navigation->setModalPresentationStyle(ui::ModalPresentationStyle::CurrentContext);
        walkthrough->presentViewController(navigation, false);
        driver.layout();
        if (auto ok = driver.findByTitle("OK"))
            points.ok = testsupport::TestDriver::screenFrame(*ok).center();
    }
    ui::ApplicationTestApi::reset();
    fnd::RunLoopTestApi::reset(fnd::RunLoop::main());
    return points;
}

// The people of the list in a store of the application, by name (read only).
std::vector<std::string> listedPeople(const fs::path& store) {
    std::vector<std::string> names;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt* rows = nullptr;
        if (sqlite3_prepare_v2(db,
                               "SELECT ZCONTACT.ZABFIRSTNAME || ' ' || ZCONTACT.ZABLASTNAME FROM ZEVENT JOIN "
                               "ZCONTACT ON ZEVENT.ZCONTACT = ZCONTACT.Z_PK ORDER BY 1",
                               -1, &rows, nullptr) == SQLITE_OK)
            while (sqlite3_step(rows) == SQLITE_ROW)
                names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(rows, 0)));
        sqlite3_finalize(rows);
    }
    sqlite3_close(db);
    return names;
}

// A new user whose address books khard and vdirsyncer keep starts the
// application from the menu: the installed entry's command, in a folder of
// its own, with nothing named. The walkthrough's Contacts sync brings their
// people into the list, read where they are, and the run writes nothing outside the
// application's XDG folders: not in the folder it was started in, not in the
// address books.
TEST_F(AppWindowTest, ANewUserStartedFromTheMenuSeesTheirOwnPeopleAndNothingIsWrittenElsewhere) {
    const fs::path home = dir_.path() / "user", started = dir_.path() / "started",
                   runtime = dir_.path() / "run";
    apptest::configureContactTools(home);
    testsupport::writeFile(home / "contacts/friends/anna.vcf",
                           apptest::vcard("U-ANNA", "Anna", "Adams", "1985-03-20"));
    testsupport::writeFile(home / ".local/share/vdirsyncer/contacts/work/bob.vcf",
                           apptest::vcard("U-BOB", "Bob", "Brown", "--0402"));
    const auto entry = apptest::installMenuEntry(home);
    fs::create_directories(started);
    // The private runtime folder of the user's desktop session.
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    const auto before = apptest::filesBelow(home);
    std::vector<std::string> environment = apptest::userEnvironment(home);
    environment.push_back("XDG_RUNTIME_DIR=" + runtime.string());

    const fs::path output = dir_.path() / "app.txt";
    testsupport::RunningProgram app(apptest::execArguments(entry.at("Exec")), environment, output, started);
    ASSERT_TRUE(app.started());
    const std::uint64_t window = findWindow("Morvaines\\+", app.pid());
    ASSERT_NE(window, 0u) << testsupport::readFile(output);
    const auto picture = testsupport::grabWindow(window);
    ASSERT_TRUE(picture);
    const double scale = picture->pixelWidth() / 320.0; // a tall phone is 320 points wide
    const WalkthroughPoints points = walkthroughPoints();
    ASSERT_NE(points.syncNow, gfx::Point()) << "the Contacts page has its Sync Now";
    ASSERT_NE(points.ok, gfx::Point()) << "the choice of address books has its OK";
    auto clickAt = [&](const gfx::Point& p) {
        testsupport::runProcess({"xdotool", "mousemove", "--window", std::to_string(window),
                                 std::to_string(std::lround(p.x * scale)),
                                 std::to_string(std::lround(p.y * scale)), "click", "1"});
    };
    auto pause = [](int milliseconds) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    };
    // The walkthrough is up once its Next shows (the start-up screen before it takes no clicks).
    auto nextShows = [&] {
        const auto shown = testsupport::grabWindow(window);
        if (!shown)
            return false;
        const std::uint32_t pixel =
            shown->pixelAt(static_cast<int>(std::lround(points.nextFacePoint.x * scale)),
                           static_cast<int>(std::lround(points.nextFacePoint.y * scale)));
        for (int shift : {0, 8, 16})
            if (std::abs(static_cast<int>((pixel >> shift) & 0xff) -
                         static_cast<int>((points.nextFace >> shift) & 0xff)) > 24)
                return false;
        return true;
    };
    for (int attempt = 0; attempt < 120 && !nextShows(); ++attempt)
        pause(250);
    ASSERT_TRUE(nextShows()) << testsupport::readFile(output);

    // Next to the Contacts page; its Sync Now, then OK on the choice of
    // address books, every one ticked: the people come into the list.
    clickAt(points.next);
    pause(1000);
    clickAt(points.next);
    pause(1000);
    clickAt(points.syncNow);
    pause(1500);
    clickAt(points.ok);
    const fs::path store = home / ".local/share/morvaines/Documents/CoreDataStores/MorvainesPlus.storedata";
    const std::vector<std::string> everyone = {"Anna Adams", "Bob Brown"};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (listedPeople(store) != everyone && std::chrono::steady_clock::now() < deadline)
        pause(100);
    EXPECT_EQ(listedPeople(store), everyone) << testsupport::readFile(output);

    // On past Kinlink to the last page, whose Done ends the walkthrough,
    // which the settings record.
    const fs::path settings = home / ".config/morvaines";
    auto walkthroughDone = [&] {
        for (const auto& [file, bytes] : apptest::filesBelow(settings))
            if (bytes.find("InstalledVersion") != std::string::npos)
                return true;
        return false;
    };
    pause(1500);
    clickAt(points.next);
    pause(1000);
    clickAt(points.next);
    for (int attempt = 0; attempt < 60 && !walkthroughDone(); ++attempt)
        pause(250);
    ASSERT_TRUE(walkthroughDone()) << testsupport::readFile(output);

    EXPECT_TRUE(testsupport::requestClose(window));
    EXPECT_EQ(app.wait(30), 0) << testsupport::readFile(output);
    EXPECT_TRUE(fs::is_empty(started));
    auto after = apptest::filesBelow(home);
    std::erase_if(after, [](const auto& file) { return apptest::inApplicationFolders(file.first); });
    EXPECT_EQ(after, before) << "only the application's XDG folders changed";
    for (const auto& [file, bytes] : apptest::filesBelow(runtime))
        EXPECT_TRUE(file.starts_with("morvaines/")) << file;
}

// --- the application in this process's window ------------------------------------------------

class AppInWindowTest : public AppWindowTest {
protected:
    void SetUp() override {
        AppWindowTest::SetUp();
        fnd::RunLoopTestApi::reset(fnd::RunLoop::main());
        fnd::RunLoop::main().bindToCurrentThread();
        fnd::setEnvironment(testsupport::fixedEnvironment());
        ui::ApplicationTestApi::reset();
        // A shared book made before (by a screen built without a home, say)
        // holds its files' paths as they were then: relative ones would put
        // this test's map in the working folder.
        morvaines::ZoveVizeTestApi::resetSharedBook();
        workingFolderBefore_ = workingFolder();
        ASSERT_TRUE(fnd::AppHome::setPath(dir_.path() / "home"));
    }
    void TearDown() override {
        ui::Application::shared().terminate();
        ui::Application::shared().setDelegate(nullptr);
        contacts::ContactsDatabase::setShared(nullptr);
        morvaines::ZoveVizeTestApi::resetSharedBook();
        for (const char* key : {"InstalledVersion", "Passcode", "AutomaticContactSync"})
            fnd::UserDefaults::standard().removeObject(key);
        (void)fnd::UserDefaults::standard().synchronize();
        sec::KeychainTestApi::setShared(nullptr);
        ui::ApplicationTestApi::reset();
        display_.reset();
        fnd::RunLoopTestApi::reset(fnd::RunLoop::main());
        // Everything the application writes lives in its home.
        for (const std::string& name : workingFolder())
            EXPECT_TRUE(workingFolderBefore_.count(name)) << name << " written in the working folder";
    }
    static std::set<std::string> workingFolder() {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(fs::current_path()))
            names.insert(entry.path().filename().string());
        return names;
    }

    static bool waitFor(const std::function<bool()>& done) { return fnd::RunLoop::main().runUntil(done, 30); }
    // The window at scale 1 (the caret does not blink: pictures must not depend on the moment).
    void openWindow(ui::DeviceKind device = ui::DeviceKind::TallPhone) {
        ui::DisplayOptions options;
        options.device = device;
        options.scale = 1;
        options.caretBlinks = false;
        auto opened = ui::Display::open(options);
        ASSERT_TRUE(opened) << opened.error().localizedDescription();
        display_ = std::move(*opened);
    }
    // A used home (the first run over) in the window at scale 1: the main
    // screen shown and the start-up update done.
    void launchUsedHomeInWindow(ui::DeviceKind device = ui::DeviceKind::TallPhone,
                                morvaines::ServiceIdentifiers identifiers = {}) {
        fnd::UserDefaults::standard().set("InstalledVersion", fnd::Value("1.0"));
        ASSERT_NO_FATAL_FAILURE(openWindow(device));
        auto delegate =
            std::make_shared<morvaines::AppDelegate>(morvaines::applicationServices(std::move(identifiers)));
        ui::Application::shared().setDelegate(delegate);
        ui::Application::shared().launch();
        ASSERT_TRUE(waitFor([&] { return delegate->mainScreenShown(); }));
        waitFor([] { return !morvaines::ZoveVize::sharedBook().startupProcessing(); });
    }
    std::shared_ptr<ui::ViewController> front() {
        auto delegate =
            std::dynamic_pointer_cast<morvaines::AppDelegate>(ui::Application::shared().delegate());
        // The lock stands over everything when it is up.
        auto base = delegate && delegate->pinControllerContainer() ? delegate->pinControllerContainer()
                                                                   : delegate->window()->rootViewController();
        auto top = base->topPresentedViewController();
        // The main screen shows its top screen's navigation controller.
        if (auto container = std::dynamic_pointer_cast<morvaines::SlidingViewController>(top))
            top = container->topViewController();
        if (auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(top))
            return navigation->topViewController();
        return top;
    }
    // The main screen when it is the window's root.
    std::shared_ptr<morvaines::SlidingViewController> mainScreen() {
        return std::dynamic_pointer_cast<morvaines::SlidingViewController>(
            ui::Application::shared().delegate()->window()->rootViewController());
    }
    // The walkthrough once the window shows it (null when it does not come).
    std::shared_ptr<morvaines::WalkthroughViewController> waitForWalkthrough() {
        std::shared_ptr<morvaines::WalkthroughViewController> walkthrough;
        waitFor([&] {
            walkthrough = std::dynamic_pointer_cast<morvaines::WalkthroughViewController>(front());
            return walkthrough != nullptr;
        });
        return walkthrough;
    }
    // Clicks on Next until the walkthrough rests on `page` with nothing over
    // it; whether it got there.
    bool clickNextTo(morvaines::WalkthroughViewController& walkthrough, int page) {
        auto atRest = [&] {
            return !walkthrough.presentedViewController() &&
                   walkthrough.nextButton()->isUserInteractionEnabled() &&
                   fnd::RunLoop::main().time() >= ui::Animations::runningUntil();
        };
        while (walkthrough.currentPage() < page) {
            const int from = walkthrough.currentPage();
            if (!waitFor(atRest))
                return false;
            click(*walkthrough.nextButton());
            if (!waitFor([&] { return walkthrough.currentPage() == from + 1 && atRest(); }))
                return false;
        }
        return walkthrough.currentPage() == page && waitFor(atRest);
    }
    // Opens a screen from the main screen's menu: a click on the menu button
    // (a phone's; a tablet's menu stands beside the top screen), then on the
    // row of that title; the screen of that class in front, at rest and
    // `ready` (null when none comes).
    template <class Screen>
    std::shared_ptr<Screen> openFromMainScreen(const std::string& title, std::function<bool(Screen&)> ready) {
        auto container = mainScreen();
        testsupport::TestDriver driver;
        if (!container)
            return nullptr;
        auto menuButton =
            driver.findByAccessibilityLabel(fnd::localizedString("Accessibility_MenuButton", "Menu"));
        if (menuButton) {
            click(*menuButton);
            if (!waitFor([&] { return container->topViewInteractionBlock() != nullptr; }))
                return nullptr;
        }
        // The row's text in the menu (the top screen's title may read the same).
        auto menu = container->underLeftView();
        auto row = driver.find([&](const ui::View& v) {
            auto label = dynamic_cast<const ui::Label*>(&v);
            return label && label->text() == title && v.isDescendantOf(menu.get());
        });
        if (!row)
            return nullptr;
        // On the row's text: a tablet's menu rows reach under the top screen.
        driver.layout();
        const gfx::Rect text = testsupport::TestDriver::screenFrame(*row);
        clickAt({text.x() + std::min(text.width() / 2, 20.0), text.center().y});
        std::shared_ptr<Screen> screen;
        auto shown = [&] {
            screen = std::dynamic_pointer_cast<Screen>(front());
            return screen && (!menuButton || container->topViewHasFocus()) &&
                   fnd::RunLoop::main().time() >= ui::Animations::runningUntil() && ready(*screen);
        };
        return waitFor(shown) ? screen : nullptr;
    }
    // The application ended, then the listing of its home ("--format json",
    // no Contacts, the fixed day) into `json`.
    void listHome(std::string& json) {
        ui::Application::shared().terminate();
        const fs::path emptyContacts = dir_.path() / "NoContacts";
        fs::create_directories(emptyContacts);
        testsupport::writeFile(emptyContacts / "displayname", "No one");
        const fs::path out = dir_.path() / "listing.json";
        const std::string command = testsupport::shellQuoted(MORVAINES_APP_EXECUTABLE) + " --home " +
                                    testsupport::shellQuoted((dir_.path() / "home").string()) +
                                    " --contacts " + testsupport::shellQuoted(emptyContacts.string()) +
                                    " --today '2026-03-15 13:00' --zone Europe/Prague --format json > " +
                                    testsupport::shellQuoted(out.string()) + " 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << testsupport::readFile(out);
        json = testsupport::readFile(out);
    }
    // What the X server shows of the window, against the headless picture of the same screen.
    gfx::ImagePtr shownMatchesRender() {
        // The window draws transitions as they go: the picture is taken after them.
        auto& loop = fnd::RunLoop::main();
        loop.runUntil([&] { return loop.time() >= ui::Animations::runningUntil(); }, 10);
        display_->displayIfNeeded();
        auto shown = testsupport::grabWindow(display_->nativeWindowId());
        auto rendered = ui::renderScreenAt(display_->lastFrameTime());
        if (!shown || !rendered)
            return nullptr;
        EXPECT_EQ(shown->pixelWidth(), rendered->pixelWidth());
        EXPECT_EQ(testsupport::differingPixels(*shown, *rendered), 0u);
        return shown;
    }
    void click(const ui::View& view) {
        testsupport::TestDriver().layout(); // where the view stands once laid out
        clickAt(testsupport::TestDriver::screenFrame(view).center());
    }

    // A click at a point of the screen (in points).
    void clickAt(const gfx::Point& p) {
        const double scale = display_->options().scale;
        ASSERT_EQ(testsupport::runProgram(
                      "xdotool", {"mousemove", "--window", std::to_string(display_->nativeWindowId()),
                                  std::to_string(std::lround(p.x * scale)),
                                  std::to_string(std::lround(p.y * scale)), "click", "1"}),
                  0);
    }

    // A click on a button of the alert titled `title` when it comes; whether
    // the alert was there and went.
    bool clickAlertButton(const std::string& title, const std::string& button) {
        testsupport::TestDriver driver;
        std::shared_ptr<ui::View> view;
        if (!waitFor([&] { return (view = driver.findByTitle(button)) != nullptr; }))
            return false;
        EXPECT_EQ(driver.alertTitles(), std::vector<std::string>{title});
        click(*view);
        return waitFor([] { return ui::AlertView::visibleAlerts().empty(); });
    }

    // The date sheet a click on `row` opens, at rest (null when none comes).
    std::shared_ptr<morvaines::DatePickerSheet> openDateSheet(const ui::View& row) {
        click(row);
        std::shared_ptr<morvaines::DatePickerSheet> sheet;
        return waitFor([&] {
            sheet = testsupport::TestDriver().findFirst<morvaines::DatePickerSheet>();
            return sheet && fnd::RunLoop::main().time() >= ui::Animations::runningUntil();
        })
                   ? sheet
                   : nullptr;
    }
    // A click on the row below the chosen one of a wheel of the sheet turns it one row on.
    void turnWheelOneRowOn(morvaines::DatePickerSheet& sheet, int component) {
        auto wheels = sheet.pickerView();
        const gfx::Rect wheel = wheels->convertRectToView(wheels->rectForComponent(component), nullptr);
        clickAt({wheel.center().x, wheel.center().y + ui::PickerView::kRowHeight});
    }
    // A click above the sheet puts it away.
    void closeDateSheet() {
        clickAt({160, 120});
        ASSERT_TRUE(
            waitFor([&] { return !testsupport::TestDriver().findFirst<morvaines::DatePickerSheet>(); }));
    }

    // The device's Contacts: one source ("Home") with Eva Kral's card (and
    // the card's further lines), selected for syncing; Eva in the book as
    // the sync keeps her: a person of that source linked to her card, with
    // her birthday (1985-04-10).
    void addEvaOfContacts(const std::string& moreCardLines = {}) {
        const fs::path contactsFolder = dir_.path() / "Contacts" / "Home";
        fs::create_directories(contactsFolder);
        testsupport::writeFile(
            contactsFolder / "Source.plist",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>Name</key>"
            "<string>Home</string><key>Type</key><integer>0</integer></dict></plist>\n");
        testsupport::writeFile(contactsFolder / "eva.vcf",
                               "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Kral;Eva;;;\r\nFN:Eva Kral\r\n"
                               "UID:EVA-KRAL-1\r\nBDAY:1985-04-10\r\n" +
                                   moreCardLines + "END:VCARD\r\n");
        auto opened =
            contacts::ContactsDatabase::open(dir_.path() / "Contacts", dir_.path() / "ContactsState");
        ASSERT_TRUE(testsupport::succeeded(opened));
        const auto contactsDatabase = *opened;
        contactsDatabase->setAuthorizationStatus(contacts::AuthorizationStatus::Authorized);
        contacts::ContactsDatabase::setShared(contactsDatabase);
        auto handle = contacts::AddressBook::create(contactsDatabase).valueOr(nullptr);
        ASSERT_TRUE(handle && handle->people().size() == 1u);
        morvaines::ZoveVize& book = morvaines::ZoveVize::sharedBook();
        fnd::Dictionary settings = book.settings();
        settings.set(morvaines::kSettingAddressBookGroups,
                     fnd::Value(fnd::Array{morvaines::addressBookGroupEntry(handle->sources().front())}));
        book.setSettings(settings);

        auto& context = calendartest::CalendarBookHome::context();
        auto eva =
            morvaines::Contact::createContactWithSource(morvaines::ContactSourceAddressBook, context).value();
        eva->setFirstName("Eva");
        eva->setLastName("Kral");
        auto birthday = morvaines::Event::createEventInManagedObjectContext(context).value();
        birthday->view()->setEventType(morvaines::EventTypeBirthday);
        birthday->view()->setName(std::string(morvaines::kBirthdayLabel));
        birthday->setDate(19850410);
        eva->addEventsObject(birthday);
        calendartest::CalendarBookHome::finish(birthday);
        calendartest::CalendarBookHome::save();
        const auto card = handle->people().front();
        book.contactsMap().setRecordID(card->recordID(), eva->contactID().value(), card->identity());
        evaCard_ = contactsFolder / "eva.vcf";
    }

    // All Events with its one row, then the event screen a click on the row opens, at rest.
    void openOnlyEvent(std::shared_ptr<morvaines::EventListViewController>& list,
                       std::shared_ptr<morvaines::EventViewController>& screen) {
        list = openFromMainScreen<morvaines::EventListViewController>(
            "All Events", [](auto& l) { return l.tableView()->visibleCells().size() == 1; });
        ASSERT_TRUE(list);
        auto row = list->tableView()->cellForRowAtIndexPath(ui::IndexPath(0, 0));
        ASSERT_TRUE(row);
        click(*row);
        ASSERT_TRUE(waitFor([&] {
            screen = std::dynamic_pointer_cast<morvaines::EventViewController>(front());
            return screen && fnd::RunLoop::main().time() >= ui::Animations::runningUntil();
        })) << "the click on the row opened its event";
    }

    std::unique_ptr<ui::Display> display_;
    fs::path evaCard_;
    std::set<std::string> workingFolderBefore_;
};

TEST_F(AppInWindowTest, AFreshHomeShowsTheStartupScreenThenTheWalkthroughWhoseDoneOpensTheMainScreen) {
    // The user's address book: one person.
    const fs::path contactsFolder = dir_.path() / "Contacts" / "Home";
    fs::create_directories(contactsFolder);
    testsupport::writeFile(contactsFolder / "displayname", "Home");
    testsupport::writeFile(contactsFolder / "eva.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Kral;Eva;;;\r\n"
                                                       "FN:Eva Kral\r\nUID:EVA-KRAL-1\r\nBDAY:1985-04-10\r\n"
                                                       "END:VCARD\r\n");
    auto opened = contacts::ContactsDatabase::open(dir_.path() / "Contacts", dir_.path() / "ContactsState");
    ASSERT_TRUE(testsupport::succeeded(opened));
    (*opened)->setAuthorizationStatus(contacts::AuthorizationStatus::Authorized);
    contacts::ContactsDatabase::setShared(*opened);
    ASSERT_NO_FATAL_FAILURE(openWindow());

    auto delegate = std::make_shared<morvaines::AppDelegate>(morvaines::applicationServices({}));
    ui::Application::shared().setDelegate(delegate);
    ui::Application::shared().launch();
    // The start-up screen, drawn before the stores are in.
    EXPECT_TRUE(std::dynamic_pointer_cast<morvaines::StartupViewController>(
        delegate->window()->rootViewController()));
    EXPECT_TRUE(shownMatchesRender());

    auto walkthrough = waitForWalkthrough();
    ASSERT_TRUE(walkthrough);
    ASSERT_TRUE(shownMatchesRender());

    // Next to the Contacts page, whose Sync Now opens the choice of address
    // books; OK syncs them and the walkthrough moves on to Kinlink.
    testsupport::TestDriver driver;
    ASSERT_TRUE(clickNextTo(*walkthrough, walkthrough->pageAddressBook()));
    auto syncNow = driver.findByTitle("Sync Now");
    ASSERT_TRUE(syncNow);
    click(*syncNow);
    std::shared_ptr<ui::View> ok;
    ASSERT_TRUE(waitFor([&] {
        return (ok = driver.findByTitle("OK")) &&
               fnd::RunLoop::main().time() >= ui::Animations::runningUntil();
    }));
    ASSERT_TRUE(shownMatchesRender());
    click(*ok);
    ASSERT_TRUE(waitFor([&] { return walkthrough->currentPage() == walkthrough->pageKinlink(); }))
        << "synced, the Kinlink page";
    ASSERT_TRUE(clickNextTo(*walkthrough, walkthrough->pageThankYou()));
    ASSERT_TRUE(shownMatchesRender());

    auto done = driver.findByTitle("Done");
    ASSERT_TRUE(done);
    click(*done);
    ASSERT_TRUE(waitFor([&] { return delegate->mainScreenShown(); }))
        << "the click on Done opens the main screen";
    std::vector<std::string> people;
    for (auto& o : calendartest::CalendarBookHome::context()
                       .executeFetchRequest(data::FetchRequest(morvaines::kContactEntity))
                       .value())
        if (auto contact = std::dynamic_pointer_cast<morvaines::Contact>(o))
            people.push_back(contact->firstName().value_or("") + " " + contact->lastName().value_or(""));
    EXPECT_EQ(people, std::vector<std::string>{"Eva Kral"}) << "the Contacts' people are in the list";
    auto container = mainScreen();
    ASSERT_TRUE(container);
    EXPECT_EQ(front()->title(), "All Events");
    waitFor([] { return !morvaines::ZoveVize::sharedBook().startupProcessing(); });
    ASSERT_TRUE(shownMatchesRender());

    // The menu button slides the list aside over the menu.
    auto menuButton = driver.findByAccessibilityLabel("Menu");
    ASSERT_TRUE(menuButton);
    click(*menuButton);
    ASSERT_TRUE(waitFor([&] { return container->topViewInteractionBlock() != nullptr; }))
        << "the click on the menu button opens the menu";
    auto shown = shownMatchesRender();
    ASSERT_TRUE(shown);
    // The README's picture of the application in its window.
    EXPECT_TRUE(testsupport::matchesGolden(*shown, fs::path(MORVAINES_SOURCE_DIR) /
                                                       "docs/screenshots/app-window.png"));

    // A row of the menu opens its screen, which slides back over the menu.
    auto calendar = driver.findByTitle("Calendar");
    ASSERT_TRUE(calendar);
    click(*calendar);
    ASSERT_TRUE(waitFor(
        [&] { return front()->title() == "Calendar" && container->topViewInteractionBlock() == nullptr; }));
    EXPECT_TRUE(shownMatchesRender());
}

// A home whose store cannot be read: the window says so over the start-up
// screen and offers the newest backup; a click on "Restore" sets the file
// aside (kept), and the main screen opens with the backup's data.
// A store file that can't be read: garbled, or empty as a power cut can
// leave it (never taken for a new store).
class DamagedStoreInWindowTest : public AppInWindowTest, public testing::WithParamInterface<std::string> {};

TEST_P(DamagedStoreInWindowTest, AStoreThatCannotBeReadIsSaidAndAClickRestoresTheNewestBackup) {
    const fs::path documents = fnd::AppHome::documents();
    const fs::path store = documents / "CoreDataStores" / "MorvainesPlus.storedata";
    fs::create_directories(store.parent_path());
    testsupport::writeFile(store, GetParam());
    const fs::path walkFiles = fs::path(MORVAINES_SOURCE_DIR) / "tests/screens/main/walks/files";
    fs::copy_file(walkFiles / "2026-03-01_10-00.morvainesbackup",
                  documents / "2026-03-01_10-00.morvainesbackup");
    fs::copy_file(walkFiles / "2026-03-12_18-00.morvainesbackup",
                  documents / "2026-03-12_18-00_AUTO.morvainesbackup");
    fnd::UserDefaults::standard().set("InstalledVersion", fnd::Value("1.0"));
    ASSERT_NO_FATAL_FAILURE(openWindow());
    auto delegate = std::make_shared<morvaines::AppDelegate>(morvaines::applicationServices({}));
    ui::Application::shared().setDelegate(delegate);
    ui::Application::shared().launch();

    testsupport::TestDriver driver;
    std::shared_ptr<ui::AlertView> alert;
    ASSERT_TRUE(waitFor([&] {
        const auto alerts = ui::AlertView::visibleAlerts();
        alert = alerts.empty() ? nullptr : alerts.back();
        return alert && alert->tag() == morvaines::kStoreFailureAlertTag &&
               fnd::RunLoop::main().time() >= ui::Animations::runningUntil();
    }));
    EXPECT_NE(alert->message().find("2026-03-12_18-00_AUTO.morvainesbackup"), std::string::npos)
        << alert->message();
    EXPECT_TRUE(shownMatchesRender());
    auto restore = driver.findByTitle("Restore");
    ASSERT_TRUE(restore);
    click(*restore);
    ASSERT_TRUE(waitFor([&] { return delegate->mainScreenShown(); }));
    // The backup's rows are listed.
    ASSERT_TRUE(waitFor([&] {
        auto cell = driver.findFirst<morvaines::EventListTableViewCell>();
        return cell && !cell->name().empty();
    }));
    const auto cells = driver.findAll<morvaines::EventListTableViewCell>();
    EXPECT_TRUE(std::any_of(cells.begin(), cells.end(),
                            [](const auto& c) { return c->name() == "Tobiah Brannick"; }));
    EXPECT_EQ(testsupport::readFile(store.string() + ".damaged-2026-03-15_13-00"), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Stores, DamagedStoreInWindowTest,
                         testing::Values(std::string(8192, 'x'), std::string()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return info.param.empty() ? std::string("Empty") : std::string("Garbled");
                         });

// Two backups handed to the window together, as the program hands the
// files of its command line: the first holds no backup, the second does.
// The second one's question comes only once the first one's refusal has
// been read, and each alert is alone on the screen when a click answers it:
// the refusal, then the restored data, in the order of the files.
TEST_F(AppInWindowTest, FilesHandedTogetherTakeTurnsEachOutcomeReadBeforeTheNextQuestion) {
    const testsupport::ScopedVariable homeVariable("HOME", dir_.path().string());
    const fs::path walkFiles = fs::path(MORVAINES_SOURCE_DIR) / "tests/screens/main/walks/files";
    const fs::path downloads = dir_.path() / "Downloads";
    fs::create_directories(downloads);
    const std::vector<std::string> names = {"no-store.morvainesbackup", "2026-03-12_18-00.morvainesbackup"};
    std::vector<std::string> handed;
    for (const std::string& name : names) {
        fs::copy_file(walkFiles / name, downloads / name);
        handed.push_back((downloads / name).string());
    }
    ASSERT_NO_FATAL_FAILURE(launchUsedHomeInWindow());
    for (const std::string& url : app::urlsForArguments(handed))
        ui::Application::shared().handleOpenURL(url, app::kDesktopSourceApplication);

    // The alert at the front once it is `what` and at rest; whether it is
    // alone on the screen then.
    std::shared_ptr<ui::AlertView> alert;
    auto comes = [&](const std::function<bool(const ui::AlertView&)>& what) {
        const bool came = waitFor([&] {
            const auto alerts = ui::AlertView::visibleAlerts();
            alert = alerts.empty() ? nullptr : alerts.back();
            return alert && what(*alert) && fnd::RunLoop::main().time() >= ui::Animations::runningUntil();
        });
        return came && ui::AlertView::visibleAlerts().size() == 1u;
    };
    auto says = [](const std::string& title, const std::string& words) {
        return [title, words](const ui::AlertView& a) {
            return a.title() == title && a.message().find(words) != std::string::npos;
        };
    };
    auto clickOK = [&] {
        click(*alert->buttons().at(alert->indexOfButtonWithTitle("OK")));
        return waitFor([&] { return !alert->isVisible(); });
    };

    ASSERT_TRUE(comes(says("Restore from Backup?", "~/Downloads/no-store.morvainesbackup")));
    ASSERT_TRUE(clickOK());
    ASSERT_TRUE(comes(says("Error", "~/Downloads/no-store.morvainesbackup"))) << "the refusal";
    // Unread, it stays in front: the next question waits for it.
    EXPECT_FALSE(fnd::RunLoop::main().runUntil([] { return ui::AlertView::visibleAlerts().size() > 1; },
                                               4 * morvaines::AppTimings::kOpenedFileDelay + 1));
    ASSERT_TRUE(clickOK());
    ASSERT_TRUE(comes(says("Restore from Backup?", "~/Downloads/2026-03-12_18-00.morvainesbackup")));
    ASSERT_TRUE(clickOK());
    ASSERT_TRUE(comes(says("", "Your data has been restored."))) << "the second one's result";
    ASSERT_TRUE(clickOK());
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    // The backup's rows are listed.
    testsupport::TestDriver driver;
    ASSERT_TRUE(waitFor([&] {
        const auto cells = driver.findAll<morvaines::EventListTableViewCell>();
        return std::any_of(cells.begin(), cells.end(),
                           [](const auto& c) { return c->name() == "Tobiah Brannick"; });
    }));
}

// The passcode set in the window (the settings' General page) with clicks on
// the number pad, then asked for at the next start and typed on the
// desktop's keyboard.
TEST_F(AppInWindowTest, ThePasscodeSetInTheWindowLocksTheNextStart) {
    // The home's own keychain file, never the desktop's keyring.
    sec::KeychainTestApi::setShared(std::make_shared<sec::FileKeychain>());
    fnd::UserDefaults::standard().set("InstalledVersion", fnd::Value("1.0"));
    ASSERT_NO_FATAL_FAILURE(openWindow());
    auto start = [] {
        auto delegate = std::make_shared<morvaines::AppDelegate>(morvaines::applicationServices({}));
        ui::Application::shared().setDelegate(delegate);
        ui::Application::shared().launch();
        return delegate;
    };
    auto delegate = start();
    ASSERT_TRUE(waitFor([&] { return delegate->mainScreenShown(); }));

    testsupport::TestDriver driver;
    auto clickTitle = [&](const std::string& title) {
        auto view = driver.findByTitle(title);
        ASSERT_TRUE(view) << title;
        click(*view);
    };
    auto entry = [&] {
        return std::dynamic_pointer_cast<morvaines::SettingsPasscodeEntryViewController>(front());
    };
    // The settings from the menu, and their passcode page.
    auto menuButton = driver.findByAccessibilityLabel("Menu");
    ASSERT_TRUE(menuButton);
    click(*menuButton);
    ASSERT_TRUE(waitFor([&] { return mainScreen()->topViewInteractionBlock() != nullptr; }));
    clickTitle("Settings");
    auto settled = [&](const char* page) {
        return front() && front()->className() == page && mainScreen()->topViewHasFocus() &&
               fnd::RunLoop::main().time() >= ui::Animations::runningUntil();
    };
    ASSERT_TRUE(waitFor([&] { return settled("SettingsViewController"); }));
    clickTitle("General");
    ASSERT_TRUE(waitFor([&] { return settled("SettingsGeneralViewController"); }));
    clickTitle("Passcode Lock");
    ASSERT_TRUE(waitFor([&] {
        return std::dynamic_pointer_cast<morvaines::SettingsPasscodeViewController>(front()) != nullptr;
    }));
    clickTitle("Turn Passcode On");
    ASSERT_TRUE(waitFor(
        [&] { return entry() && entry()->textField()->isEditing() && ui::Keyboard::window() != nullptr; }));
    auto pad = std::dynamic_pointer_cast<ui::NumberPad>(ui::Keyboard::window()->subviews().front());
    ASSERT_TRUE(pad);
    for (int round = 0; round < 2; ++round) {
        for (const char* digit : {"2", "5", "8", "0"})
            click(*pad->keyNamed(digit));
        if (round == 0) {
            ASSERT_TRUE(waitFor([&] { return entry() && entry()->paneIndex() == 1; }));
            EXPECT_TRUE(shownMatchesRender());
        }
    }
    ASSERT_TRUE(waitFor([&] { return driver.findByTitle("Turn Passcode Off") != nullptr; }));
    EXPECT_TRUE(morvaines::PasscodeStore::shared()->passcodeIsSet());

    // The next start: the lock over the start-up screen, the code typed.
    ui::Application::shared().terminate();
    ui::Application::shared().setDelegate(nullptr);
    morvaines::ZoveVizeTestApi::resetSharedBook();
    const gfx::Size screen = dev::Screen::main().bounds().size;
    const double scale = dev::Screen::main().scale();
    ui::ApplicationTestApi::reset();
    dev::Screen::main().configure(screen, scale); // the window's screen stays
    delegate = start();
    ASSERT_TRUE(waitFor([&] { return delegate->locked() && ui::Keyboard::window() != nullptr; }));
    EXPECT_FALSE(delegate->mainScreenShown());
    EXPECT_TRUE(shownMatchesRender());
    // A click on the lock (not on a key) gives the window the keyboard.
    auto lock = std::dynamic_pointer_cast<morvaines::SettingsPasscodeEntryViewController>(front());
    ASSERT_TRUE(lock);
    click(*morvaines::SettingsPasscodeEntryViewController::promptLabel(*lock->currentPane()));
    ASSERT_EQ(testsupport::runProgram("xdotool", {"type", "--delay", "40", "2580"}), 0);
    ASSERT_TRUE(waitFor([&] { return !delegate->locked() && delegate->mainScreenShown(); }))
        << "the typed passcode opens the application";
    EXPECT_EQ(front()->title(), "All Events");
}

// The crash and update client in the window: the application crashes (the
// probe starts it as the program does and crashes), and its next start asks
// whether to send the report; a click answers. A report that could not go
// while the machine was offline is asked about and sent at the start after;
// a declined one is never sent and is gone.
TEST_F(AppInWindowTest, ACrashIsOfferedAtTheNextStartAndSentOrDeclinedByAClick) {
    constexpr const char* kIdentifier = "5e1b7d0c93fa42a8b5d7c0e19f3a84d2";
    testsupport::FakeVigilService service(kIdentifier);
    const fs::path home = dir_.path() / "home";
    const fs::path kept = home / "Library" / "Caches" / "net.vigilapp.VigilSDK";
    const auto reporter = testsupport::TestCrashReporter::forHome(home);
    auto crash = [&] {
        Child probe = spawnProgram(
            MORVAINES_CRASH_PROBE,
            {"null-write", "--home", home.string(), "--today", "2026-03-15", "--zone", "Europe/Prague"},
            dir_.path() / "probe.txt");
        EXPECT_NE(waitForExit(probe, 120), 0) << testsupport::readFile(dir_.path() / "probe.txt");
        return reporter->hasPendingCrashReport();
    };
    auto start = [&] {
        morvaines::ServiceIdentifiers identifiers;
        identifiers.crashBetaIdentifier = kIdentifier;
        identifiers.crashLiveIdentifier = kIdentifier;
        auto services = morvaines::applicationServices(identifiers);
        services.crashReporting =
            std::make_shared<morvaines::VigilCrashReportingClient>(service.baseURL(), reporter);
        auto delegate = std::make_shared<morvaines::AppDelegate>(std::move(services));
        ui::Application::shared().setDelegate(delegate);
        ui::Application::shared().launch();
        return delegate;
    };
    auto restart = [&] {
        ui::Application::shared().terminate();
        ui::Application::shared().setDelegate(nullptr);
        contacts::ContactsDatabase::setShared(nullptr);
        morvaines::ZoveVizeTestApi::resetSharedBook();
        const gfx::Size screen = dev::Screen::main().bounds().size;
        const double scale = dev::Screen::main().scale();
        ui::ApplicationTestApi::reset();
        dev::Screen::main().configure(screen, scale); // the window's screen stays
        return start();
    };
    // The question, answered with a click on one of its buttons.
    auto answer = [&](const std::string& button) {
        return clickAlertButton("Morvaines+ Unexpectedly Quit", button);
    };
    auto keptReports = [&] {
        std::size_t count = 0;
        for (const auto& entry : fs::directory_iterator(kept))
            count += entry.path().extension().empty() && entry.path().filename() != "VGCrashManager.plist";
        return count;
    };

    fnd::UserDefaults::standard().set("InstalledVersion", fnd::Value("1.0"));
    ASSERT_TRUE(crash());
    ASSERT_NO_FATAL_FAILURE(openWindow());
    // Offline: the upload cannot go, the report stays.
    service.setCrashReply(testsupport::HttpReply::drop());
    auto delegate = start();
    ASSERT_TRUE(answer("Send Report"));
    ASSERT_TRUE(waitFor([&] { return service.uploadCount() == 1; }));
    ASSERT_TRUE(waitFor(
        [&] { return !vigil::VGVigilManager::sharedVigilManager().crashManager()->isSendingInProgress(); }));
    EXPECT_FALSE(reporter->hasPendingCrashReport()) << "taken over from the crash reporter";
    EXPECT_EQ(keptReports(), 1u);

    // The next start, online: asked again, sent, gone.
    service.setCrashReply(testsupport::HttpReply::text("<plist version=\"1.0\"><dict/></plist>"));
    delegate = restart();
    ASSERT_TRUE(answer("Send Report"));
    ASSERT_TRUE(waitFor([&] { return service.uploadCount() == 2; }));
    ASSERT_TRUE(waitFor([&] { return keptReports() == 0; }));
    ASSERT_TRUE(service.malformedUploads().empty()) << service.malformedUploads().front();
    const auto uploads = service.uploads();
    ASSERT_EQ(uploads.back().crashes.size(), 1u) << "one report";
    const testsupport::UploadedCrash& sent = uploads.back().crashes[0];
    EXPECT_EQ(sent["bundleidentifier"], "com.tarnwickcode.morvainesplus");
    EXPECT_EQ(sent["applicationname"], "morvaines");
    EXPECT_NE(sent["log"].find("Exception Type:  SIGSEGV"), std::string::npos) << sent["log"];
    ASSERT_FALSE(sent.uuids.empty());
    EXPECT_EQ(sent.uuids[0].type, "app") << "the crashed program's own image";
    EXPECT_TRUE(delegate->mainScreenShown());

    // Another crash, declined: nothing goes, nothing stays.
    ASSERT_TRUE(crash());
    delegate = restart();
    ASSERT_TRUE(answer("Don't Send"));
    fnd::RunLoop::main().runUntil([] { return false; }, 2); // what a send would take
    EXPECT_EQ(service.uploadCount(), 2u);
    EXPECT_EQ(keptReports(), 0u);
    EXPECT_FALSE(reporter->hasPendingCrashReport());
    // The client goes with this test's service.
    vigil::VGVigilManager::sharedVigilManager().configureWithIdentifier("", {});
}

// The update's words, device and language in one run of the window.
struct UpdateInWindowCase {
    const char* name;
    ui::DeviceKind device;
    const char* language;
    const char* locale;
    const char* alertTitle;
    const char* later;
    const char* show;
    const char* ignore;
    const char* done;
    const char* button;
    std::string size;
};

class UpdateInWindowTest : public AppInWindowTest, public testing::WithParamInterface<UpdateInWindowCase> {};

// A newer beta build in the window: offered at the start, "Later" asks again
// when the application comes back, "Show" opens the update screen with the
// release notes, and a version ignored is not offered again. The screen's
// header keeps its texts whole and clear of the install button, and writes
// the size as the user's locale does: on a tall phone in English, and on
// the small phone in Czech (whose button is the widest).
TEST_P(UpdateInWindowTest, ANewerBuildIsOfferedAndItsUpdateScreenShowsItsNotes) {
    const UpdateInWindowCase& c = GetParam();
    fnd::Environment language = *fnd::environment();
    language.locale = c.locale;
    language.languages = {c.language};
    fnd::setEnvironment(std::move(language));
    constexpr const char* kIdentifier = "5e1b7d0c93fa42a8b5d7c0e19f3a84d2";
    testsupport::FakeVigilService service(kIdentifier);
    service.setFeed({{"Morvaines+", "110", "1.1", "<ul><li>Name days in the calendar.</li></ul>"},
                     {"Morvaines+", "100", "1.0.0", "<p>The first beta.</p>"}});
    fnd::UserDefaults::standard().set("InstalledVersion", fnd::Value("1.0"));
    ASSERT_NO_FATAL_FAILURE(openWindow(c.device));
    morvaines::ServiceIdentifiers identifiers;
    identifiers.crashBetaIdentifier = identifiers.crashLiveIdentifier = kIdentifier;
    auto services = morvaines::applicationServices(identifiers);
    services.crashReporting = std::make_shared<morvaines::VigilCrashReportingClient>(
        service.baseURL(), testsupport::TestCrashReporter::forHome(dir_.path() / "home"));
    auto delegate = std::make_shared<morvaines::AppDelegate>(std::move(services));
    ui::Application::shared().setDelegate(delegate);
    ui::Application::shared().launch();
    ASSERT_TRUE(waitFor([&] { return delegate->mainScreenShown(); }));

    testsupport::TestDriver driver;
    auto answer = [&](const std::string& button) { return clickAlertButton(c.alertTitle, button); };
    // The application leaves and comes back: the next check.
    auto comeBack = [&] {
        const std::size_t asked = service.feedRequestCount();
        ui::Application::shared().enterBackground();
        ui::Application::shared().enterForeground();
        return waitFor([&] {
            const auto& manager = vigil::VGVigilManager::sharedVigilManager().updateManager();
            return service.feedRequestCount() > asked && !manager->isCheckInProgress();
        });
    };

    ASSERT_TRUE(answer(c.later));
    ASSERT_TRUE(comeBack());
    ASSERT_TRUE(answer(c.show)) << "asked again";
    std::shared_ptr<vigil::VGUpdateViewController> screen;
    ASSERT_TRUE(waitFor([&] {
        screen = vigil::VGVigilManager::sharedVigilManager().updateManager()->currentVigilViewController();
        return screen && !screen->cells().empty() && screen->cells()[0]->webViewSize().height > 0 &&
               fnd::RunLoop::main().time() >= ui::Animations::runningUntil();
    })) << "the update screen, its notes measured";
    EXPECT_EQ(screen->cells()[0]->webView()->text(), "\u2022 Name days in the calendar.");
    EXPECT_EQ(screen->appStoreButton()->currentTitle(), c.button);
    auto& header = *screen->appStoreHeader();
    EXPECT_NE(header.subHeaderLabel().find(c.size), std::string::npos) << header.subHeaderLabel();
    gfx::RecordingContext drawn(header.bounds().size);
    header.drawRect(drawn, header.bounds());
    ASSERT_EQ(drawn.texts().size(), 3u) << "the name, the version, the date and size";
    for (const gfx::RecordedText& text : drawn.texts()) {
        EXPECT_FALSE(text.frameInBase().intersects(screen->appStoreButton()->frame()))
            << text.text << " runs under the button";
        EXPECT_EQ(text.displayedText, text.text) << "cut";
    }
    EXPECT_TRUE(shownMatchesRender());
    auto done = driver.findByTitle(c.done);
    ASSERT_TRUE(done);
    click(*done);
    ASSERT_TRUE(waitFor([] {
        return !vigil::VGVigilManager::sharedVigilManager().updateManager()->currentVigilViewController();
    })) << "Done closes it";

    ASSERT_TRUE(comeBack());
    ASSERT_TRUE(answer(c.ignore));
    ASSERT_TRUE(comeBack());
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty()) << "the ignored version is not offered again";
    vigil::VGVigilManager::sharedVigilManager().configureWithIdentifier("", {});
}

INSTANTIATE_TEST_SUITE_P(
    Languages, UpdateInWindowTest,
    testing::Values(UpdateInWindowCase{"EnglishOnATallPhone", ui::DeviceKind::TallPhone, "en", "en_US",
                                       "Update Available", "Later", "Show", "Ignore", "Done", "UPDATE",
                                       "1.5\u00A0MB"},
                    UpdateInWindowCase{"CzechOnAPhone", ui::DeviceKind::Phone, "cs", "cs_CZ",
                                       "Je k dispozici aktualizace", "Později", "Zobrazit", "Ignorovat",
                                       "Hotovo", "AKTUALIZOVAT", "1,5\u00A0MB"}),
    [](const testing::TestParamInfo<UpdateInWindowCase>& info) { return std::string(info.param.name); });

// The event list in the window, opened from the menu: over a seeded book a
// click on an alert button changes the row's alert and nothing else, a click
// on a row opens its event, the wheel scrolls to the search bar and typing
// into it narrows the list.
TEST_F(AppInWindowTest, TheEventListShowsItsRowsAndClicksOpenAnEventAndCycleAnAlert) {
    ASSERT_NO_FATAL_FAILURE(launchUsedHomeInWindow());

    // Two people saved into the book as the application would.
    calendartest::CalendarBookHome::addPersonDate(morvaines::EventTypeBirthday, "Anna", "Novak", 19900320);
    calendartest::CalendarBookHome::addPersonDate(morvaines::EventTypeBirthday, "Eva", "Kral", 19850410);
    calendartest::CalendarBookHome::save();

    auto list = openFromMainScreen<morvaines::EventListViewController>(
        "All Events", [](auto& l) { return l.tableView()->visibleCells().size() == 2; });
    ASSERT_TRUE(list);
    list->imageQueue().waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(shownMatchesRender());

    // Anna's birthday in five days is due (the "Alerts" section), Eva's in April.
    auto cellAt = [&](int section) {
        return std::dynamic_pointer_cast<morvaines::EventListTableViewCell>(
            list->tableView()->cellForRowAtIndexPath(ui::IndexPath(section, 0)));
    };
    auto imageName = [](const ui::Button& button) {
        auto image = button.imageForState(ui::ControlState::Normal);
        return image ? image->name() : std::string();
    };
    // A click on Anna's alert button snoozes her alert; the list stays in front.
    auto first = cellAt(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->name(), "Anna Novak");
    EXPECT_EQ(imageName(*first->alertButton()), "AlertButton_Upcoming.png");
    auto row =
        std::static_pointer_cast<morvaines::EventView>(list->resultsController()->objectAtIndexPath({0, 0}));
    click(*first->alertButton());
    ASSERT_TRUE(waitFor([&] { return row->alertState() == morvaines::AlertStateSnoozedUntilDayOf; }))
        << "the click changed the row's alert";
    EXPECT_TRUE(shownMatchesRender());
    EXPECT_EQ(front(), list) << "the click on the alert button opened no event";
    EXPECT_FALSE(list->tableView()->indexPathForSelectedRow());
    EXPECT_EQ(imageName(*first->alertButton()), "AlertButton_Snoozed.png");
    EXPECT_EQ(first->help(), "snoozed until day of event");

    auto second = cellAt(1);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->name(), "Eva Kral");
    click(*second);
    std::shared_ptr<morvaines::EventViewController> eventScreen;
    ASSERT_TRUE(waitFor([&] {
        eventScreen = std::dynamic_pointer_cast<morvaines::EventViewController>(front());
        return eventScreen != nullptr;
    })) << "the click on the row opened its event";
    ASSERT_TRUE(eventScreen->event());
    EXPECT_EQ(eventScreen->event()->contact()->displayName(), "Eva Kral");
    EXPECT_TRUE(shownMatchesRender());

    // Back on the list, the wheel turned away brings the search bar into view;
    // typed into, the bar narrows the list to the matching names.
    list->navigationController()->popViewController(false);
    ASSERT_TRUE(waitFor([&] { return front() == list; }));
    const gfx::Point middle = testsupport::TestDriver::screenFrame(*list->tableView()).center();
    ASSERT_EQ(testsupport::runProgram("xdotool",
                                      {"mousemove", "--window", std::to_string(display_->nativeWindowId()),
                                       std::to_string(std::lround(middle.x * display_->options().scale)),
                                       std::to_string(std::lround(middle.y * display_->options().scale)),
                                       "click", "--repeat", "3", "4"}),
              0);
    ASSERT_TRUE(waitFor([&] { return list->tableView()->contentOffset().y <= 0; }))
        << "the wheel scrolled the list";
    click(*list->searchBar()->textField());
    ASSERT_EQ(testsupport::runProgram("xdotool", {"type", "--delay", "40", "nov"}), 0);
    auto results = [&] { return list->searchResultsController(); };
    ASSERT_TRUE(waitFor([&] { return results() && results()->fetchedObjects().size() == 1; }))
        << "typing narrowed the list";
    auto found = list->searchController()->searchResultsTableView();
    ASSERT_TRUE(waitFor([&] { return found->visibleCells().size() == 1; }));
    EXPECT_TRUE(shownMatchesRender());
    // A click on the result opens its event.
    click(*found->visibleCells().front());
    ASSERT_TRUE(waitFor([&] {
        eventScreen = std::dynamic_pointer_cast<morvaines::EventViewController>(front());
        return eventScreen != nullptr;
    })) << "the click on the result opened its event";
    EXPECT_EQ(eventScreen->event()->contact()->displayName(), "Anna Novak");
}

// The calendar in the window: opened from the main screen over a seeded
// book, its grid pages to the next month and back with its slide, a click on
// a day lists that day's events and a click on a row opens the event.
TEST_F(AppInWindowTest, TheCalendarPagesMonthsListsADayAndOpensAnEvent) {
    ASSERT_NO_FATAL_FAILURE(launchUsedHomeInWindow());
    calendartest::CalendarBookHome::addPersonDate(morvaines::EventTypeBirthday, "Anna", "Novak", 19900320);
    calendartest::CalendarBookHome::addPersonDate(morvaines::EventTypeBirthday, "Eva", "Kral", 19850320);
    calendartest::CalendarBookHome::save();

    auto calendar = openFromMainScreen<morvaines::CalendarViewController>(
        "Calendar", [](auto& c) { return c.monthView() && !c.rebuildPending(); });
    ASSERT_TRUE(calendar);
    auto month = calendar->monthView();
    const fnd::Date march = month->monthDate();

    // The next month slides in over the arrow; the previous one comes back.
    click(*month->rightArrow());
    ASSERT_TRUE(waitFor([&] { return month->monthDate() != march && !month->oldTile(); }));
    EXPECT_EQ(month->monthYear()->text(), "April 2026");
    EXPECT_TRUE(shownMatchesRender());
    click(*month->leftArrow());
    ASSERT_TRUE(waitFor([&] { return month->monthDate() == march && !month->oldTile(); }));

    // A click on the 20th lists its two birthdays under the grid.
    auto tile = month->currentTile();
    const int index = tile->leadingCells() + 20 - 1;
    const gfx::Point day = testsupport::TestDriver::screenFrame(*tile).origin;
    clickAt({day.x + (index % 7) * 46 + 23, day.y + (index / 7) * 44 + 22});
    ASSERT_TRUE(waitFor([&] { return calendar->tableView()->numberOfRowsInSection(0) == 2; }));
    calendar->imageQueue().waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(shownMatchesRender());

    // A click on a row opens its event.
    auto cell = calendar->tableView()->cellForRowAtIndexPath(ui::IndexPath(0, 1));
    ASSERT_TRUE(cell);
    click(*cell);
    std::shared_ptr<morvaines::EventViewController> eventScreen;
    ASSERT_TRUE(waitFor([&] {
        eventScreen = std::dynamic_pointer_cast<morvaines::EventViewController>(front());
        return eventScreen != nullptr;
    })) << "the click on the row opened its event";
    EXPECT_EQ(eventScreen->event()->contact()->displayName(), "Anna Novak");
    EXPECT_TRUE(shownMatchesRender());
}

// The calendar on a tablet in the window: a click on a day with two
// birthdays opens the day's popover beside it, a click on a row turns the
// same popover into that event's screen, and a click beside it closes it.
TEST_F(AppInWindowTest, OnATabletADayWithTwoEventsOpensItsPopoverWhoseRowOpensTheEvent) {
    ASSERT_NO_FATAL_FAILURE(launchUsedHomeInWindow(ui::DeviceKind::Tablet));
    calendartest::CalendarBookHome::addPersonDate(morvaines::EventTypeBirthday, "Anna", "Novak", 19900320);
    calendartest::CalendarBookHome::addPersonDate(morvaines::EventTypeBirthday, "Eva", "Kral", 19850320);
    calendartest::CalendarBookHome::save();

    auto calendar = openFromMainScreen<morvaines::CalendarViewController>(
        "Calendar", [](auto& c) { return c.tableView() && !c.rebuildPending(); });
    ASSERT_TRUE(calendar);
    ASSERT_TRUE(calendar->isTablet());
    // The current month at the top, drawn with its marks.
    testsupport::TestDriver().layout();
    auto cell = calendar->tableView()->cellForRowAtIndexPath(ui::IndexPath(6, 0));
    ASSERT_TRUE(cell);
    auto month = std::dynamic_pointer_cast<morvaines::CalendarView>(
        cell->contentView()->viewWithTag(morvaines::CalendarViewController::kCalendarViewTag));
    ASSERT_TRUE(month);
    ASSERT_TRUE(waitFor([&] { return month->marks() && (*month->marks())[19] == 2; }));

    clickAt(month->convertRectToView(month->cellRect(20), nullptr).center());
    std::shared_ptr<morvaines::MultipleEventsOnDayViewController> day;
    ASSERT_TRUE(waitFor([&] {
        auto popover = calendar->popover();
        day = popover ? std::dynamic_pointer_cast<morvaines::MultipleEventsOnDayViewController>(
                            popover->contentViewController())
                      : nullptr;
        return day != nullptr;
    })) << "the click on the 20th opened the day's popover";
    auto popover = calendar->popover();
    EXPECT_EQ(day->events().size(), 2u);
    EXPECT_FALSE(popover->panelFrame().intersects(month->convertRectToView(month->cellRect(20), nullptr)))
        << "beside the day, not over it";
    day->imageQueue().waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(shownMatchesRender());

    // Anna's row: the same popover shows her event, sized for it.
    testsupport::TestDriver().layout();
    auto row = day->tableView()->cellForRowAtIndexPath(ui::IndexPath(0, 1));
    ASSERT_TRUE(row);
    click(*row);
    std::shared_ptr<morvaines::EventViewController> eventScreen;
    ASSERT_TRUE(waitFor([&] {
        auto navigation =
            std::dynamic_pointer_cast<ui::NavigationController>(popover->contentViewController());
        eventScreen =
            navigation
                ? std::dynamic_pointer_cast<morvaines::EventViewController>(navigation->topViewController())
                : nullptr;
        return eventScreen != nullptr;
    })) << "the click on the row opened its event in the popover";
    EXPECT_EQ(calendar->popover(), popover);
    EXPECT_EQ(eventScreen->event()->contact()->displayName(), "Anna Novak");
    EXPECT_EQ(popover->panelFrame().height(), eventScreen->contentSizeForViewInPopover().height + 16);
    EXPECT_TRUE(shownMatchesRender());

    // The event screen's info mode has no button to close it on a tablet: a
    // click outside the popover does.
    const gfx::Rect panel = popover->panelFrame();
    const double outsideX = panel.x() > 200 ? panel.x() / 2 : (panel.maxX() + 768) / 2;
    clickAt({outsideX, panel.y() + 20});
    ASSERT_TRUE(waitFor([&] { return calendar->popover() == nullptr; }))
        << "the click beside it closed the popover";
    EXPECT_FALSE(month->currentDate()) << "and the day's highlight went";
}

// The check for new events in the window: Contacts synced by hand (the
// automatic sync off) with Eva; while the application is in the background
// another program adds Jan's card to her address book; back in front, the
// list's sync button comes with the count 1 (after the one-time
// explanation), and a click on it opens the sheet of changes, whose Sync
// Contacts opens the choice of sources; its OK brings Jan in and takes the
// button away.
TEST_F(AppInWindowTest, ACardAddedInTheBackgroundShowsTheSyncButtonWhoseClickOpensTheChanges) {
    ASSERT_NO_FATAL_FAILURE(launchUsedHomeInWindow());
    ASSERT_NO_FATAL_FAILURE(addEvaOfContacts());
    (void)fnd::UserDefaults::standard().set(morvaines::kAutomaticContactSyncDefaultsKey, fnd::Value(false));
    morvaines::ZoveVize& book = morvaines::ZoveVize::sharedBook();
    book.updateSettings([](fnd::Dictionary& settings) {
        morvaines::setSettingBool(settings, morvaines::kSettingContactsSynced, true);
        morvaines::setSettingBool(settings, morvaines::kSettingContactSyncEnabled, true);
    });
    auto list = openFromMainScreen<morvaines::EventListViewController>(
        "All Events", [](auto& l) { return l.tableView()->visibleCells().size() == 1; });
    ASSERT_TRUE(list);
    auto& changes = *list->changesDetected();
    auto title = std::dynamic_pointer_cast<morvaines::NavigationBarTitle>(list->navigationItem().titleView());
    ASSERT_TRUE(title);
    EXPECT_FALSE(title->buttonView()) << "nothing changed yet";

    ui::Application::shared().enterBackground();
    testsupport::writeFile(evaCard_.parent_path() / "jan.vcf",
                           "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Dvorak;Jan;;;\r\nFN:Jan Dvorak\r\n"
                           "UID:JAN-DVORAK-1\r\nBDAY:1979-05-06\r\nEND:VCARD\r\n");
    ui::Application::shared().enterForeground();

    ASSERT_TRUE(clickAlertButton("Time to Sync", "OK")) << "the first count is explained";
    ASSERT_TRUE(waitFor([&] { return title->buttonView() == changes.changesDetectedButton(); }));
    EXPECT_EQ(changes.changedBadgeView()->badgeString(), "1");
    EXPECT_TRUE(shownMatchesRender());

    click(*changes.changesDetectedButton());
    std::shared_ptr<ui::ActionSheet> sheet;
    ASSERT_TRUE(waitFor([&] {
        auto sheets = ui::ActionSheet::visibleSheets();
        sheet = sheets.empty() ? nullptr : sheets.back();
        return sheet && fnd::RunLoop::main().time() >= ui::Animations::runningUntil();
    })) << "the click opened the changes";
    EXPECT_EQ(sheet->title(), "Morvaines+ has detected changes to your Contacts data.");
    EXPECT_TRUE(shownMatchesRender());

    testsupport::TestDriver driver;
    auto syncContacts = driver.findByTitle("Sync Contacts");
    ASSERT_TRUE(syncContacts);
    click(*syncContacts);
    // Over the whole screen, the list's bar too.
    const auto root = ui::Application::shared().delegate()->window()->rootViewController();
    std::shared_ptr<morvaines::SettingsContactsSyncViewController> sources;
    ASSERT_TRUE(waitFor([&] {
        auto navigation =
            std::dynamic_pointer_cast<ui::NavigationController>(root->presentedViewController());
        sources = navigation ? std::dynamic_pointer_cast<morvaines::SettingsContactsSyncViewController>(
                                   navigation->topViewController())
                             : nullptr;
        return sources && fnd::RunLoop::main().time() >= ui::Animations::runningUntil();
    })) << "Sync Contacts opened the choice of sources";
    EXPECT_TRUE(shownMatchesRender());

    auto ok = driver.findByTitle("OK");
    ASSERT_TRUE(ok);
    click(*ok);
    ASSERT_TRUE(waitFor([&] {
        return !root->presentedViewController() && list->tableView()->visibleCells().size() == 2 &&
               !title->buttonView();
    })) << "the sync brought Jan in and took the button away";
    EXPECT_FALSE(morvaines::settingBool(book.settings(), morvaines::kSettingContactEventChanges));
}

// The event screen in the window: a person of the device's Contacts opens
// from the list; Edit, a new first name typed on the keyboard, the date moved
// a month on its sheet's wheel, Save: the screen shows the saved event, the
// list the new name and date, and the person's card in the Contacts folder
// holds both.
TEST_F(AppInWindowTest, AnEventEditedAndSavedInTheWindowReachesTheListAndTheCard) {
    ASSERT_NO_FATAL_FAILURE(launchUsedHomeInWindow());

    ASSERT_NO_FATAL_FAILURE(addEvaOfContacts());
    const fs::path contactsFolder = evaCard_.parent_path();

    std::shared_ptr<morvaines::EventListViewController> list;
    std::shared_ptr<morvaines::EventViewController> screen;
    ASSERT_NO_FATAL_FAILURE(openOnlyEvent(list, screen));
    EXPECT_TRUE(shownMatchesRender());

    testsupport::TestDriver driver;
    auto edit = driver.findByTitle("Edit");
    ASSERT_TRUE(edit);
    click(*edit);
    ASSERT_TRUE(waitFor([&] {
        return screen->isEditing() && fnd::RunLoop::main().time() >= ui::Animations::runningUntil();
    }));

    // The first name: a click in its field, the old name erased, the new one typed.
    auto field = std::dynamic_pointer_cast<ui::TextField>(
        screen->table()->tableHeaderView()->viewWithTag(morvaines::EventViewController::kFirstNameFieldTag));
    ASSERT_TRUE(field);
    click(*field);
    ASSERT_TRUE(waitFor([&] { return field->isFirstResponder(); }));
    ASSERT_EQ(testsupport::runProgram("xdotool",
                                      {"key", "--delay", "40", "End", "BackSpace", "BackSpace", "BackSpace"}),
              0);
    ASSERT_EQ(testsupport::runProgram("xdotool", {"type", "--delay", "40", "Evelyn"}), 0);
    ASSERT_TRUE(waitFor([&] { return field->text() == "Evelyn"; })) << field->text();

    // The date: its row opens the sheet; a click on the month below the
    // chosen one turns the wheel to May; a click above the sheet closes it.
    driver.layout();
    auto dateRow = screen->table()->cellForRowAtIndexPath(ui::IndexPath(0, 1));
    ASSERT_TRUE(dateRow);
    auto sheet = openDateSheet(*dateRow);
    ASSERT_TRUE(sheet) << "the date row opened the date sheet";
    turnWheelOneRowOn(*sheet, sheet->monthComponent());
    ASSERT_TRUE(waitFor([&] { return screen->event()->date() == 19850510; }))
        << screen->event()->date().value_or(0);
    ASSERT_NO_FATAL_FAILURE(closeDateSheet());
    EXPECT_TRUE(shownMatchesRender());

    auto save = testsupport::TestDriver().findByTitle("Save");
    ASSERT_TRUE(save);
    click(*save);
    ASSERT_TRUE(waitFor([&] { return !screen->isEditing(); })) << "Save ended editing";
    EXPECT_TRUE(testsupport::TestDriver().findByTitle("Evelyn Kral"));
    EXPECT_TRUE(shownMatchesRender());

    // The card has the new name and birthday.
    const std::string text = testsupport::readFile(contactsFolder / "eva.vcf");
    EXPECT_NE(text.find("N:Kral;Evelyn"), std::string::npos) << text;
    EXPECT_NE(text.find("1985-05-10"), std::string::npos) << text;
    EXPECT_EQ(text.find("1985-04-10"), std::string::npos) << text;

    // Back on the list, the row shows the new name and date.
    auto back = testsupport::TestDriver().findByTitle("All Events");
    ASSERT_TRUE(back);
    click(*back);
    ASSERT_TRUE(waitFor([&] { return front() == list; }));
    ASSERT_TRUE(waitFor([&] {
        auto cell = std::dynamic_pointer_cast<morvaines::EventListTableViewCell>(
            list->tableView()->cellForRowAtIndexPath(ui::IndexPath(0, 0)));
        return cell && cell->name() == "Evelyn Kral";
    })) << "the list follows the saved name";
    EXPECT_EQ(
        std::static_pointer_cast<morvaines::EventView>(list->resultsController()->objectAtIndexPath({0, 0}))
            ->sortDate(),
        20260510);
    EXPECT_TRUE(shownMatchesRender());
}

// A birthday greeting by mail in the window: Eva's card has two addresses;
// a click on her row opens her screen, a click on the Email button the
// chooser of her addresses, a click on the second the composer with the
// greeting of the settings, and Send puts the message in the outbox, says
// so (no mail program takes it here) and gives back the status bar of before.
TEST_F(AppInWindowTest, ABirthdayGreetingMailedFromTheWindowLandsInTheOutbox) {
    ASSERT_NO_FATAL_FAILURE(launchUsedHomeInWindow());
    ASSERT_NO_FATAL_FAILURE(
        addEvaOfContacts("EMAIL;TYPE=HOME:eva@home.example\r\nEMAIL;TYPE=WORK:eva.kral@work.example\r\n"));

    std::shared_ptr<morvaines::EventListViewController> list;
    std::shared_ptr<morvaines::EventViewController> screen;
    ASSERT_NO_FATAL_FAILURE(openOnlyEvent(list, screen));

    auto email =
        screen->table()->tableHeaderView()->viewWithTag(morvaines::EventViewController::kEmailButtonTag);
    ASSERT_TRUE(email);
    const ui::StatusBarStyle statusBar = ui::Application::shared().statusBarStyle();
    click(*email);
    testsupport::TestDriver driver;
    std::shared_ptr<ui::View> work;
    ASSERT_TRUE(waitFor([&] {
        work = driver.findByTitle("work: eva.kral@work.example");
        return work && fnd::RunLoop::main().time() >= ui::Animations::runningUntil();
    })) << "the chooser of her two addresses came";
    EXPECT_TRUE(driver.findByTitle("home: eva@home.example"));
    EXPECT_TRUE(shownMatchesRender());
    click(*work);

    std::shared_ptr<ui::View> send;
    ASSERT_TRUE(waitFor([&] {
        send = driver.findByTitle("Send");
        return send && fnd::RunLoop::main().time() >= ui::Animations::runningUntil();
    })) << "the composer came";
    EXPECT_TRUE(shownMatchesRender());
    click(*send);
    // No mail program here: the message is kept, and said so.
    ASSERT_TRUE(clickAlertButton("Message Kept", "OK"));
    ASSERT_TRUE(waitFor([&] { return front() == screen; })) << "the composer went once the mail was sent";
    EXPECT_EQ(ui::Application::shared().statusBarStyle(), statusBar)
        << "the status bar of before the composer";

    const fs::path outbox = fnd::AppHome::library() / "Outbox";
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(outbox))
        files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    const std::string message = testsupport::readFile(files.front());
    EXPECT_NE(message.find("To: eva.kral@work.example\r\n"), std::string::npos) << message;
    EXPECT_NE(message.find("Subject: Happy Birthday!\r\n"), std::string::npos) << message;
    EXPECT_EQ(message.find("eva@home.example"), std::string::npos) << message;
}

// Adding a birthday in the window: the list's add button opens the add-event
// screen; "Ann Lee" typed on the keyboard and a click on its create row open
// the event screen for a new person; the date sheet's year wheel turned to
// "----" (no year); Save: the list shows Ann Lee's row and selects it.
TEST_F(AppInWindowTest, ABirthdayWithoutAYearAddedInTheWindowReachesTheListSelected) {
    ASSERT_NO_FATAL_FAILURE(launchUsedHomeInWindow());
    auto list = openFromMainScreen<morvaines::EventListViewController>(
        "All Events", [](auto& l) { return l.tableView() && l.resultsController(); });
    ASSERT_TRUE(list);
    ASSERT_EQ(list->tableView()->numberOfRowsInSection(0), 0);

    auto add = testsupport::TestDriver().findByAccessibilityLabel("Add");
    ASSERT_TRUE(add);
    click(*add);
    std::shared_ptr<morvaines::AddEventViewController> adding;
    ASSERT_TRUE(waitFor([&] {
        adding = std::dynamic_pointer_cast<morvaines::AddEventViewController>(front());
        return adding && fnd::RunLoop::main().time() >= ui::Animations::runningUntil();
    })) << "the add button opened the add-event screen";

    // The name typed into the search field.
    auto field = adding->textField();
    ASSERT_TRUE(field);
    click(*field);
    ASSERT_TRUE(waitFor([&] { return field->isFirstResponder(); }));
    ASSERT_EQ(testsupport::runProgram("xdotool", {"type", "--delay", "40", "Ann Lee"}), 0);
    // The table is reloaded for the search on a later turn of the run loop.
    std::shared_ptr<ui::TableViewCell> create;
    ASSERT_TRUE(waitFor([&] {
        testsupport::TestDriver().layout();
        create = adding->tableView()->cellForRowAtIndexPath(ui::IndexPath(0, 1));
        return create && create->textLabel()->text() == "Create 'Ann Lee'";
    })) << field->text();
    EXPECT_TRUE(shownMatchesRender());

    // The create row opens the event screen for a new person of that name.
    click(*create);
    std::shared_ptr<morvaines::EventViewController> screen;
    ASSERT_TRUE(waitFor([&] {
        screen = std::dynamic_pointer_cast<morvaines::EventViewController>(front());
        return screen && fnd::RunLoop::main().time() >= ui::Animations::runningUntil();
    })) << "the create row opened the event screen";

    // The date: its row opens the sheet; a click on the year below the
    // chosen one turns the wheel to "----"; a click above the sheet closes it.
    auto dateRow = testsupport::TestDriver().findByTitle("Date");
    ASSERT_TRUE(dateRow);
    auto sheet = openDateSheet(*dateRow);
    ASSERT_TRUE(sheet) << "the date row opened the date sheet";
    ASSERT_TRUE(screen->event()->date());
    ASSERT_NE(*screen->event()->date() / 10000, morvaines::DateNoYear) << "the sheet starts on a year";
    turnWheelOneRowOn(*sheet, sheet->yearComponent());
    ASSERT_TRUE(waitFor([&] {
        auto date = screen->event()->date();
        return date && *date / 10000 == morvaines::DateNoYear;
    })) << screen->event()->date().value_or(0);
    ASSERT_NO_FATAL_FAILURE(closeDateSheet());

    auto save = testsupport::TestDriver().findByTitle("Save");
    ASSERT_TRUE(save);
    click(*save);

    // Back on the list: Ann Lee's row, selected.
    ASSERT_TRUE(waitFor([&] { return front() == list; })) << "Save closed the add screens";
    bool selected = false;
    ASSERT_TRUE(waitFor([&] {
        auto cell = std::dynamic_pointer_cast<morvaines::EventListTableViewCell>(
            list->tableView()->cellForRowAtIndexPath(ui::IndexPath(0, 0)));
        selected = selected || list->tableView()->indexPathForSelectedRow() == ui::IndexPath(0, 0);
        return cell && cell->name() == "Ann Lee" && selected;
    })) << "the list shows and selects the new row";
    EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), 1);
    auto saved =
        std::static_pointer_cast<morvaines::EventView>(list->resultsController()->objectAtIndexPath({0, 0}))
            ->event();
    ASSERT_TRUE(saved && saved->date());
    EXPECT_EQ(*saved->date() / 10000, morvaines::DateNoYear) << "stored without a year";
    EXPECT_EQ(saved->contact()->displayName(), "Ann Lee");
}

// A photo for a person of Contacts, in the window: her event screen opened
// from the list, Edit, the photo button's sheet, "Choose Photo", a picture
// clicked in the picker and its square chosen, Save: her card gets the
// photo and the header shows it. Then in info mode a click on the photo opens the full-screen viewer
// and a click closes it.
TEST_F(AppInWindowTest, APhotoChosenInTheWindowReachesTheCardAndOpensFullScreen) {
    ASSERT_NO_FATAL_FAILURE(launchUsedHomeInWindow());
    ASSERT_NO_FATAL_FAILURE(addEvaOfContacts());
    // The photo library: a folder of one picture; there is no camera.
    const fs::path pictures = dir_.path() / "Pictures";
    fs::create_directories(pictures);
    std::vector<std::uint32_t> pixels(120 * 90);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] =
            0xff000000u | std::uint32_t((i % 120) * 2) << 16 | std::uint32_t((i / 120) * 2) << 8 | 0xa0;
    ASSERT_TRUE(gfx::Image::create(120, 90, pixels)->writePNG(pictures / "eva.png"));
    struct PickerFolders {
        std::optional<fs::path> library =
            ui::ImagePickerController::folderForSource(ui::ImagePickerSourceType::PhotoLibrary);
        std::optional<fs::path> camera =
            ui::ImagePickerController::folderForSource(ui::ImagePickerSourceType::Camera);
        ~PickerFolders() {
            ui::ImagePickerController::setFolderForSource(ui::ImagePickerSourceType::PhotoLibrary, library);
            ui::ImagePickerController::setFolderForSource(ui::ImagePickerSourceType::Camera, camera);
        }
    } restore;
    ui::ImagePickerController::setFolderForSource(ui::ImagePickerSourceType::PhotoLibrary, pictures);
    ui::ImagePickerController::setFolderForSource(ui::ImagePickerSourceType::Camera, std::nullopt);
    auto atRest = [] { return fnd::RunLoop::main().time() >= ui::Animations::runningUntil(); };

    auto list = openFromMainScreen<morvaines::EventListViewController>(
        "All Events", [](auto& l) { return l.tableView()->visibleCells().size() == 1; });
    ASSERT_TRUE(list);
    click(*list->tableView()->cellForRowAtIndexPath(ui::IndexPath(0, 0)));
    std::shared_ptr<morvaines::EventViewController> screen;
    ASSERT_TRUE(waitFor([&] {
        screen = std::dynamic_pointer_cast<morvaines::EventViewController>(front());
        return screen && atRest();
    }));
    auto edit = testsupport::TestDriver().findByTitle("Edit");
    ASSERT_TRUE(edit);
    click(*edit);
    ASSERT_TRUE(waitFor([&] { return screen->isEditing() && atRest(); }));
    ASSERT_EQ(screen->editedImage(), screen->blankImage());

    // The photo button's sheet, then its library button.
    click(*screen->imageButton());
    std::shared_ptr<ui::View> choose;
    ASSERT_TRUE(waitFor([&] {
        choose = testsupport::TestDriver().findByTitle("Choose Photo");
        return choose && atRest();
    })) << "the photo button opened the sheet";
    EXPECT_TRUE(shownMatchesRender());
    click(*choose);
    std::shared_ptr<ui::ImagePickerController> picker;
    std::shared_ptr<ui::View> file;
    ASSERT_TRUE(waitFor([&] {
        picker = screen->imagePicker();
        file = picker ? testsupport::TestDriver().findByAccessibilityLabel("eva.png") : nullptr;
        return file && atRest();
    })) << "the sheet opened the picker";
    picker->listController()->thumbnails().waitUntilLoaded();
    EXPECT_TRUE(shownMatchesRender());
    // The picture's thumbnail opens "Move and Scale"; "Choose" takes its square.
    click(*file);
    std::shared_ptr<ui::View> take;
    ASSERT_TRUE(waitFor([&] {
        take = picker->moveAndScaleController() ? testsupport::TestDriver().findByTitle("Choose") : nullptr;
        return take && atRest();
    })) << "the thumbnail opened Move and Scale";
    EXPECT_TRUE(shownMatchesRender());
    click(*take);
    ASSERT_TRUE(waitFor([&] { return !screen->imagePicker() && atRest(); })) << "the picker closed";
    ASSERT_NE(screen->editedImage(), screen->blankImage());
    EXPECT_TRUE(shownMatchesRender());

    auto save = testsupport::TestDriver().findByTitle("Save");
    ASSERT_TRUE(save);
    click(*save);
    ASSERT_TRUE(waitFor([&] { return !screen->isEditing() && atRest(); })) << "Save ended editing";
    const std::string card = testsupport::readFile(evaCard_);
    EXPECT_NE(card.find("PHOTO"), std::string::npos) << card;
    // The info header shows the photo.
    EXPECT_EQ(screen->image(), screen->editedImage());
    EXPECT_EQ(screen->imageButton()->backgroundImageForState(ui::ControlState::Normal), screen->image());
    EXPECT_TRUE(shownMatchesRender());

    // A click on the photo opens it full screen, a click closes it.
    click(*screen->imageButton());
    std::shared_ptr<morvaines::PhotoViewController> viewer;
    ASSERT_TRUE(waitFor([&] {
        viewer = std::dynamic_pointer_cast<morvaines::PhotoViewController>(front());
        return viewer && atRest();
    })) << "the photo opened full screen";
    EXPECT_TRUE(shownMatchesRender());
    clickAt({160, 280});
    ASSERT_TRUE(waitFor([&] { return front() == screen && atRest(); })) << "a click closed it";
    EXPECT_FALSE(viewer->displayController());
    EXPECT_TRUE(shownMatchesRender());
}

// A new user changes the upcoming alert in the settings with clicks on its
// wheels: 3 days before at 9:00 AM. The event list's due rows and the
// notification schedule of the listing run on the same home follow.
TEST_F(AppInWindowTest, TheUpcomingAlertChangedInTheSettingsReachesTheListAndTheSchedule) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    auto delegate = std::make_shared<morvaines::AppDelegate>(morvaines::applicationServices({}));
    ui::Application::shared().setDelegate(delegate);
    ui::Application::shared().launch();
    auto walkthrough = waitForWalkthrough();
    ASSERT_TRUE(walkthrough);
    ASSERT_TRUE(clickNextTo(*walkthrough, walkthrough->pageThankYou()));
    testsupport::TestDriver driver;
    auto clickTitle = [&](const std::string& title) {
        auto view = driver.findByTitle(title);
        ASSERT_TRUE(view) << title;
        click(*view);
    };
    clickTitle("Done");
    ASSERT_TRUE(waitFor([&] { return delegate->mainScreenShown(); }));
    waitFor([] { return !morvaines::ZoveVize::sharedBook().startupProcessing(); });
    // Birthdays in 2, 5 and 10 days: the first two due under the upcoming
    // alert of 7 days.
    using calendartest::CalendarBookHome;
    CalendarBookHome::addPersonDate(morvaines::EventTypeBirthday, "Ann", "Lee", 19900317);
    CalendarBookHome::addPersonDate(morvaines::EventTypeBirthday, "Bo", "Kerr", 19850320);
    CalendarBookHome::addPersonDate(morvaines::EventTypeBirthday, "Cy", "Moss", 19700325);
    CalendarBookHome::save();

    auto settled = [&] { return fnd::RunLoop::main().time() >= ui::Animations::runningUntil(); };
    auto root = openFromMainScreen<morvaines::SettingsViewController>("Settings", [](auto&) { return true; });
    ASSERT_TRUE(root);
    clickTitle("Notifications");
    std::shared_ptr<morvaines::SettingsNotificationsViewController> alerts;
    ASSERT_TRUE(waitFor([&] {
        alerts = std::dynamic_pointer_cast<morvaines::SettingsNotificationsViewController>(front());
        return alerts && settled();
    }));
    clickTitle("Upcoming Alert");
    std::shared_ptr<morvaines::SettingsNotificationsAlertSetViewController> editor;
    ASSERT_TRUE(waitFor([&] {
        editor = std::dynamic_pointer_cast<morvaines::SettingsNotificationsAlertSetViewController>(front());
        return editor && settled();
    }));
    using Editor = morvaines::SettingsNotificationsAlertSetViewController;
    auto wheels = editor->pickerView();
    ASSERT_EQ(wheels->numberOfComponents(), 4) << "a 12-hour clock";
    // A click on the row above (-1) or below (+1) a wheel's middle turns it there.
    auto turn = [&](int component, int rows) {
        const int from = wheels->selectedRowInComponent(component);
        const gfx::Rect wheel = wheels->convertRectToView(wheels->rectForComponent(component), nullptr);
        clickAt({wheel.center().x, wheel.center().y + rows * ui::PickerView::kRowHeight});
        ASSERT_TRUE(
            waitFor([&] { return wheels->selectedRowInComponent(component) == from + rows && settled(); }));
    };
    for (int i = 0; i < 4; ++i)
        ASSERT_NO_FATAL_FAILURE(turn(Editor::kDaysComponent, -1)); // 7 to 3 days
    ASSERT_NO_FATAL_FAILURE(turn(Editor::kPeriodComponent, -1));   // AM: 6 PM to 6 AM
    for (int i = 0; i < 3; ++i)
        ASSERT_NO_FATAL_FAILURE(turn(Editor::kHoursComponent, 1)); // 9 AM
    EXPECT_EQ(editor->summary(), "3 days before @ 9:00\u202fAM");
    EXPECT_TRUE(shownMatchesRender());

    // Back: the alert is stored and its line says so.
    clickTitle("Notifications");
    ASSERT_TRUE(waitFor([&] { return front() == alerts && settled(); }));
    EXPECT_EQ(alerts->tableView()->cellForRowAtIndexPath({0, 1})->detailTextLabel()->text(),
              "3 days before @ 9:00\u202fAM");
    const fnd::Dictionary settings = morvaines::ZoveVize::sharedBook().settings();
    EXPECT_EQ(morvaines::settingInteger(settings, morvaines::kSettingAlert2Days), 3);
    EXPECT_EQ(morvaines::settingInteger(settings, morvaines::kSettingAlert2Hour), 9);
    EXPECT_EQ(morvaines::settingInteger(settings, morvaines::kSettingAlert2Minute), 0);

    // The list: only the birthday in 2 days is due now.
    clickTitle("Settings");
    ASSERT_TRUE(waitFor([&] { return front() == root && settled(); }));
    auto list = openFromMainScreen<morvaines::EventListViewController>(
        "All Events", [](auto& l) { return l.tableView()->visibleCells().size() == 3; });
    ASSERT_TRUE(list);
    // "Alerts" first: Ann's birthday alone (Bo's went to March with Cy's).
    auto first = std::dynamic_pointer_cast<morvaines::EventListTableViewCell>(
        list->tableView()->cellForRowAtIndexPath(ui::IndexPath(0, 0)));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->name(), "Ann Lee");
    EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), 1);
    EXPECT_TRUE(shownMatchesRender());

    // The listing on the same home: the upcoming alerts at 9:00, 3 days before.
    std::string json;
    ASSERT_NO_FATAL_FAILURE(listHome(json));
    // Whether a notification fires at `at` with a text that holds every fragment.
    auto scheduled = [&](const std::string& at, const std::vector<std::string>& fragments) {
        std::istringstream lines(json);
        std::string line;
        while (std::getline(lines, line)) {
            bool all = line.find("\"fireDate\": \"" + at + "\"") != std::string::npos;
            for (const auto& fragment : fragments)
                all = all && line.find(fragment) != std::string::npos;
            if (all)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(scheduled("2026-03-17 09:00", {"Bo Kerr", "in 3 days"})) << json;
    EXPECT_TRUE(scheduled("2026-03-22 09:00", {"Cy Moss", "in 3 days"})) << json;
    EXPECT_FALSE(scheduled("2026-03-18 18:00", {"Cy Moss"})) << "the upcoming alert of before";
    EXPECT_TRUE(scheduled("2026-03-17 10:00", {"Ann Lee"})) << "the day-of alert stays";
}

TEST_F(AppInWindowTest, HolidaysOfTwoCountriesTickedInTheWindowReachTheListTheCalendarAndTheListing) {
    ASSERT_NO_FATAL_FAILURE(launchUsedHomeInWindow());
    testsupport::TestDriver driver;
    auto settled = [&] { return fnd::RunLoop::main().time() >= ui::Animations::runningUntil(); };
    auto clickNamed = [&](const std::string& name) {
        auto view = driver.findByTitle(name);
        if (!view)
            view = driver.findByAccessibilityLabel(name);
        ASSERT_TRUE(view) << name;
        click(*view);
    };
    auto list =
        openFromMainScreen<morvaines::EventListViewController>("Holidays", [](auto&) { return true; });
    ASSERT_TRUE(list);

    // The list's add button opens the groups; a group its picker, where a
    // click ticks a holiday and Save keeps it.
    auto tick = [&](const std::string& group, const std::vector<std::string>& holidays) {
        std::shared_ptr<morvaines::SettingsHolidaysViewController> groups;
        ASSERT_TRUE(waitFor([&] {
            groups = std::dynamic_pointer_cast<morvaines::SettingsHolidaysViewController>(front());
            return groups && settled();
        }));
        ASSERT_NO_FATAL_FAILURE(clickNamed(group));
        std::shared_ptr<morvaines::SettingsHolidayPickerViewController> picker;
        ASSERT_TRUE(waitFor([&] {
            picker = std::dynamic_pointer_cast<morvaines::SettingsHolidayPickerViewController>(front());
            return picker && settled();
        }));
        for (const std::string& holiday : holidays) {
            ASSERT_NO_FATAL_FAILURE(clickNamed(holiday));
            ASSERT_TRUE(waitFor(settled));
        }
        EXPECT_TRUE(shownMatchesRender());
        ASSERT_NO_FATAL_FAILURE(clickNamed("Save"));
        ASSERT_TRUE(waitFor([&] { return front() == groups && settled(); }));
    };
    ASSERT_NO_FATAL_FAILURE(clickNamed("Add"));
    ASSERT_NO_FATAL_FAILURE(tick("United States", {"Independence Day", "Memorial Day"}));
    ASSERT_NO_FATAL_FAILURE(tick("Canada", {"Canada Day"}));
    EXPECT_TRUE(shownMatchesRender()) << "the groups with their counts";
    ASSERT_NO_FATAL_FAILURE(clickNamed("Done"));
    ASSERT_TRUE(waitFor([&] { return front() == list && settled(); }));

    // The list shows the three.
    std::vector<std::string> names;
    ASSERT_TRUE(waitFor([&] {
        names.clear();
        auto table = list->tableView();
        for (int section = 0; section < table->numberOfSections(); ++section)
            for (int row = 0; row < table->numberOfRowsInSection(section); ++row)
                if (auto cell = std::dynamic_pointer_cast<morvaines::EventListTableViewCell>(
                        table->dataSource()->cellForRowAtIndexPath(*table, ui::IndexPath(section, row))))
                    names.push_back(cell->name());
        return names.size() == 3;
    }));
    EXPECT_EQ(names, (std::vector<std::string>{"Memorial Day", "Canada Day", "Independence Day"}));
    list->imageQueue().waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(shownMatchesRender());

    // The calendar's July lists Canada Day on the 1st.
    auto calendar = openFromMainScreen<morvaines::CalendarViewController>(
        "Calendar", [](auto& c) { return c.monthView() && !c.rebuildPending(); });
    ASSERT_TRUE(calendar);
    auto month = calendar->monthView();
    for (int i = 0; i < 4; ++i) {
        const fnd::Date before = month->monthDate();
        click(*month->rightArrow());
        ASSERT_TRUE(waitFor([&] { return month->monthDate() != before && !month->oldTile(); }));
    }
    EXPECT_EQ(month->monthYear()->text(), "July 2026");
    auto tile = month->currentTile();
    const gfx::Point day = testsupport::TestDriver::screenFrame(*tile).origin;
    const int first = tile->leadingCells();
    clickAt({day.x + (first % 7) * 46 + 23, day.y + (first / 7) * 44 + 22});
    ASSERT_TRUE(waitFor([&] { return calendar->tableView()->numberOfRowsInSection(0) == 1; }));
    auto days = calendar->tableView();
    auto row = days->dataSource()->cellForRowAtIndexPath(*days, ui::IndexPath(0, 0));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->textLabel()->text(), "Canada Day");
    calendar->imageQueue().waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(shownMatchesRender());

    // The listing on the same home has them too.
    std::string json;
    ASSERT_NO_FATAL_FAILURE(listHome(json));
    for (const char* holiday : {"Memorial Day", "Canada Day", "Independence Day"})
        EXPECT_NE(json.find(std::string("\"") + holiday + "\""), std::string::npos) << holiday << "\n"
                                                                                    << json;
    EXPECT_EQ(json.find("Flag Day"), std::string::npos) << "only what was ticked";
}

// --- Czech names and long titles, in the window ---------------------------------------------------

// The application in Czech in the window, over the device's own address
// book: a folder of one card (Mirela Quonset's) without a name, read-only,
// never chosen before.
class CzechInWindowTest : public AppInWindowTest {
protected:
    void launchInCzech(ui::DeviceKind device) {
        fnd::Environment env = *fnd::environment();
        env.locale = "cs_CZ";
        env.languages = {"cs"};
        fnd::setEnvironment(env);
        ASSERT_NO_FATAL_FAILURE(launchUsedHomeInWindow(device));
        const fs::path book = dir_.path() / "Contacts" / "Local";
        fs::create_directories(book);
        testsupport::writeFile(book / "Source.plist",
                               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                               "<key>Type</key><integer>0</integer></dict></plist>\n");
        testsupport::writeFile(book / "mirela.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Quonset;Mirela;;;\r\n"
                                                    "FN:Mirela Quonset\r\nUID:MIRELA-1\r\nBDAY:1986-03-20\r\n"
                                                    "END:VCARD\r\n");
        contacts::ContactsConfiguration configuration;
        configuration.addressBooks.push_back({dir_.path() / "Contacts", true});
        configuration.stateFolder = dir_.path() / "ContactsState";
        auto opened = contacts::ContactsDatabase::open(std::move(configuration));
        ASSERT_TRUE(testsupport::succeeded(opened));
        (*opened)->setAuthorizationStatus(contacts::AuthorizationStatus::Authorized);
        contacts::ContactsDatabase::setShared(*opened);
    }
    static bool settled() { return fnd::RunLoop::main().time() >= ui::Animations::runningUntil(); }
    // The page of that class shown at rest (in a navigation controller or
    // in a popover), once it is (null when it does not come).
    template <class Page> static std::shared_ptr<Page> shownPage() {
        std::shared_ptr<Page> page;
        testsupport::TestDriver().find([&](const ui::View& v) {
            page = std::dynamic_pointer_cast<Page>(v.nextViewController());
            return page != nullptr;
        });
        return page;
    }
    template <class Page> std::shared_ptr<Page> waitForPage() {
        std::shared_ptr<Page> page;
        waitFor([&] {
            page = shownPage<Page>();
            return page && settled() && ui::AlertView::visibleAlerts().empty();
        });
        return page;
    }
    // A click on the text `title` within the page's view or its navigation bar.
    void clickIn(ui::ViewController& page, const std::string& title) {
        testsupport::TestDriver driver;
        const auto navigation = page.navigationController();
        const std::shared_ptr<ui::View> area = navigation ? navigation->view() : page.view();
        auto view = driver.find([&](const ui::View& v) {
            return testsupport::TestDriver::text(v) == title && v.isDescendantOf(area.get());
        });
        ASSERT_TRUE(view) << title;
        click(*view);
    }
    // Every row of the table shown now has its whole title.
    static void expectTitlesWhole(ui::TableView& table) {
        for (const auto& row : table.visibleCells()) {
            const ui::Label& title = *row->textLabel();
            EXPECT_EQ(title.displayedText(), title.text());
        }
    }

    // Settings from the menu (a phone's row, a tablet's button at its foot):
    // the Contacts page's switch on, the choice of sources, its OK and the
    // sync, the page back; the holiday picker of Czechia; the editor of
    // Mirela's birthday. The book is called alike on the choice of sources
    // and in the editor's note, no row title is cut, and a long holiday name
    // wraps; the window shows what the screen draws.
    void namesAndLongTitles(ui::DeviceKind device) {
        ASSERT_NO_FATAL_FAILURE(launchInCzech(device));
        const bool tablet = device == ui::DeviceKind::Tablet;
        std::shared_ptr<morvaines::SettingsViewController> root;
        if (tablet) {
            auto button = testsupport::TestDriver().findByTitle("  Nastavení");
            ASSERT_TRUE(button);
            click(*button);
            root = waitForPage<morvaines::SettingsViewController>();
        } else {
            root = openFromMainScreen<morvaines::SettingsViewController>("Nastavení",
                                                                         [](auto&) { return true; });
        }
        ASSERT_TRUE(root);
        ASSERT_NO_FATAL_FAILURE(clickIn(*root, "Kontakty"));
        auto contactsPage = waitForPage<morvaines::SettingsContactsViewController>();
        ASSERT_TRUE(contactsPage);
        click(*contactsPage->enableToggle());
        auto sources = waitForPage<morvaines::SettingsContactsSyncViewController>();
        ASSERT_TRUE(sources);
        ASSERT_EQ(sources->sources().size(), 1u);
        const std::string bookName = sources->sources().front().displayName.value_or("");
        EXPECT_EQ(bookName, "Můj počítač");
        EXPECT_TRUE(testsupport::TestDriver().findByTitle(bookName));
        EXPECT_TRUE(shownMatchesRender());
        ASSERT_NO_FATAL_FAILURE(clickIn(*sources, "OK"));
        ASSERT_EQ(waitForPage<morvaines::SettingsContactsViewController>(), contactsPage);
        ASSERT_TRUE(waitFor([&] { return contactsPage->tableView()->numberOfRowsInSection(1) == 2; }));
        testsupport::TestDriver().layout();
        expectTitlesWhole(*contactsPage->tableView());
        EXPECT_TRUE(testsupport::TestDriver().findByTitle("Automatická synchronizace"));
        EXPECT_TRUE(shownMatchesRender());

        // The holiday picker, every holiday ticked, down to 28 October.
        ASSERT_NO_FATAL_FAILURE(clickIn(*contactsPage, "Nastavení"));
        ASSERT_EQ(waitForPage<morvaines::SettingsViewController>(), root);
        ASSERT_NO_FATAL_FAILURE(clickIn(*root, "Svátky"));
        auto groups = waitForPage<morvaines::SettingsHolidaysViewController>();
        ASSERT_TRUE(groups);
        ASSERT_NO_FATAL_FAILURE(clickIn(*groups, "Česko"));
        auto picker = waitForPage<morvaines::SettingsHolidayPickerViewController>();
        ASSERT_TRUE(picker);
        ASSERT_NO_FATAL_FAILURE(clickIn(*picker, "Vybrat vše"));
        ASSERT_TRUE(waitFor(settled));
        int independence = -1;
        for (std::size_t i = 0; i < picker->holidays().size(); ++i)
            if (picker->holidays()[i].holiday->key() == "CZ_independenceDay")
                independence = static_cast<int>(i);
        ASSERT_GE(independence, 0);
        picker->tableView()->scrollToRowAtIndexPath({1, independence}, ui::TableViewScrollPosition::Middle,
                                                    false);
        testsupport::TestDriver().layout();
        auto row = picker->tableView()->cellForRowAtIndexPath({1, independence});
        ASSERT_TRUE(row);
        EXPECT_EQ(row->textLabel()->text(), "Den vzniku samostatného československého státu");
        EXPECT_GT(row->textLabel()->frame().height(), row->textLabel()->font().lineHeight() * 1.5)
            << "two lines";
        EXPECT_GT(row->frame().height(), 50);
        expectTitlesWhole(*picker->tableView());
        EXPECT_TRUE(shownMatchesRender());
        ASSERT_NO_FATAL_FAILURE(clickIn(*picker, "Zrušit"));
        ASSERT_EQ(waitForPage<morvaines::SettingsHolidaysViewController>(), groups);

        // Mirela's birthday in the list, its editor: the note names the book as the choice did.
        std::shared_ptr<morvaines::EventListViewController> list;
        if (tablet) {
            clickAt({600, 500}); // beside the popover, which closes
            ASSERT_TRUE(
                waitFor([] { return !shownPage<morvaines::SettingsHolidaysViewController>() && settled(); }));
            list = waitForPage<morvaines::EventListViewController>();
        } else {
            ASSERT_NO_FATAL_FAILURE(clickIn(*groups, "Nastavení"));
            ASSERT_EQ(waitForPage<morvaines::SettingsViewController>(), root);
            list = openFromMainScreen<morvaines::EventListViewController>("Všechny události",
                                                                          [](auto&) { return true; });
        }
        ASSERT_TRUE(list);
        ASSERT_TRUE(waitFor([&] { return list->tableView()->visibleCells().size() == 1; }));
        click(*list->tableView()->visibleCells().front());
        auto screen = waitForPage<morvaines::EventViewController>();
        ASSERT_TRUE(screen);
        ASSERT_NO_FATAL_FAILURE(clickIn(*screen, "Upravit"));
        ASSERT_TRUE(waitFor([&] { return screen->isEditing() && settled(); }));
        EXPECT_TRUE(testsupport::TestDriver().findByTitle(fnd::formatLocalized(
            "EventView_NamesReadOnly", "", fnd::kDefaultStringsTable, {fnd::Value(bookName)})))
            << "the note names \"" << bookName << "\"";
        EXPECT_TRUE(shownMatchesRender());
    }
};

TEST_F(CzechInWindowTest, OnAPhoneTheBookIsNamedAlikeAndNoTitleIsCut) {
    namesAndLongTitles(ui::DeviceKind::Phone);
}

TEST_F(CzechInWindowTest, OnATabletTheBookIsNamedAlikeAndNoTitleIsCut) {
    namesAndLongTitles(ui::DeviceKind::Tablet);
}

TEST_F(AppInWindowTest, ABackupMadeByClicksBringsADeletedEventBackAndAnUntickedAddressBookTakesItsPeopleOut) {
    ASSERT_NO_FATAL_FAILURE(launchUsedHomeInWindow());
    ASSERT_NO_FATAL_FAILURE(addEvaOfContacts());
    using calendartest::CalendarBookHome;
    auto ann = CalendarBookHome::addPersonDate(morvaines::EventTypeBirthday, "Ann", "Lee", 19900317);
    CalendarBookHome::save();
    testsupport::TestDriver driver;
    auto clickTitle = [&](const std::string& title) {
        std::shared_ptr<ui::View> view;
        ASSERT_TRUE(waitFor([&] { return (view = driver.findByTitle(title)) != nullptr; })) << title;
        click(*view);
    };
    auto settled = [&] { return fnd::RunLoop::main().time() >= ui::Animations::runningUntil(); };
    auto frontIs = [&](auto* typeTag) {
        using Page = std::remove_pointer_t<decltype(typeTag)>;
        return waitFor([&] { return std::dynamic_pointer_cast<Page>(front()) && settled(); });
    };
    auto annCount = [&] {
        int found = 0;
        for (auto& o : CalendarBookHome::context()
                           .executeFetchRequest(data::FetchRequest(morvaines::kContactEntity))
                           .value())
            if (auto c = std::dynamic_pointer_cast<morvaines::Contact>(o); c && c->firstName() == "Ann")
                found += static_cast<int>(c->events().size());
        return found;
    };

    // How bright the window shows the restore list's Edit at its brightest:
    // the white of its title, which an Edit that is off does not show.
    auto editTitleBrightness = [&] {
        auto edit = driver.findByTitle("Edit");
        auto shown = shownMatchesRender();
        if (!edit || !shown)
            return -1.0;
        const gfx::Rect frame = testsupport::TestDriver::screenFrame(*edit);
        double brightest = 0;
        for (int y = int(frame.y()); y < int(frame.maxY()); ++y)
            for (int x = int(frame.x()); x < int(frame.maxX()); ++x) {
                const gfx::Color c = shown->colorAt(x, y);
                brightest = std::max(brightest, (c.red + c.green + c.blue) / 3);
            }
        return brightest;
    };

    // The restore list before any backup: it says how one is made, and its
    // Edit is plainly off; a click on it starts no editing.
    ASSERT_TRUE(
        openFromMainScreen<morvaines::SettingsViewController>("Settings", [](auto&) { return true; }));
    clickTitle("General");
    ASSERT_TRUE(frontIs(static_cast<morvaines::SettingsGeneralViewController*>(nullptr)));
    clickTitle("Backup & Restore");
    ASSERT_TRUE(frontIs(static_cast<morvaines::SettingsBackupRestoreViewController*>(nullptr)));
    clickTitle("Restore");
    ASSERT_TRUE(frontIs(static_cast<morvaines::SettingsRestoreViewController*>(nullptr)));
    {
        auto empty = std::dynamic_pointer_cast<morvaines::SettingsRestoreViewController>(front());
        ASSERT_EQ(empty->tableView()->numberOfRowsInSection(0), 0);
        auto edit = std::dynamic_pointer_cast<ui::Button>(driver.findByTitle("Edit"));
        ASSERT_TRUE(edit);
        EXPECT_FALSE(edit->isEnabled());
        click(*edit);
        fnd::RunLoop::main().runUntilIdle();
        EXPECT_FALSE(empty->tableView()->isEditing());
    }
    const double editOff = editTitleBrightness();
    clickTitle("Backup & Restore");
    ASSERT_TRUE(frontIs(static_cast<morvaines::SettingsBackupRestoreViewController*>(nullptr)));

    // Backup Now, clicked on the General page's Backup & Restore.
    clickTitle("Backup Now");
    ASSERT_TRUE(waitFor([&] {
        auto alert = driver.topAlert();
        return alert && alert->message() == "Backup successfully created";
    }));
    EXPECT_TRUE(shownMatchesRender());
    clickTitle("OK");
    const fs::path documents = morvaines::ZoveVize::sharedBook().applicationDocumentsDirectory();
    ASSERT_EQ(morvaines::Backups::backupFiles(documents).size(), 1u);

    // Ann's birthday deleted, then brought back from the list.
    CalendarBookHome::context().deleteObject(ann);
    CalendarBookHome::save();
    ASSERT_EQ(annCount(), 0);
    clickTitle("Restore");
    ASSERT_TRUE(frontIs(static_cast<morvaines::SettingsRestoreViewController*>(nullptr)));
    auto list = std::dynamic_pointer_cast<morvaines::SettingsRestoreViewController>(front());
    // With a backup in the list Edit is on, its title white as it was not while off.
    ASSERT_TRUE(std::dynamic_pointer_cast<ui::Button>(driver.findByTitle("Edit"))->isEnabled());
    const double editOn = editTitleBrightness();
    EXPECT_GT(editOn, editOff + 0.15) << "Edit off looks as Edit on does";
    auto row = list->tableView()->cellForRowAtIndexPath({0, 0});
    ASSERT_TRUE(row);
    click(*row);
    std::shared_ptr<ui::ActionSheet> sheet;
    ASSERT_TRUE(waitFor([&] { return (sheet = driver.topActionSheet()) && settled(); }));
    auto restoreButton = driver.find([&](const ui::View& v) {
        return testsupport::TestDriver::text(v) == "Restore" && dynamic_cast<const ui::Button*>(&v) &&
               v.isDescendantOf(sheet.get());
    });
    ASSERT_TRUE(restoreButton);
    click(*restoreButton);
    ASSERT_TRUE(waitFor([&] {
        auto alert = driver.topAlert();
        return alert && alert->message().rfind("Your data has been restored.", 0) == 0;
    }));
    clickTitle("OK");
    ASSERT_TRUE(waitFor([&] { return annCount() == 1; }));

    // Eva's address book unticked on the Contacts page's choice of sources: she leaves the list.
    clickTitle("Backup & Restore");
    ASSERT_TRUE(frontIs(static_cast<morvaines::SettingsBackupRestoreViewController*>(nullptr)));
    clickTitle("General");
    ASSERT_TRUE(frontIs(static_cast<morvaines::SettingsGeneralViewController*>(nullptr)));
    clickTitle("Settings");
    ASSERT_TRUE(frontIs(static_cast<morvaines::SettingsViewController*>(nullptr)));
    clickTitle("Contacts");
    ASSERT_TRUE(frontIs(static_cast<morvaines::SettingsContactsViewController*>(nullptr)));
    morvaines::ZoveVize::sharedBook().updateSettings(
        [](fnd::Dictionary& settings) { settings.set(morvaines::kSettingContactSyncEnabled, true); });
    auto contactsPage = std::dynamic_pointer_cast<morvaines::SettingsContactsViewController>(front());
    contactsPage->tableView()->reloadData();
    clickTitle("Sync Contacts");
    ASSERT_TRUE(frontIs(static_cast<morvaines::SettingsContactsSyncViewController*>(nullptr)));
    clickTitle("Home");
    clickTitle("OK");
    ASSERT_TRUE(waitFor([&] {
        return std::dynamic_pointer_cast<morvaines::SettingsContactsViewController>(front()) &&
               driver.alertTitles().empty() && settled();
    }));
    const fnd::Value groups =
        morvaines::ZoveVize::sharedBook().settings().get(morvaines::kSettingAddressBookGroups);
    ASSERT_TRUE(groups.isArray());
    EXPECT_TRUE(groups.asArray().empty());
    clickTitle("Settings");
    ASSERT_TRUE(frontIs(static_cast<morvaines::SettingsViewController*>(nullptr)));
    auto list2 =
        openFromMainScreen<morvaines::EventListViewController>("All Events", [](auto&) { return true; });
    ASSERT_TRUE(list2);
    // Ann (entered by hand) is listed; Eva is not.
    ASSERT_TRUE(waitFor([&] {
        bool ann = false, eva = false;
        for (const auto& cell : list2->tableView()->visibleCells())
            if (auto c = std::dynamic_pointer_cast<morvaines::EventListTableViewCell>(cell)) {
                ann = ann || c->name() == "Ann Lee";
                eva = eva || c->name() == "Eva Kral";
            }
        return ann && !eva;
    }));
}

// --- friends' birthdays from Kinlink, in the window ---------------------------------------------

// The application in the window on a Kinlink service of the test's own,
// pointed there as the program's settings point it: a user with forty
// friends on pages of seven, six of them matching people of the user's
// Contacts already in the list. The test is the browser for the login and
// for the permission, and hands their answers to the application as the
// desktop does.
class KinlinkInWindowTest : public AppInWindowTest {
protected:
    static constexpr const char* kUser = "1001";

    void SetUp() override {
        AppInWindowTest::SetUp();
        sec::KeychainTestApi::setShared(std::make_shared<sec::FileKeychain>(dir_.path() / "keychain.plist"));
        fs::create_directories(dir_.path() / "kinlink");
        service_ = std::make_unique<testsupport::FakeKinlinkService>(dir_.path() / "kinlink");
        service_->trustService();
        service_->addUser(kUser, "Jana Nováková");
        service_->setBrowserUser(std::string(kUser));
        service_->setPageSize(7);
        home_ = testsupport::FortyFriends::make();
        service_->setFriends(kUser, home_.friends);
        kinlink::KLSession::setActiveSession(nullptr);
        kinlink::KLSession::setServices(kinlink::KLSessionServices::standard());
        kinlink::KLSettings::setShouldAutoPublishInstall(false);
        // The desktop entry's handler of the application's Kinlink scheme.
        ui::Application::shared().registerURLScheme(std::string("kl") +
                                                    testsupport::FakeKinlinkService::kAppID);
        followed_ = ui::Application::shared().openedURLs().size();
    }
    void TearDown() override {
        AppInWindowTest::TearDown();
        kinlink::KLSession::setActiveSession(nullptr);
        kinlink::KLSession::setServices({});
        kinlink::KLSession::setDefaultAppID(std::nullopt);
        kinlink::KLSettings::setShouldAutoPublishInstall(true);
        service_.reset();
        testsupport::FakeKinlinkService::restoreClient();
    }

    // The main screen on a used home whose Contacts people are in the list,
    // the application's Kinlink client on the service.
    void launchWithFriendsService() {
        morvaines::ServiceIdentifiers identifiers;
        identifiers.kinlinkServiceURL = service_->url("");
        identifiers.kinlinkAppID = testsupport::FakeKinlinkService::kAppID;
        ASSERT_NO_FATAL_FAILURE(launchUsedHomeInWindow(ui::DeviceKind::TallPhone, std::move(identifiers)));
        for (const auto& person : home_.people)
            calendartest::CalendarBookHome::addPersonDate(morvaines::EventTypeBirthday, person.first,
                                                          person.last, person.birthday,
                                                          morvaines::ContactSourceAddressBook);
        calendartest::CalendarBookHome::save();
    }

    static bool settled() { return fnd::RunLoop::main().time() >= ui::Animations::runningUntil(); }
    void clickTitle(const std::string& title) {
        auto view = testsupport::TestDriver().findByTitle(title);
        ASSERT_TRUE(view) << title;
        click(*view);
    }
    // The browser shows each page the application opened since the last
    // look and hands its answer back.
    void playBrowser() {
        const std::vector<std::string>& opened = ui::Application::shared().openedURLs();
        while (followed_ < opened.size()) {
            const std::string url = opened[followed_++];
            if (std::optional<std::string> answer = testsupport::followInBrowser(url))
                ui::Application::shared().handleOpenURL(*answer, "browser");
        }
    }
    // The Kinlink page from the settings, at rest.
    std::shared_ptr<morvaines::SettingsKinlinkViewController> openKinlinkPage() {
        auto root =
            openFromMainScreen<morvaines::SettingsViewController>("Settings", [](auto&) { return true; });
        if (!root)
            return nullptr;
        clickTitle("Kinlink");
        std::shared_ptr<morvaines::SettingsKinlinkViewController> page;
        waitFor([&] {
            page = std::dynamic_pointer_cast<morvaines::SettingsKinlinkViewController>(front());
            return page && settled();
        });
        return page;
    }
    // The friends sync once it lists the friends (playing the browser meanwhile).
    std::shared_ptr<morvaines::SettingsKinlinkSyncViewController> syncScreenWithFriends() {
        std::shared_ptr<morvaines::SettingsKinlinkSyncViewController> sync;
        waitFor([&] {
            playBrowser();
            sync = std::dynamic_pointer_cast<morvaines::SettingsKinlinkSyncViewController>(front());
            return sync && !sync->alertView() && !sync->friends().empty() && settled();
        });
        return sync;
    }
    static std::shared_ptr<morvaines::KinlinkFriend>
    friendWithID(morvaines::SettingsKinlinkSyncViewController& sync, const std::string& id) {
        for (const auto* list : {&sync.friends(), &sync.newlyFoundFriends()})
            for (const auto& f : *list)
                if (f->kinlinkID == id)
                    return f;
        return nullptr;
    }
    // OK on the sync screen: the Kinlink page back in front, the friends kept.
    void saveSync(const std::shared_ptr<morvaines::SettingsKinlinkViewController>& page) {
        ASSERT_NO_FATAL_FAILURE(clickTitle("OK"));
        ASSERT_TRUE(waitFor([&] {
            return front() == page && settled() && ui::AlertView::visibleAlerts().empty();
        })) << "OK saved and closed the sync";
    }
    // The store's people that `format` finds (read afresh).
    std::vector<std::shared_ptr<morvaines::Contact>> contactsWith(const char* format, fnd::Array args) {
        auto& context = calendartest::CalendarBookHome::context();
        data::FetchRequest request(morvaines::kContactEntity, data::Predicate::parse(format, args).value());
        std::vector<std::shared_ptr<morvaines::Contact>> out;
        for (const auto& o : context.executeFetchRequest(request).value())
            if (auto contact = std::dynamic_pointer_cast<morvaines::Contact>(o);
                contact && !contact->isDeleted())
                out.push_back(contact);
        return out;
    }
    // The sync turned on by a click on the Kinlink page's switch, the login
    // and the permission in the browser: the matching screen.
    std::shared_ptr<morvaines::SettingsKinlinkSyncViewController>
    turnSyncOn(const std::shared_ptr<morvaines::SettingsKinlinkViewController>& page) {
        click(*page->enableToggle());
        return syncScreenWithFriends();
    }

    std::unique_ptr<testsupport::FakeKinlinkService> service_;
    testsupport::FortyFriends home_;
    std::size_t followed_ = 0;
};

// Turned on by clicks: the matching screen lists every friend of every page
// with the people they match, OK keeps them, and the list shows their
// birthdays with their pictures. Back in front with nothing changed, the
// check (every page of friends) shows no button; three friends changed at the
// service while the application is in the background (one gone, one new, one
// with another birthday): back in front, the check shows the changes button.
// The listing of the home has the friends' birthdays, from Kinlink.
TEST_F(KinlinkInWindowTest,
       TheSyncTurnedOnByClicksBringsTheFriendsBirthdaysIntoTheListAndChangesShowTheButton) {
    ASSERT_NO_FATAL_FAILURE(launchWithFriendsService());
    auto page = openKinlinkPage();
    ASSERT_TRUE(page);
    auto sync = turnSyncOn(page);
    ASSERT_TRUE(sync) << "the login and the permission in the browser opened the matching screen";
    EXPECT_EQ(sync->friends().size() + sync->newlyFoundFriends().size(), 40u);
    std::size_t matched = 0;
    for (const auto& f : sync->friends())
        matched += f->isMatched() ? 1 : 0;
    EXPECT_EQ(matched, home_.people.size());
    EXPECT_FALSE(friendWithID(*sync, testsupport::FortyFriends::kSqlID)->isMatched());
    EXPECT_EQ(friendWithID(*sync, testsupport::FortyFriends::kNoYearID)->date,
              morvaines::MorvainesDate(1604, 12, 24));
    EXPECT_FALSE(friendWithID(*sync, testsupport::FortyFriends::kUnreadID)->date);
    EXPECT_TRUE(shownMatchesRender());

    ASSERT_NO_FATAL_FAILURE(saveSync(page));
    EXPECT_EQ(contactsWith("klID != nil", {}).size(), 40u);
    EXPECT_EQ(contactsWith("klID == %@ AND source == %d", {fnd::Value(home_.people.front().friendID),
                                                           fnd::Value(morvaines::ContactSourceAddressBook)})
                  .size(),
              1u)
        << "a matched friend is the person of Contacts";
    auto sql = contactsWith("klID == %@", {fnd::Value(testsupport::FortyFriends::kSqlID)});
    ASSERT_EQ(sql.size(), 1u);
    EXPECT_EQ(sql[0]->lastName(), testsupport::FortyFriends::kLikeName);

    // The list: the friends' birthdays, their pictures from the service.
    clickTitle("Settings");
    ASSERT_TRUE(waitFor(
        [&] { return std::dynamic_pointer_cast<morvaines::SettingsViewController>(front()) && settled(); }));
    auto list = openFromMainScreen<morvaines::EventListViewController>(
        "All Events", [](auto& l) { return l.tableView()->visibleCells().size() > 3; });
    ASSERT_TRUE(list);
    auto picturesIn = [&] {
        list->imageQueue().waitUntilAllOperationsAreFinished();
        fnd::RunLoop::main().runUntilIdle();
        int friends = 0;
        for (const auto& cell : list->tableView()->visibleCells()) {
            auto row = std::dynamic_pointer_cast<morvaines::EventListTableViewCell>(cell);
            if (!row || !row->name().starts_with("Friend"))
                continue;
            auto image = row->imageButton()->imageForState(ui::ControlState::Normal);
            if (!image || image->name().find("BlankImage") != std::string::npos)
                return false;
            ++friends;
        }
        return friends > 0;
    };
    EXPECT_TRUE(waitFor(picturesIn)) << "the friends' rows show their pictures";
    EXPECT_TRUE(shownMatchesRender());

    auto& changes = *list->changesDetected();
    auto title = std::dynamic_pointer_cast<morvaines::NavigationBarTitle>(list->navigationItem().titleView());
    ASSERT_TRUE(title);
    // Back in front with nothing changed at the service: every page of
    // friends is read, and no button comes.
    morvaines::ZoveVize& book = morvaines::ZoveVize::sharedBook();
    auto returnAndCheck = [&] {
        const int begun = book.newEventsChecksBegun();
        ui::Application::shared().enterBackground();
        ui::Application::shared().enterForeground();
        return waitFor(
            [&] { return book.newEventsChecksBegun() > begun && book.newEventsChecksRunning() == 0; });
    };
    ASSERT_TRUE(returnAndCheck());
    fnd::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(title->buttonView()) << "nothing changed";
    EXPECT_FALSE(morvaines::settingBool(book.settings(), morvaines::kSettingKinlinkEventChanges));

    // Three friends change while the application is in the background.
    fnd::Array changed = home_.friends;
    changed.erase(changed.begin() + 1);
    changed[2] = testsupport::FortyFriends::entry(changed[2].asDictionary().get("id").asString(), "Cyril",
                                                  "Dvorak", "05/05/1981");
    changed.insert(changed.begin(),
                   testsupport::FortyFriends::entry("4000", "Nova", "Pritelkyne", "04/04/1994"));
    service_->setFriends(kUser, changed);
    ASSERT_TRUE(returnAndCheck());
    ASSERT_TRUE(clickAlertButton("Time to Sync", "OK")) << "the first count is explained";
    ASSERT_TRUE(waitFor([&] { return title->buttonView() == changes.changesDetectedButton(); }));
    // The Kinlink flag counts once, however many friends changed.
    EXPECT_EQ(changes.changedBadgeView()->badgeString(), "1");
    EXPECT_TRUE(morvaines::settingBool(book.settings(), morvaines::kSettingKinlinkEventChanges));
    EXPECT_TRUE(shownMatchesRender());

    // The listing of the home: a birthday row from Kinlink for every friend
    // of their own with a birthday (all but the six matched and the one whose
    // birthday does not read).
    std::string json;
    ASSERT_NO_FATAL_FAILURE(listHome(json));
    auto jsonText = [](const std::string& text) {
        std::string out;
        for (char c : text) {
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
        return out;
    };
    for (const fnd::Value& entry : home_.friends) {
        const fnd::Dictionary& f = entry.asDictionary();
        const std::string id = f.get("id").asString();
        const bool matched = std::any_of(home_.people.begin(), home_.people.end(),
                                         [&](const auto& person) { return person.friendID == id; });
        if (matched || id == testsupport::FortyFriends::kUnreadID)
            continue;
        const std::string row =
            "{\"name\": \"" + jsonText(f.get("first_name").asString() + " " + f.get("last_name").asString()) +
            "\", \"type\": 0,";
        const std::size_t at = json.find(row);
        ASSERT_NE(at, std::string::npos) << row << "\n" << json;
        const std::string line = json.substr(at, json.find('\n', at) - at);
        EXPECT_NE(line.find("\"source\": \"Kinlink\""), std::string::npos) << line;
    }
}

// A friend unmatched by clicks stays unmatched at the next sync; turning
// Kinlink off after its question removes every friend's data and the login.
TEST_F(KinlinkInWindowTest, AnUnmatchSurvivesTheNextSyncAndDisablingRemovesTheFriendsAndTheLogin) {
    ASSERT_NO_FATAL_FAILURE(launchWithFriendsService());
    auto page = openKinlinkPage();
    ASSERT_TRUE(page);
    auto sync = turnSyncOn(page);
    ASSERT_TRUE(sync);
    const std::string annaID = home_.people.front().friendID;
    auto anna = friendWithID(*sync, annaID);
    ASSERT_TRUE(anna && anna->isMatched());

    // Her match button: Unmatch on its sheet.
    auto table = sync->tableView();
    std::optional<ui::IndexPath> annaRow;
    for (int section = 0; section < table->numberOfSections(); ++section)
        for (int row = 0; row < table->numberOfRowsInSection(section); ++row)
            if (sync->friendAt(ui::IndexPath(section, row)) == anna)
                annaRow = ui::IndexPath(section, row);
    ASSERT_TRUE(annaRow);
    table->scrollToRowAtIndexPath(*annaRow, ui::TableViewScrollPosition::Middle, false);
    testsupport::TestDriver().layout();
    auto cell = table->cellForRowAtIndexPath(*annaRow);
    ASSERT_TRUE(cell);
    auto matchButton = cell->viewWithTag(morvaines::SettingsKinlinkSyncViewController::kMatchButtonTag);
    ASSERT_TRUE(matchButton);
    click(*matchButton);
    std::shared_ptr<ui::View> unmatch;
    ASSERT_TRUE(
        waitFor([&] { return (unmatch = testsupport::TestDriver().findByTitle("Unmatch")) && settled(); }));
    EXPECT_TRUE(shownMatchesRender());
    click(*unmatch);
    ASSERT_TRUE(waitFor([&] { return !anna->isMatched() && ui::ActionSheet::visibleSheets().empty(); }));
    ASSERT_NO_FATAL_FAILURE(saveSync(page));
    EXPECT_TRUE(contactsWith("klID == %@ AND source == %d",
                             {fnd::Value(annaID), fnd::Value(morvaines::ContactSourceAddressBook)})
                    .empty());

    // The next sync, from the page's Sync Kinlink: she stays apart.
    clickTitle("Sync Kinlink");
    sync = syncScreenWithFriends();
    ASSERT_TRUE(sync);
    anna = friendWithID(*sync, annaID);
    ASSERT_TRUE(anna);
    EXPECT_FALSE(anna->isMatched());
    EXPECT_TRUE(anna->noAutomatch);
    ASSERT_NO_FATAL_FAILURE(saveSync(page));

    // Off: the question, then every friend's data and the login go.
    ASSERT_TRUE(kinlink::KLSessionTokenCachingStrategy::defaultInstance()->fetchTokenInformation());
    click(*page->enableToggle());
    std::shared_ptr<ui::View> disable;
    ASSERT_TRUE(
        waitFor([&] { return (disable = testsupport::TestDriver().findByTitle("Disable")) && settled(); }));
    click(*disable);
    ASSERT_TRUE(waitFor([&] {
        return ui::AlertView::visibleAlerts().empty() && ui::ActionSheet::visibleSheets().empty() &&
               page->tableView()->numberOfSections() == 1 && settled();
    }));
    EXPECT_TRUE(contactsWith("klID != nil", {}).empty());
    EXPECT_TRUE(contactsWith("source == %d", {fnd::Value(morvaines::ContactSourceKinlink)}).empty());
    EXPECT_EQ(contactsWith("source == %d", {fnd::Value(morvaines::ContactSourceAddressBook)}).size(),
              home_.people.size())
        << "the people of Contacts stay";
    EXPECT_FALSE(kinlink::KLSession::activeSessionIfOpen());
    EXPECT_FALSE(kinlink::KLSessionTokenCachingStrategy::defaultInstance()->fetchTokenInformation());
    EXPECT_TRUE(shownMatchesRender());
}

} // namespace
