#include "app/AppWindow.h"

#include "app/AppReport.h"
#include "app/AppStartup.h"
#include "app/ProgressReporter.h"
#include "composition/ApplicationEnd.h"
#include "composition/ApplicationServices.h"
#include "composition/OpenedFile.h"
#include "model/Backups.h"
#include "model/Inbox.h"
#include "model/OlderEditionImport.h"
#include "model/ZoveVize.h"
#include "platform/foundation/EndRequest.h"
#include "platform/foundation/ErrorText.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/ProcessEnd.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SingleInstance.h"
#include "platform/foundation/TerminationSignals.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/ImageResources.h"
#include "platform/messages/MailOutbox.h"
#include "platform/net/URL.h"
#include "platform/ui/Application.h"
#include "platform/ui/DesktopURLOpener.h"
#include "platform/ui/Display.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace app {

namespace {

constexpr const char* kApplicationName = "morvaines";
// The window's class: the one the menu entry names as its StartupWMClass,
// which is also the entry's own name (morvaines.desktop).
constexpr const char* kWindowClass = "morvaines";
// The application's icon in the bundle (the one the menu entry installs),
// drawn at this many pixels for the window.
constexpr const char* kWindowIconName = "Icon";
constexpr int kWindowIconSize = 128;
// How long a start waits for an application that is ending: its
// background work's grace, and then what was still running when that ran
// out, and the stores' close.
constexpr double kEndWaitSeconds = 3 * ui::Application::kTerminationGraceSeconds;

bool hasScheme(const std::string& argument) {
    const std::size_t colon = argument.find(':');
    if (colon == std::string::npos || colon < 2 || !std::isalpha(static_cast<unsigned char>(argument[0])))
        return false;
    for (std::size_t i = 1; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(argument[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return true;
}

// Why the application would not take the file a URL of the command line
// names, as one line in the person's language naming the file as the
// screens do: what it checks as it takes an opened file in (there, one of
// its types, a regular file, not too large). A URL that names no file here
// (of another machine, of the web) is refused too. nullopt for a file it
// takes, and for the answers of a Kinlink login or dialog (the
// application's own handling decides).
std::optional<std::string> refusalOf(const std::string& url) {
    const auto parsed = net::URL::parse(url);
    const auto path = parsed ? parsed->filePath() : std::nullopt;
    if (!path) {
        if (morvaines::isKinlinkAnswerURL(url, configuredServiceIdentifiers()))
            return std::nullopt;
        return fnd::formatLocalized("Program_URLNotLocalFile",
                                    "%@ is not a file on this computer; it is not opened",
                                    fnd::kDefaultStringsTable, messageArguments({fnd::Value(url)}));
    }
    const std::string shown = fnd::FileManager::displayPath(*path);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(*path, ec)))
        return fnd::formatLocalized("Program_FileMissing", "there is no file %@; it is not opened",
                                    fnd::kDefaultStringsTable, messageArguments({fnd::Value(shown)}));
    const std::optional<morvaines::OpenedFile> file = morvaines::openedFileForURL(url);
    if (!file)
        return fnd::formatLocalized(
            "Program_FileOfOtherType",
            "%@ is not opened: the application opens backups (%@) and exports of Morvaines Classic (%@)",
            fnd::kDefaultStringsTable,
            messageArguments({fnd::Value(shown), fnd::Value(morvaines::kBackupFileExtension),
                              fnd::Value(morvaines::kOlderEditionFileExtension)}));
    const std::uint64_t limit = file->kind == morvaines::OpenedFile::Kind::Backup
                                    ? morvaines::kMaxOpenedBackupBytes
                                    : morvaines::kMaxOpenedExportBytes;
    if (const fnd::Status taken = morvaines::Inbox::check(file->path, limit); !taken) {
        // Its words, in the same language, name the file.
        std::string reason = fnd::errorText(taken.error());
        if (!reason.empty() && reason.back() == '.')
            reason.pop_back();
        return fnd::formatLocalized("Program_FileNotTaken", "%@; it is not opened", fnd::kDefaultStringsTable,
                                    {fnd::Value(reason)});
    }
    return std::nullopt;
}

// The line for an error of the display, naming what the environment set
// for it and saying what to do instead; any other error's description. A
// video driver the user named is what did not start, whatever display is
// named beside it.
std::string displayErrorText(const fnd::Error& error) {
    if (error.domain == ui::kDisplayErrorDomain && error.code == ui::kDisplayErrorNoneNamed)
        return fnd::localizedString(
            "Program_NoDisplay",
            "no display to show the window on (DISPLAY is not set); run it without 'app' to list the events");
    if (error.domain == ui::kDisplayErrorDomain && error.code == ui::kDisplayErrorUnreachable) {
        std::vector<ui::DisplaySetting> settings = ui::displaySettings();
        auto named = [](const std::vector<ui::DisplaySetting>& settings) {
            std::string text;
            for (const ui::DisplaySetting& setting : settings)
                text += (text.empty() ? "" : ", ") + setting.variable + "=" + terminalText(setting.value);
            return text;
        };
        if (!settings.empty() && settings.front().variable == ui::kVideoDriverVariable)
            return fnd::formatLocalized("Program_VideoDriverNotStarted",
                                        "the video driver %@ did not start; unset SDL_VIDEODRIVER, or run it "
                                        "without 'app' to list the "
                                        "events",
                                        fnd::kDefaultStringsTable, {fnd::Value(named({settings.front()}))});
        return fnd::formatLocalized(
            "Program_DisplayNotOpened",
            "the display %@ cannot be opened; run it without 'app' to list the events",
            fnd::kDefaultStringsTable, {fnd::Value(named(settings))});
    }
    return error.localizedDescription();
}

void openURLs(const std::vector<std::string>& urls) {
    for (const std::string& url : urls)
        ui::Application::shared().handleOpenURL(url, kDesktopSourceApplication);
}

} // namespace

std::vector<std::string> urlsForArguments(const std::vector<std::string>& arguments) {
    std::vector<std::string> urls;
    for (const std::string& argument : arguments)
        urls.push_back(hasScheme(argument) ? argument : net::URL::fileURL(argument).absoluteString());
    return urls;
}

int runApplicationInWindow(const AppOptions& options) {
    // A file the application would not take is refused at once, with a
    // line of its own; the others go on. A refusal is a failure of the run,
    // not a mistake in how the program was called: a FILE may be any path,
    // and whether it is there and what it is depends on the moment (a file
    // the desktop passed may be gone). The run does the rest and ends with 1.
    std::vector<std::string> present;
    for (const std::string& argument : options.openFiles) {
        if (const std::optional<std::string> refusal = refusalOf(urlsForArguments({argument}).front())) {
            printMessage(*refusal);
            continue;
        }
        present.push_back(argument);
    }
    const bool refused = present.size() != options.openFiles.size();
    const std::vector<std::string> urls = urlsForArguments(present);

    // One application per home: a later start hands its files over. Until
    // this start serves as the running one, the process has one thread: a
    // run that ends before then returns, as main() does.
    const auto folders = appFolders(options);
    if (!folders) {
        printMessage(folders.error().localizedDescription());
        return 1;
    }
    std::error_code ec;
    const fs::path home = fs::weakly_canonical(fs::absolute(folders->data, ec), ec);
    auto runtime = fnd::SingleInstance::privateRuntimeDirectory(kApplicationName);
    if (!runtime) {
        printMessage(fnd::errorText(runtime.error()));
        return 1;
    }
    // The window is known to the desktop by the class its menu entry names
    // (desktop/morvaines.desktop, StartupWMClass) and shows the
    // application's icon.
    ui::DisplayOptions display = options.display;
    display.windowClass = kWindowClass;
    display.icon = [] {
        return gfx::loadImageResource(kWindowIconName, 1, gfx::Size(kWindowIconSize, kWindowIconSize));
    };
    std::unique_ptr<ui::Display> window;
    fnd::SingleInstance::StartOptions starting;
    // An application that has begun to end takes no more starts: this one
    // waits for it to end (its background work has its grace, then its
    // stores close), then opens its own window.
    starting.endWaitSeconds = kEndWaitSeconds;
    starting.waitingForEnd = [&home] {
        printMessage(fnd::formatLocalized(
            "Program_AppEnding", "the application on %@ is ending; the new window opens once it has ended",
            fnd::kDefaultStringsTable, messageArguments({fnd::FileManager::displayPath(home)})));
        noteWaitForEarlierRunSaid();
    };
    // The running instance: its display's video starts before its first
    // thread. Without a display the start fails there, before anything
    // else: the home is not laid out, and no later start is handed its
    // files meanwhile.
    starting.beforeServing = [&display] { return ui::Display::prepareVideo(display); };
    auto instance = fnd::SingleInstance::start(
        *runtime, fnd::SingleInstance::nameForKey(home.string()), urls,
        [&window](std::vector<std::string> handed) {
            if (window)
                window->raise();
            openURLs(handed);
        },
        starting);
    if (!instance) {
        printMessage(displayErrorText(instance.error()));
        return 1;
    }
    if (instance->handedOver) {
        if (urls.empty())
            printMessage(fnd::formatLocalized(
                "Program_AppRunsNoFileHanded", "the application runs already on %@; no file handed to it",
                fnd::kDefaultStringsTable, messageArguments({fnd::FileManager::displayPath(home)})));
        else
            printMessage(fnd::formatLocalizedCount(
                "Program_AppRunsFilesHanded", static_cast<std::int64_t>(urls.size()),
                "the application runs already on %@; %d file handed to it",
                "the application runs already on %@; %d files handed to it", fnd::kDefaultStringsTable,
                messageArguments(
                    {fnd::FileManager::displayPath(home), static_cast<std::int64_t>(urls.size())})));
        return refused ? 1 : 0;
    }

    // From here a request to end (SIGTERM, SIGINT, SIGHUP: a logout, a
    // service manager, kill, Ctrl-C) closes the window as a person closing
    // it does: the application terminates as it does then (what is unsaved
    // is saved, its background work waited for) and the program ends with
    // 128 + the signal. A second request cuts the background work's grace
    // short, but the end still leaves the foreground first, so what that
    // stores is kept; a third ends the program at once. Before the
    // application runs a request stops it where it stands. Each request is
    // the process's at once (fnd::EndRequest): later starts are told it
    // ends, and the work the main thread is busy with (the start's update)
    // yields to it, before the main run loop comes to the close. Watched
    // only now: the display's video starts above while the process has one
    // thread. The window and the signal that closed it are the main
    // thread's; the watch goes before them.
    int closedBySignal = 0;
    std::atomic<bool> applicationRuns{false};
    const auto signals = fnd::TerminationSignals::watch(
        [&](int signal) {
            if (!applicationRuns)
                stopBySignal(signal);
            // After a close this is the second request: the end hurries.
            if (!fnd::EndRequest::request())
                fnd::EndRequest::hurry();
            fnd::RunLoop::main().post([&window, &closedBySignal, signal] {
                if (!window || !window->isOpen())
                    return;
                closedBySignal = signal;
                window->close();
            });
        },
        [](int) {
            fnd::EndRequest::hurry();
            // A loop that waits within the grace looks again.
            fnd::RunLoop::main().wakeUp();
        });

    // Threads run from here (the running instance's, the signals' watch,
    // then crash reporting's, the time watcher, the SVG renderer's load):
    // however early the run ends, it ends through the application's end.
    StartupInfo info;
    if (const fnd::Status prepared = prepareHome(options, info); !prepared) {
        printMessage(prepared.error().localizedDescription());
        morvaines::endApplication(1);
    }
    // The SVG renderer loads while the display opens; the first picture
    // drawn (the window's icon) waits for it only if it is not done by then.
    gfx::preloadSVGRenderer();
    // Mail written in the application goes to the outbox and on to the desktop's mail program.
    msg::MailOutbox::configure(
        {fnd::AppHome::library() / "Outbox", std::make_shared<msg::DesktopMailProgram>()});
    auto opened = ui::Display::open(display);
    if (!opened) {
        printMessage(displayErrorText(opened.error()));
        morvaines::endApplication(1);
    }
    window = std::move(*opened);
    // However it ends (the window closed, a signal, "Quit" in an alert),
    // from the moment the end begins later starts wait for it rather than
    // hand their files to an application that will not open them.
    window->setCloseHandler([&instance, &window] {
        // The display that went away (its X server ended, an ssh
        // connection carrying it dropped) ends the application as a close
        // does, and the run with 1.
        if (!window->lostDisplay().empty())
            printMessage(fnd::formatLocalized(
                "Program_DisplayWentAway",
                "the display %@ went away; the application ends as when its window is closed",
                fnd::kDefaultStringsTable, messageArguments({fnd::Value(window->lostDisplay())})));
        instance->primary->beginEnding();
        ui::Application::shared().terminate();
        fnd::RunLoop::main().stop();
    });

    // URLs the application opens go to the desktop (the browser, the mail program ...).
    ui::Application::shared().setURLOpener(std::make_shared<ui::DesktopURLOpener>());
    morvaines::AppDelegate::Services services =
        morvaines::applicationServices(configuredServiceIdentifiers());
    services.quit = [&window] { window->close(); };
    auto delegate = std::make_shared<morvaines::AppDelegate>(std::move(services));
    ui::Application::shared().setDelegate(delegate);
    applicationRuns = true;
    ui::Application::shared().launch();
    openURLs(urls);
    // Until the window closes: the application terminates and the loop stops.
    fnd::RunLoop::main().run();
    waitForEndReport();
    fnd::flushRepeatedLines();
    // Everything of the application ends before the process does, in
    // order: its work on other threads, its stores.
    morvaines::closeApplication();
    int status = refused || !window->lostDisplay().empty() ? 1 : 0;
    if (const fnd::Status saved = fnd::UserDefaults::standard().synchronize(); !saved) {
        printMessage(settingsNotSavedText(saved.error()));
        status = 1;
    }
    // The user quit on stores that could not be loaded (the window said
    // why), or a save failed while it ran (said too): the run ends non-zero.
    morvaines::ZoveVize& book = morvaines::ZoveVize::sharedBook();
    if (const auto failure = book.storeFailure()) {
        printMessage(storeFailureText(*failure, book, book.localStore() != nullptr));
        status = 1;
    }
    // The next start may take the home now that its stores are closed.
    instance->primary.reset();
    fnd::endProcess(closedBySignal ? fnd::TerminationSignals::exitStatus(closedBySignal) : status);
}

} // namespace app
