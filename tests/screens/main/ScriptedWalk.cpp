#include "tests/screens/main/ScriptedWalk.h"

#include "composition/ApplicationServices.h"
#include "composition/VigilCrashReportingClient.h"
#include "crashreport/Source/KRCrashBufferedFile.h"
#include "crashreport/Source/KRCrashReportEncoder.h"
#include "crashreport/client/VGVigilManager.h"
#include "kinlink/src/JSON/KLJSON.h"
#include "kinlink/src/KLProfilePictureView.h"
#include "kinlink/src/KLUtility.h"
#include "model/Backups.h"
#include "model/UpdatePipeline.h"
#include "model/ZoveVize.h"
#include "platform/calendarstore/EventStore.h"
#include "platform/contacts/ContactsDatabase.h"
#include "platform/device/BackgroundTasks.h"
#include "platform/device/Device.h"
#include "platform/device/Screen.h"
#include "platform/foundation/BackgroundWork.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ScopedObservation.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/URL.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/ImagePickerListController.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/NumberPad.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/ThumbnailCache.h"
#include "platform/ui/Window.h"
#include "screens/event/AddEventViewController.h"
#include "screens/main/CalendarViewController.h"
#include "screens/main/EventListViewController.h"
#include "screens/main/MultipleEventsOnDayViewController.h"
#include "screens/settings/SettingsKinlinkSyncViewController.h"
#include "tests/support/TestSupport.h"
#include "tests/support/crashclient/FakeVigilService.h"
#include "tests/support/crashclient/TestCrashReporter.h"
#include "tests/support/data/FaultyDisk.h"
#include "tests/support/foundation/RunLoopTestApi.h"
#include "tests/support/kinlink/FakeKinlinkService.h"
#include "tests/support/kinlink/HeadlessBrowser.h"
#include "tests/support/kinlink/KLRequestConnectionTestApi.h"
#include "tests/support/kinlink/KinlinkPickerHost.h"
#include "tests/support/kinlink/LibraryScreens.h"
#include "tests/support/ui/TestDriver.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <optional>
#include <sqlite3.h>
#include <sstream>
#include <unistd.h>

namespace apptest {

namespace fs = std::filesystem;

namespace {

constexpr const char* kErrorDomain = "ScriptedWalk";

fnd::Error walkError(int line, const std::string& what) {
    return fnd::Error(kErrorDomain, line, "line " + std::to_string(line) + ": " + what);
}

// `file` as another application hands it: a copy in Downloads of the walk's
// home, which the walk test makes $HOME too, so the application names it
// the same from "~" in every clone. The file itself when it cannot be
// copied (it is not there: the application says so).
fs::path downloaded(const fs::path& file) {
    const fs::path download = fnd::AppHome::path() / "Downloads" / file.filename();
    std::error_code ec;
    fs::create_directories(download.parent_path(), ec);
    if (!ec)
        fs::copy_file(file, download, fs::copy_options::overwrite_existing, ec);
    return ec ? file : download;
}

// The words of a line; double quotes keep spaces, \" and \\ inside them.
fnd::Result<std::vector<std::string>> words(const std::string& line, int number) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < line.size()) {
        if (std::isspace(static_cast<unsigned char>(line[i]))) {
            ++i;
            continue;
        }
        if (line[i] == '#')
            break;
        std::string word;
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                if (line[i] == '\\' && i + 1 < line.size()) {
                    word += line[i + 1];
                    i += 2;
                } else if (line[i] == '"') {
                    closed = true;
                    ++i;
                    break;
                } else {
                    word += line[i++];
                }
            }
            if (!closed)
                return walkError(number, "a quote is not closed");
        } else {
            while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])))
                word += line[i++];
        }
        out.push_back(std::move(word));
    }
    return out;
}

// The verbs and how many arguments each takes (min, max).
const std::map<std::string, std::pair<std::size_t, std::size_t>>& verbs() {
    static const std::map<std::string, std::pair<std::size_t, std::size_t>> table = {
        {"device", {1, 2}},   {"default", {2, 2}},    {"launch", {0, 0}},     {"wait", {1, 1}},
        {"tap", {1, 1}},      {"type", {1, 1}},       {"drag", {4, 4}},       {"answer", {1, 1}},
        {"open", {1, 1}},     {"background", {0, 0}}, {"foreground", {0, 0}}, {"keys", {1, 1}},
        {"press", {2, 2}},    {"move", {2, 2}},       {"lift", {0, 0}},       {"pictures", {1, 1}},
        {"language", {1, 1}}, {"crashed", {0, 0}},    {"feed", {1, 1}},       {"place", {2, 2}},
        {"contacts", {1, 1}}, {"calendars", {1, 1}},  {"picker", {1, 2}},     {"library", {1, 1}},
        {"kinlink", {1, 1}},  {"browser", {0, 0}},    {"friends", {1, 2}},    {"disk", {1, 1}},
    };
    return table;
}

// "03-tap-done.png": the step's number, verb and first argument.
std::string pictureName(int number, const ScriptedWalk::Step& step) {
    std::string slug = step.verb;
    if (!step.arguments.empty() && step.verb != "drag" && step.verb != "press" && step.verb != "move") {
        slug += '-';
        const std::string subject = step.verb == "open" ? fs::path(step.arguments.front()).filename().string()
                                                        : step.arguments.front();
        for (char c : subject) {
            const unsigned char u = static_cast<unsigned char>(c);
            if (std::isalnum(u))
                slug += static_cast<char>(std::tolower(u));
            else if (slug.back() != '-')
                slug += '-';
        }
        while (slug.back() == '-')
            slug.pop_back();
    }
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%02d-", number);
    return prefix + slug + ".png";
}

// The step's arguments as numbers (false when one is not a number).
bool numbers(const std::vector<std::string>& args, double* out) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        char* end = nullptr;
        out[i] = std::strtod(args[i].c_str(), &end);
        if (!end || *end != '\0')
            return false;
    }
    return true;
}

// A finger held on the screen between press and lift (window points are
// screen points: windows cover the screen from its corner). It moves in
// steps of at most 10 points, one each 1/60 s, as a finger's moves arrive.
class HeldFinger {
public:
    explicit HeldFinger(ui::Point at) : window_(ui::Window::keyWindow()) {
        touches_[0].windowLocation = touches_[0].previousWindowLocation = at;
        touches_[0].timestamp = time_ = fnd::RunLoop::main().time();
        if (window_)
            window_->sendTouches(ui::TouchPhase::Began, touches_);
    }
    bool down() const { return window_ != nullptr; }
    void moveTo(ui::Point to) {
        const ui::Point from = touches_[0].windowLocation;
        const int steps =
            std::max(1, static_cast<int>(std::ceil(std::hypot(to.x - from.x, to.y - from.y) / 10)));
        for (int i = 1; i <= steps; ++i) {
            touches_[0].previousWindowLocation = touches_[0].windowLocation;
            touches_[0].windowLocation =
                ui::Point(from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps);
            touches_[0].timestamp = time_ += 1.0 / 60;
            window_->sendTouches(ui::TouchPhase::Moved, touches_);
        }
    }
    void lift() { window_->sendTouches(ui::TouchPhase::Ended, touches_); }

private:
    std::shared_ptr<ui::Window> window_;
    ui::TouchSet touches_ = ui::TouchSet(1);
    double time_ = 0;
};

fnd::Value defaultValue(const std::string& text) {
    if (text == "true" || text == "false")
        return fnd::Value(text == "true");
    char* end = nullptr;
    const long long n = std::strtoll(text.c_str(), &end, 10);
    if (!text.empty() && end && *end == '\0')
        return fnd::Value(static_cast<std::int64_t>(n));
    return fnd::Value(text);
}

// Every view controller on screen: each window's root with its children and
// what it presents, and the popovers' contents. Every window counts, not only
// the key one: while an alert is up, its own window is the key window and the
// screen under it still loads its rows' pictures.
void collectControllers(const std::shared_ptr<ui::ViewController>& vc,
                        std::vector<std::shared_ptr<ui::ViewController>>& out) {
    if (!vc || std::find(out.begin(), out.end(), vc) != out.end())
        return;
    out.push_back(vc);
    for (const auto& child : vc->childViewControllers())
        collectControllers(child, out);
    collectControllers(vc->presentedViewController(), out);
}

std::vector<std::shared_ptr<ui::ViewController>> shownControllers() {
    std::vector<std::shared_ptr<ui::ViewController>> out;
    for (const auto& window : ui::Window::windows())
        collectControllers(window->rootViewController(), out);
    for (const auto& popover : ui::PopoverController::visiblePopovers())
        collectControllers(popover->contentViewController(), out);
    return out;
}

// The queue on which a screen loads its rows' pictures, if it has one.
fnd::OperationQueue* pictureQueue(const std::shared_ptr<ui::ViewController>& vc) {
    if (auto list = std::dynamic_pointer_cast<morvaines::EventListViewController>(vc))
        return &list->imageQueue();
    if (auto calendar = std::dynamic_pointer_cast<morvaines::CalendarViewController>(vc))
        return &calendar->imageQueue();
    if (auto day = std::dynamic_pointer_cast<morvaines::MultipleEventsOnDayViewController>(vc))
        return &day->imageQueue();
    if (auto add = std::dynamic_pointer_cast<morvaines::AddEventViewController>(vc))
        return &add->imageQueue();
    if (auto sync = std::dynamic_pointer_cast<morvaines::SettingsKinlinkSyncViewController>(vc))
        return &sync->imageQueue();
    return nullptr;
}

// Runs the animations on screen to their ends, and those their ends start
// (a menu sliding away, then the new screen sliding in).
void runOutAnimations() {
    auto& loop = fnd::RunLoop::main();
    loop.runUntilIdle();
    for (double until = ui::Animations::runningUntil(); until > loop.time();
         until = ui::Animations::runningUntil()) {
        fnd::RunLoopTestApi::advance(until - loop.time(), loop);
        loop.runUntilIdle();
    }
}

// Lets what a step started run out: timers and transitions on the clock.
void settle() {
    runOutAnimations();
    // Row pictures and thumbnails are decoded on other threads: the picture
    // waits for those asked for, so it does not depend on how fast they were.
    testsupport::TestDriver().layout();
    // Whether a picture was still being decoded depends on the machine's
    // speed: the animations run out again either way, so the picture is
    // the same.
    for (const auto& vc : shownControllers())
        if (auto* queue = pictureQueue(vc))
            queue->waitUntilAllOperationsAreFinished();
    runOutAnimations(); // the pictures reach their rows on the main queue, fading in
    for (const auto& vc : shownControllers())
        if (auto picker = std::dynamic_pointer_cast<ui::ImagePickerController>(vc))
            picker->listController()->thumbnails().waitUntilLoaded();
}

// Whether a library screen has what it asked the Kinlink service for.
bool libraryScreenSettled(const testsupport::LibraryScreen& library) {
    if (library.loginView)
        return !library.loginView->isFetchingUser();
    auto settings = std::dynamic_pointer_cast<kinlink::KLUserSettingsViewController>(library.controller);
    if (!settings || !settings->isViewLoaded())
        return true;
    const bool open = kinlink::KLSession::activeSessionIfOpen() != nullptr;
    return !open || (settings->me() && !settings->profilePicture()->isLoading());
}

// The user the walks' Kinlink service has logged in in the browser.
constexpr const char* kWalkKinlinkUser = "1001";

// The friends of a JSON file: an array of Graph friend entries.
std::optional<fnd::Array> friendsOfFile(const fs::path& file) {
    kinlink::KLJSON json;
    fnd::Result<fnd::Value> value = json.objectWithString(testsupport::readFile(file));
    if (!value || !value->isArray())
        return std::nullopt;
    return value->asArray();
}

// Whether the application's Kinlink requests have their answers, the friends
// sync shown has its friends and the pictures of those on screen are in
// (a friend whose id may not go into an address has none).
// The friends sync shown, when one is.
std::shared_ptr<morvaines::SettingsKinlinkSyncViewController> shownKinlinkSync() {
    for (const auto& vc : shownControllers())
        if (auto sync = std::dynamic_pointer_cast<morvaines::SettingsKinlinkSyncViewController>(vc);
            sync && sync->isViewLoaded())
            return sync;
    return nullptr;
}

bool kinlinkFriendsIn(const morvaines::SettingsKinlinkSyncViewController& sync) {
    return !sync.alertView() && sync.friends().size() + sync.newlyFoundFriends().size() > 0;
}

bool kinlinkSettled() {
    if (kinlink::KLRequestConnectionTestApi::running() != 0)
        return false;
    if (auto sync = shownKinlinkSync()) {
        if (!kinlinkFriendsIn(*sync))
            return false;
        for (const ui::IndexPath& ip : sync->tableView()->indexPathsForVisibleRows())
            if (auto f = sync->friendAt(ip);
                f && !f->thumbnail && kinlink::KLUtility::isPlainGraphID(f->kinlinkID))
                return false;
    }
    return true;
}

// How long (real) an answer step waits for its alert to come up.
constexpr double kAlertWaitSeconds = 30;

// Runs the main loop, the clock standing, until `done` holds or `seconds`
// (real) pass. `done` is asked every 10 ms as well as after the loop's work:
// what it reads may change on another thread that never wakes the loop (a
// background task ends where its work ends).
bool runUntilPolled(const std::function<bool()>& done, double seconds) {
    auto& loop = fnd::RunLoop::main();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!loop.runUntil(done, 0.01))
        if (std::chrono::steady_clock::now() >= deadline)
            return done();
    return true;
}

// The stores are loaded, the start-up update has ended, and so has the work
// the application handed to other threads under a background task (a save,
// a backup, a sync, a source turned off), its result on the main queue.
bool storesReady() {
    auto& book = morvaines::ZoveVize::sharedBook();
    if (book.storeFailure())
        return true;
    return book.loaded() && !book.startupProcessing() &&
           !morvaines::UpdatePipeline::backgroundUpdatesInProgress(book) &&
           dev::BackgroundTasks::shared().count() == 0;
}

// Runs the main loop, the clock standing, until neither it nor the other
// threads have work left: what the main queue hands to other threads (the
// menu's counts after a change) comes back to it, and what comes back may
// hand out more.
bool settle(double seconds) {
    auto& loop = fnd::RunLoop::main();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        loop.runUntilIdle();
        if (fnd::BackgroundWork::pending() == 0 && fnd::RunLoopTestApi::pendingTaskCount(loop) == 0)
            return true;
        const double left =
            std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0 || !runUntilPolled([] { return fnd::BackgroundWork::pending() == 0; }, left))
            return false;
    }
}

// The identifier the walks' application has at the crash and update service.
constexpr const char* kWalkServiceIdentifier = "9b2f6c41d07e4a85b3c1e0f7a6d58e23";

// A crash report of the program, as its crash reporter writes it: the main
// thread crashed on a bad address.
fnd::Status writeCrashReport(const fs::path& path) {
    using E = KRCrashReportEncoder;
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return fnd::Error("ScriptedWalk", errno, "cannot write " + path.string());
    KRCrashBufferedFile file(fd, 0);
    KRCrashWireEncoder out(&file);
    const E::StackFrame frames[] = {{0x401010, std::nullopt, 0}, {0x402020, std::nullopt, 0}};
    const E::Register registers[] = {{"rip", 0x401010}, {"rsp", 0x7ffc0000}};
    const std::uint8_t uuid[] = {0x6b, 0x1e, 0x02, 0x9d, 0x44, 0x51, 0x4c, 0x8a,
                                 0x9f, 0x3e, 0x50, 0x12, 0x7c, 0xd4, 0x88, 0x01};
    E::writeHeader(out);
    E::writeReportInfo(out, "0C5F1E9A-3D2B-4A7E-8B61-2F4D9C0E7A13");
    E::writeSystemInfo(out, {3, "12", "6.1.0", 1, 1773570000});
    E::writeApplicationInfo(out, {"com.tarnwickcode.morvainesplus", "100", "1.0.0", 1773569000});
    E::writeProcessInfo(out, {"morvaines", 4242, "/usr/bin/morvaines", "bash", 4000, true});
    E::writeThread(out, {0, true, frames, registers});
    E::writeBinaryImage(out, {0x400000, 0x10000, "/usr/bin/morvaines", uuid, {0x01000007, 3}});
    E::writeSignal(out, {"SIGSEGV", "SEGV_MAPERR", 0x10});
    file.close();
    return {};
}

// Whether the crash and update client has no request out.
bool clientAnswered() {
    const vigil::VGVigilManager& client = vigil::VGVigilManager::sharedVigilManager();
    const auto& crash = client.crashManager();
    const auto& update = client.updateManager();
    // A crash manager waiting for the user's answer has nothing out.
    const bool uploading = crash && crash->isSendingInProgress() && ui::AlertView::visibleAlerts().empty();
    return !uploading && !(update && update->isCheckInProgress());
}

std::size_t codePoints(const std::string& text) {
    std::size_t n = 0;
    for (unsigned char c : text)
        n += (c & 0xC0) != 0x80;
    return n;
}

// Types into the text view being edited, else into the text field being
// edited or the first one shown; the characters taken.
std::size_t typeText(testsupport::TestDriver& driver, const std::string& text) {
    auto window = ui::Window::keyWindow();
    auto responder = window ? window->firstResponder() : nullptr;
    if (auto editing = std::dynamic_pointer_cast<ui::TextView>(responder))
        return driver.type(editing, text);
    auto field = std::dynamic_pointer_cast<ui::TextField>(responder);
    if (!field)
        field = driver.findFirst<ui::TextField>();
    return field ? driver.type(field, text) : 0;
}

} // namespace

fnd::Result<ScriptedWalk> ScriptedWalk::parse(const std::string& text, fs::path scriptFolder) {
    ScriptedWalk walk;
    walk.folder_ = std::move(scriptFolder);
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        auto parts = words(line, number);
        if (!parts)
            return parts.error();
        if (parts->empty())
            continue;
        Step step{number, parts->front(), std::vector<std::string>(parts->begin() + 1, parts->end())};
        const auto verb = verbs().find(step.verb);
        if (verb == verbs().end())
            return walkError(number, "no step \"" + step.verb + "\"");
        if (step.arguments.size() < verb->second.first || step.arguments.size() > verb->second.second)
            return walkError(number, "\"" + step.verb + "\" takes other arguments");
        walk.steps_.push_back(std::move(step));
    }
    return walk;
}

fnd::Result<ScriptedWalk> ScriptedWalk::load(const fs::path& script) {
    std::ifstream in(script);
    if (!in)
        return fnd::Error(kErrorDomain, 0, "cannot read " + script.string());
    std::ostringstream text;
    text << in.rdbuf();
    return parse(text.str(), script.parent_path());
}

std::string ScriptedWalk::language() const {
    for (const Step& step : steps_)
        if (step.verb == "language")
            return step.arguments.front();
    return "en";
}

std::vector<std::string> ScriptedWalk::userDataNames() const {
    std::vector<std::string> names;
    for (const Step& step : steps_) {
        if (step.verb != "contacts" && step.verb != "calendars")
            continue;
        const fs::path& given = step.arguments.front();
        const fs::path folder = given.is_absolute() ? given : folder_ / given;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec)) {
            std::string name;
            if (entry.is_directory(ec)) {
                std::ifstream in(entry.path() / "displayname");
                std::getline(in, name);
            }
            names.push_back(name.empty() ? entry.path().stem().string() : name);
        }
    }
    return names;
}

fnd::Result<std::vector<fs::path>>
ScriptedWalk::run(const fs::path& pictures, const std::function<void(const std::string&)>& afterStep) const {
    std::error_code ec;
    fs::create_directories(pictures, ec);
    dev::Device::configurePhone(true, 1);
    // The picker's folders as they were before the walk, when it is over.
    struct PictureFolders {
        std::optional<fs::path> library =
            ui::ImagePickerController::folderForSource(ui::ImagePickerSourceType::PhotoLibrary);
        std::optional<fs::path> camera =
            ui::ImagePickerController::folderForSource(ui::ImagePickerSourceType::Camera);
        ~PictureFolders() {
            ui::ImagePickerController::setFolderForSource(ui::ImagePickerSourceType::PhotoLibrary, library);
            ui::ImagePickerController::setFolderForSource(ui::ImagePickerSourceType::Camera, camera);
        }
    } pictureFolders;
    testsupport::TestDriver driver;
    ui::Application& app = ui::Application::shared();
    // The crash and update service, once the walk has a crash or a feed.
    std::unique_ptr<testsupport::FakeVigilService> service;
    auto ensureService = [&service] {
        if (!service)
            service = std::make_unique<testsupport::FakeVigilService>(kWalkServiceIdentifier);
        return service.get();
    };
    // The client goes with the walk: no later walk meets its managers.
    struct ClientEnd {
        const std::unique_ptr<testsupport::FakeVigilService>& service;
        ~ClientEnd() {
            if (service)
                vigil::VGVigilManager::sharedVigilManager().configureWithIdentifier("", {});
        }
    } clientEnd{service};
    // The Kinlink library's pickers, with a service of their own, once the walk shows one.
    std::unique_ptr<testsupport::KinlinkPickerHost> kinlinkHost;
    std::vector<fs::path> written;
    int picture = 0;
    std::optional<HeldFinger> finger;
    testsupport::LibraryScreen library;
    // The Kinlink service, once the walk names its user.
    std::unique_ptr<testsupport::FakeKinlinkService> kinlinkService;
    // The pages the application had opened when the browser last showed one.
    std::size_t browsed = app.openedURLs().size();
    struct KinlinkEnd {
        const std::unique_ptr<testsupport::FakeKinlinkService>& service;
        ~KinlinkEnd() {
            if (!service)
                return;
            kinlink::KLSession::setActiveSession(nullptr);
            kinlink::KLSession::setDefaultAppID(std::nullopt);
            testsupport::FakeKinlinkService::restoreClient();
        }
    } kinlinkEnd{kinlinkService};
    // The application posts this once a restore has ended and the data shown
    // is the restored one (on the main thread).
    int restoresEnded = 0;
    // Whether this walk launched the application (a delegate another test
    // left on the shared application is not this walk's).
    bool launched = false;
    const fnd::ScopedObservation restoreEnded(fnd::NotificationCenter::defaultCenter(),
                                              morvaines::kMorvainesBigChangeDidEndNotification, nullptr,
                                              [&](const fnd::Notification&) { ++restoresEnded; });
    // The disk under the home while it is full (`disk full`).
    std::optional<datatest::ScopedDiskFault> fullDisk;
    for (const Step& step : steps_) {
        const auto& args = step.arguments;
        const std::string first = args.empty() ? std::string() : args.front();
        bool ok = true;
        if (step.verb == "disk") {
            // SQLite finds no room to write any file (a store, its log, a
            // store being made), as on a disk with no room left.
            if (first == "full")
                fullDisk.emplace(
                    datatest::DiskFault{datatest::DiskFault::Call::Write, "", 0, 0, SQLITE_FULL, 0, true});
            else if (first == "whole")
                fullDisk.reset();
            else
                return walkError(step.line, "disk takes \"full\" or \"whole\"");
            continue;
        }
        if (step.verb == "device") {
            const double scale = args.size() > 1 && args[1] == "2" ? 2 : 1;
            if (first == "tablet")
                dev::Device::configureTablet(scale);
            else if (first == "phone" || first == "tall")
                dev::Device::configurePhone(first == "tall", scale);
            else
                return walkError(step.line, "no device \"" + first + "\"");
            continue;
        }
        if (step.verb == "default") {
            fnd::UserDefaults::standard().set(first, defaultValue(args[1]));
            continue;
        }
        if (step.verb == "contacts") {
            // Each entry of the folder an address book, read where it is
            // ("~/" : in the walk's home, where steps may write cards).
            const fs::path folder = first.rfind("~/", 0) == 0       ? fnd::AppHome::path() / first.substr(2)
                                    : fs::path(first).is_absolute() ? fs::path(first)
                                                                    : folder_ / first;
            contacts::ContactsConfiguration configuration;
            std::vector<fs::path> books;
            for (const auto& entry : fs::directory_iterator(folder, ec))
                books.push_back(entry.path());
            std::sort(books.begin(), books.end());
            for (const fs::path& book : books)
                configuration.addressBooks.push_back({book, true});
            configuration.stateFolder = fnd::AppHome::library() / "Contacts";
            auto opened = contacts::ContactsDatabase::open(std::move(configuration));
            if (!opened)
                return walkError(step.line, "no address books in " + folder.string() + ": " +
                                                opened.error().localizedDescription());
            (*opened)->setAuthorizationStatus(contacts::AuthorizationStatus::Authorized);
            contacts::ContactsDatabase::setShared(*opened);
            continue;
        }
        if (step.verb == "calendars") {
            // The device's calendars, to which access was granted before.
            const fs::path folder = fs::path(first).is_absolute() ? fs::path(first) : folder_ / first;
            fs::copy(folder, calstore::EventStore::defaultDirectory(),
                     fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
            if (ec)
                return walkError(step.line, "\"" + first + "\" could not be copied: " + ec.message());
            calstore::EventStore::setAuthorizationStatus(calstore::EntityType::Event,
                                                         calstore::AuthorizationStatus::Authorized);
            continue;
        }
        if (step.verb == "place") {
            const fs::path from = fs::path(first).is_absolute() ? fs::path(first) : folder_ / first;
            const fs::path to = fnd::AppHome::path() / args[1];
            fs::create_directories(to.parent_path(), ec);
            if (!fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec))
                return walkError(step.line, "\"" + first + "\" could not be placed: " + ec.message());
            continue;
        }
        if (step.verb == "language") {
            if (first != "en" && first != "cs")
                return walkError(step.line, "no language \"" + first + "\"");
            fnd::Environment env = *fnd::environment();
            env.languages = {first};
            env.locale = first == "cs" ? "cs_CZ" : "en_US";
            fnd::setEnvironment(env);
            continue;
        }
        if (step.verb == "crashed") {
            ensureService();
            const fs::path report =
                testsupport::TestCrashReporter::forHome(fnd::AppHome::path())->pendingReportPath();
            if (fnd::Status written = writeCrashReport(report); !written)
                return walkError(step.line, written.error().localizedDescription());
            continue;
        }
        if (step.verb == "feed") {
            const fs::path file = fs::path(first).is_absolute() ? fs::path(first) : folder_ / first;
            if (!fs::exists(file))
                return walkError(step.line, "no feed " + file.string());
            ensureService()->setFeedReply(
                testsupport::HttpReply::text(testsupport::readFile(file), 200, "application/json"));
            // Answered at `wait service`: the pictures before it never
            // depend on how fast the answer comes.
            service->holdFeedAnswers();
            continue;
        }
        if (step.verb == "kinlink") {
            // The Kinlink service of the walk's own, where the user is
            // logged in in the browser; the application is its "4242".
            fs::create_directories(fnd::AppHome::path() / "kinlink", ec);
            kinlinkService =
                std::make_unique<testsupport::FakeKinlinkService>(fnd::AppHome::path() / "kinlink");
            // The application is pointed at it as the program would be
            // (launch); a library screen shown alone points the library itself.
            kinlinkService->trustService();
            kinlinkService->addUser(kWalkKinlinkUser, first);
            kinlinkService->setBrowserUser(std::string(kWalkKinlinkUser));
            // The standard ways to log in (through the browser), whatever
            // another test set before.
            kinlink::KLSession::setServices(kinlink::KLSessionServices::standard());
            app.registerURLScheme(std::string("kl") + testsupport::FakeKinlinkService::kAppID);
            continue;
        }
        if (step.verb == "friends") {
            // The Kinlink user's friends, as the service lists them.
            if (!kinlinkService)
                return walkError(step.line, "friends needs a kinlink step before it");
            const fs::path file = fs::path(first).is_absolute() ? fs::path(first) : folder_ / first;
            std::optional<fnd::Array> friends = friendsOfFile(file);
            if (!friends)
                return walkError(step.line, "no friends in " + file.string());
            kinlinkService->setFriends(kWalkKinlinkUser, std::move(*friends));
            if (args.size() > 1) {
                double size[1];
                if (!numbers({args[1]}, size) || size[0] < 1)
                    return walkError(step.line, "friends takes a page size of at least 1");
                kinlinkService->setPageSize(static_cast<std::size_t>(size[0]));
            }
            continue;
        }
        if (step.verb == "pictures") {
            // The user's pictures: copied into the Pictures folder of a home
            // of the walk's own (the pictures name it as "~/Pictures").
            const fs::path from = fs::path(first).is_absolute() ? fs::path(first) : folder_ / first;
            const fs::path userHome = fnd::AppHome::path() / "user";
            fs::create_directories(userHome / "Pictures", ec);
            fs::copy(from, userHome / "Pictures",
                     fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
            if (ec)
                return walkError(step.line, "cannot copy the pictures of " + from.string());
            fnd::Environment env = *fnd::environment();
            env.userHome = userHome.string();
            fnd::setEnvironment(env);
            ui::ImagePickerController::setFolderForSource(ui::ImagePickerSourceType::PhotoLibrary,
                                                          userHome / "Pictures");
            ui::ImagePickerController::setFolderForSource(ui::ImagePickerSourceType::Camera, std::nullopt);
            continue;
        }
        if (step.verb == "library") {
            // A library screen the application never opens, in a window of its own.
            if (!testsupport::isLibraryScreen(first))
                return walkError(step.line, "no library screen \"" + first + "\"");
            if (kinlinkService) {
                kinlinkService->configureClient();
                kinlink::KLSession::setDefaultAppID(std::string(testsupport::FakeKinlinkService::kAppID));
            }
            library = testsupport::showLibraryScreen(first);
            // Its picture once what it asked the service for has come.
            ok = fnd::RunLoop::main().runUntil([&] { return libraryScreenSettled(library); }, 30);
        } else if (step.verb == "browser") {
            // The browser shows the page the application opened last (one
            // it opens after the last browser step, once it has) and hands
            // its answer back to the application.
            const std::vector<std::string>& opened = app.openedURLs();
            fnd::RunLoop::main().runUntil([&] { return opened.size() > browsed; }, 10);
            browsed = opened.size();
            std::optional<std::string> answer =
                opened.empty() ? std::nullopt : testsupport::followInBrowser(opened.back());
            ok = answer.has_value();
            if (ok)
                ok = launched ? app.handleOpenURL(*answer, "browser")
                              : kinlink::KLSession::activeSession()->handleOpenURL(*answer);
            // Then what the answer asked the service for has its answers.
            if (ok)
                ok = fnd::RunLoop::main().runUntil(
                    [&] {
                        return libraryScreenSettled(library) &&
                               kinlink::KLRequestConnectionTestApi::running() == 0;
                    },
                    30);
        } else if (step.verb == "launch") {
            morvaines::ServiceIdentifiers identifiers;
            if (service) {
                identifiers.crashBetaIdentifier = identifiers.crashLiveIdentifier = kWalkServiceIdentifier;
                identifiers.crashServiceURL = service->baseURL();
            }
            if (kinlinkService) {
                identifiers.kinlinkServiceURL = kinlinkService->url("");
                identifiers.kinlinkAppID = testsupport::FakeKinlinkService::kAppID;
            }
            auto services = morvaines::applicationServices(identifiers);
            if (service)
                services.crashReporting = std::make_shared<morvaines::VigilCrashReportingClient>(
                    service->baseURL(), testsupport::TestCrashReporter::forHome(fnd::AppHome::path()));
            app.setDelegate(std::make_shared<morvaines::AppDelegate>(std::move(services)));
            ok = app.launch();
            launched = true;
        } else if (step.verb == "wait") {
            if (first == "stores") {
                ok = runUntilPolled(storesReady, 60) && !morvaines::ZoveVize::sharedBook().storeFailure() &&
                     settle(60);
            } else if (first == "service") {
                if (service)
                    service->releaseFeedAnswers();
                ok = fnd::RunLoop::main().runUntil(clientAnswered, 30);
            } else if (first == "load") {
                // The load has ended, in its notification or its failure's.
                auto& book = morvaines::ZoveVize::sharedBook();
                ok = fnd::RunLoop::main().runUntil([&] { return book.storeFailure() || book.loaded(); }, 60);
            } else if (first == "check") {
                // The clock moves on in small steps until the application's
                // check for new events has begun (the pictures do not depend
                // on how fast it runs), then the walk waits for its answer.
                auto& book = morvaines::ZoveVize::sharedBook();
                auto& loop = fnd::RunLoop::main();
                const int begun = book.newEventsChecksBegun();
                for (int i = 0; i < 100 && book.newEventsChecksBegun() == begun; ++i)
                    fnd::RunLoopTestApi::advance(0.1, loop);
                ok = book.newEventsChecksBegun() != begun &&
                     loop.runUntil([&] { return book.newEventsChecksRunning() == 0; }, 60);
                loop.runUntilIdle();
            } else if (first == "kinlink") {
                // The clock moves on in small steps until the friends have
                // been asked for (on a timer) or are in, then stands while
                // the walk waits for the answers and the pictures of the
                // friends on screen: the clock stops at the same step
                // however fast the service answered.
                auto& loop = fnd::RunLoop::main();
                auto asked = [] {
                    auto sync = shownKinlinkSync();
                    return kinlink::KLRequestConnectionTestApi::running() != 0 || !sync ||
                           kinlinkFriendsIn(*sync);
                };
                for (int i = 0; i < 100 && !asked(); ++i)
                    fnd::RunLoopTestApi::advance(0.05, loop);
                ok = loop.runUntil(kinlinkSettled, 30);
                loop.runUntilIdle();
            } else if (first == "restore") {
                // A restore starts on a timer and then waits off the main
                // queue for the updates to end, so it may begin and even end
                // within one step of the clock: the clock moves on in small
                // steps until it has begun or ended, then the walk waits (the
                // clock standing) for it to have ended. Either way the clock
                // stops at the same step, so the pictures do not depend on
                // how fast the other threads ran.
                auto& book = morvaines::ZoveVize::sharedBook();
                auto& loop = fnd::RunLoop::main();
                const int seen = restoresEnded;
                for (int i = 0; i < 100 && restoresEnded == seen && !book.changingPersistentStores(); ++i)
                    fnd::RunLoopTestApi::advance(0.1, loop);
                ok = loop.runUntil([&] { return restoresEnded != seen; }, 60) && settle(60);
            } else {
                char* end = nullptr;
                const double seconds = std::strtod(first.c_str(), &end);
                if (!end || *end != '\0' || !(seconds >= 0))
                    return walkError(step.line, "wait takes \"stores\", \"load\", \"restore\", \"service\", "
                                                "\"check\", \"kinlink\" or seconds");
                fnd::RunLoopTestApi::advance(seconds);
            }
        } else if (step.verb == "tap") {
            // A text inside something that takes the touch (a table row's
            // label) is tapped through it.
            ok = driver.tapTitle(first) || driver.tapAccessibilityLabel(first);
        } else if (step.verb == "type") {
            ok = typeText(driver, first) == codePoints(first);
        } else if (step.verb == "keys") {
            auto window = ui::Keyboard::window();
            auto pad = window && !window->subviews().empty()
                           ? std::dynamic_pointer_cast<ui::NumberPad>(window->subviews().front())
                           : nullptr;
            for (char c : first) {
                auto key = pad ? pad->keyNamed(std::string(1, c)) : nullptr;
                ok = ok && key && driver.tap(key);
            }
        } else if (step.verb == "drag") {
            double p[4];
            if (!numbers(args, p))
                return walkError(step.line, "drag takes four numbers");
            // The finger goes down at the first point, not at the middle of
            // what is there, so a drag to the same point is a tap there.
            HeldFinger dragging(ui::Point(p[0], p[1]));
            ok = dragging.down();
            if (ok) {
                dragging.moveTo(ui::Point(p[2], p[3]));
                dragging.lift();
            }
        } else if (step.verb == "press" || step.verb == "move") {
            double p[2];
            if (!numbers(args, p))
                return walkError(step.line, step.verb + " takes two numbers");
            if (step.verb == "press") {
                ok = !finger;
                if (ok) {
                    finger.emplace(ui::Point(p[0], p[1]));
                    ok = finger->down();
                }
            } else {
                ok = finger.has_value();
                if (ok)
                    finger->moveTo(ui::Point(p[0], p[1]));
            }
        } else if (step.verb == "lift") {
            ok = finger.has_value();
            if (ok) {
                finger->lift();
                finger.reset();
            }
        } else if (step.verb == "answer") {
            // An alert that a result of another thread brings up may still
            // be on its way: the walk waits for it, the clock standing.
            if (!runUntilPolled([&] { return driver.answerAlert(first); }, kAlertWaitSeconds)) {
                std::string front = "none is up";
                if (auto alert = driver.topAlert())
                    front = "the front one is the alert \"" + alert->title() + "\"";
                else if (auto sheet = driver.topActionSheet())
                    front = "the front one is the action sheet \"" + sheet->title() + "\"";
                return walkError(step.line,
                                 "\"answer " + first +
                                     "\": no alert or action sheet with that button came up within " +
                                     std::to_string(int(kAlertWaitSeconds)) + " s (" + front + ")");
            }
        } else if (step.verb == "open") {
            const fs::path file = fs::path(first).is_absolute() ? fs::path(first) : folder_ / first;
            app.handleOpenURL(net::URL::fileURL(downloaded(file)).absoluteString(), "desktop");
        } else if (step.verb == "picker") {
            if (first != "friends" && first != "places")
                return walkError(step.line, "picker takes \"friends\" or \"places\"");
            auto window = ui::Window::keyWindow();
            auto root = window ? window->rootViewController() : nullptr;
            if (!kinlinkHost)
                kinlinkHost =
                    std::make_unique<testsupport::KinlinkPickerHost>(fnd::AppHome::path() / "kinlink");
            ok = root && (first == "friends"
                              ? kinlinkHost->presentFriendPicker(root->topPresentedViewController())
                              : kinlinkHost->presentPlacePicker(root->topPresentedViewController(),
                                                                args.size() > 1 ? std::optional(args[1])
                                                                                : std::nullopt));
        } else if (step.verb == "background") {
            app.enterBackground();
        } else if (step.verb == "foreground") {
            app.enterForeground();
        }
        if (!ok)
            return walkError(step.line,
                             "\"" + step.verb + (first.empty() ? "" : " " + first) + "\" could not be done");
        settle();
        const fs::path png = pictures / pictureName(++picture, step);
        if (auto shot = ui::writeScreenPNG(png); !shot)
            return walkError(step.line,
                             "the picture could not be written: " + shot.error().localizedDescription());
        written.push_back(png);
        if (afterStep)
            afterStep(png.filename().string());
        // What the full disk fails comes after the picture of the step that
        // began it (the launch's start-up screen), however fast it came.
        if (fullDisk)
            datatest::FaultyDisk::release();
    }
    return written;
}

} // namespace apptest
