#include "crashreport/Source/KRCrashReporter.h"

#include "crashreport/Source/KRCrashLogWriter.h"
#include "crashreport/Source/KRCrashReporterConstants.h"
#include "crashreport/Source/KRCrashReporterException.h"
#include "crashreport/Source/KRCrashSignalHandler.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RandomUUID.h"
#include "platform/system/LoadedImages.h"
#include "platform/system/ProcessInfo.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

KRCrashReporter* gShared = nullptr;

// What the crash callback reads: fixed before the signals are registered.
char gReportPath[PATH_MAX];
KRCrashReporterCallbacks gCallbacks;

fs::path cachesFolder() {
    if (fnd::AppHome::isSet())
        return fnd::AppHome::caches();
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/')
        return xdg;
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/tmp") / ".cache";
}

std::string folderNameFor(std::string identifier) {
    for (char& c : identifier) {
        if (c == '/')
            c = '_';
    }
    return identifier;
}

} // namespace

KRCrashReporter::KRCrashReporter(std::string applicationIdentifier, std::string appVersion,
                                 std::string appShortVersion)
    : applicationIdentifier_(std::move(applicationIdentifier)), applicationVersion_(std::move(appVersion)),
      applicationShortVersion_(std::move(appShortVersion)) {
    const std::time_t now = std::time(nullptr);
    applicationStartupTimestamp_ = now == static_cast<std::time_t>(-1) ? 0 : static_cast<std::int64_t>(now);
    crashReportGUID_ = fnd::randomUUIDString();
    crashReportDirectory_ = cachesFolder() / kReporterFolderName / folderNameFor(applicationIdentifier_);
}

KRCrashReporter& KRCrashReporter::sharedReporter() {
    if (gShared)
        return *gShared;
    return initWithBundle(fnd::Bundle::main());
}

KRCrashReporter& KRCrashReporter::initWithBundle(const fnd::Bundle& bundle) {
    if (gShared)
        return *gShared;
    std::string identifier = bundle.bundleIdentifier();
    if (identifier.empty()) {
        const auto name = sys::ProcessInfo::commandName(::getpid());
        if (!name)
            throw KRCrashReporterException("Can not determine process identifier or process name");
        fnd::logValues(fnd::LogLevel::Warning,
                       "[KRCrashReporter] Warning -- bundle identifier, using process name ", *name);
        identifier = *name;
    }
    std::string version = bundle.version();
    if (version.empty())
        fnd::log(fnd::LogLevel::Warning, "[KRCrashReporter] Warning -- bundle version unavailable");
    std::string shortVersion = bundle.shortVersion();
    if (shortVersion.empty())
        fnd::log(fnd::LogLevel::Warning, "[KRCrashReporter] Warning -- bundle short version unavailable");
    return initWithApplicationIdentifier(std::move(identifier), std::move(version), std::move(shortVersion));
}

KRCrashReporter& KRCrashReporter::initWithApplicationIdentifier(std::string applicationIdentifier,
                                                                std::string appVersion,
                                                                std::string appShortVersion) {
    if (!gShared) {
        gShared = new KRCrashReporter(std::move(applicationIdentifier), std::move(appVersion),
                                      std::move(appShortVersion)); // lives as long as the process
    }
    return *gShared;
}

fs::path KRCrashReporter::queuedCrashReportDirectory() const {
    return crashReportDirectory_ / kQueuedReportsFolderName;
}

fs::path KRCrashReporter::crashReportPath() const {
    return crashReportDirectory_ / kPendingReportFileName;
}

fnd::Status KRCrashReporter::populateCrashReportDirectory() const {
    for (const fs::path& folder : {crashReportDirectory_, queuedCrashReportDirectory()})
        FND_TRY(fnd::FileManager::createDirectory(folder));
    return {};
}

bool KRCrashReporter::hasPendingCrashReport() const {
    struct stat st {};
    return ::lstat(crashReportPath().c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

fnd::Result<fnd::Data> KRCrashReporter::loadPendingCrashReportData() const {
    const fs::path path = crashReportPath();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return fnd::FileManager::errorFor(errno, path, "read");
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = S_ISREG(st.st_mode) ? errno : EINVAL;
        ::close(fd);
        return fnd::FileManager::errorFor(error, path, "read");
    }
    fnd::Data bytes(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            return fnd::FileManager::errorFor(error, path, "read");
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(done);
    return bytes;
}

fnd::Status KRCrashReporter::purgePendingCrashReport() const {
    const fs::path path = crashReportPath();
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return fnd::FileManager::errorFor(errno, path, "remove");
    if (!S_ISREG(st.st_mode))
        return fnd::FileManager::errorFor(EPERM, path, "remove");
    if (::unlink(path.c_str()) != 0)
        return fnd::FileManager::errorFor(errno, path, "remove");
    return {};
}

void KRCrashReporter::setCrashCallbacks(const KRCrashReporterCallbacks& callbacks) {
    if (enabled_)
        throw KRCrashReporterException("The crash reporter has alread been enabled");
    if (callbacks.version != 0)
        throw std::invalid_argument("KRCrashReporterCallbacks version must be 0");
    gCallbacks = callbacks;
}

fnd::Status KRCrashReporter::enableCrashReporter() {
    if (enabled_)
        throw KRCrashReporterException("The crash reporter has alread been enabled");
    FND_TRY(populateCrashReportDirectory());
    const std::string path = crashReportPath().string();
    if (path.size() >= sizeof gReportPath)
        return fnd::FileManager::errorFor(ENAMETOOLONG, path, "open");
    std::memcpy(gReportPath, path.c_str(), path.size() + 1);

    KRCrashLogWriter& writer = KRCrashLogWriter::shared();
    writer.initialize({applicationIdentifier_, applicationVersion_, applicationShortVersion_,
                       applicationStartupTimestamp_, crashReportGUID_},
                      sys::LoadedImages::shared());
    FND_TRY(KRCrashSignalHandler::sharedHandler().registerHandlerWithCallback(crashCallback, &writer));
    KRCrashSignalHandler::installUncaughtExceptionHook(writer);
    // The images' places and build identifiers are noted, not their symbols
    // (reading a hundred libraries' tables would cost every start): a
    // report's frames are named when it is read, from the files on disk that
    // still carry the noted identifiers.
    sys::LoadedImages::shared().startTracking(sys::LoadedImages::SymbolReading::Off);
    enabled_ = true;
    return {};
}

void KRCrashReporter::crashCallback(int, siginfo_t* info, ucontext_t* context, void* userContext) {
    const int fd = ::open(gReportPath, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return; // no report, and the post-crash callbacks are not called
    static_cast<KRCrashLogWriter*>(userContext)->writeReport(fd, *info, *context);
    ::close(fd);
    if (gCallbacks.handleSignal)
        gCallbacks.handleSignal(info, context, gCallbacks.context);
}
