#include "tests/crashreport/CrashChild.h"

#include "crashreport/Source/KRCrashReporter.h"
#include "crashreport/Source/KRCrashSignalHandler.h"
#include "platform/foundation/FileManager.h"
#include "tests/crashreport/AllocationCounter.h"
#include "tests/support/TestSupport.h"

#include <cstdio>
#include <iterator>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace crashtest {

namespace {

int gAllocationPipe = -1;
struct sigaction gReporterActions[std::size(KRCrashSignalHandler::kSignals)];

// Stands in front of the reporter's signal handler: counting starts on the
// crashing thread when the signal arrives, so everything the crash-time code
// does is counted, on whichever thread it crashed.
void countFromHere(int signal, siginfo_t* info, void* context) {
    armAllocationCounter();
    for (std::size_t i = 0; i < std::size(KRCrashSignalHandler::kSignals); ++i) {
        if (KRCrashSignalHandler::kSignals[i] == signal)
            gReporterActions[i].sa_sigaction(signal, info, context);
    }
}

void standInFrontOfTheReporter() {
    for (std::size_t i = 0; i < std::size(KRCrashSignalHandler::kSignals); ++i) {
        struct sigaction front {};
        front.sa_sigaction = countFromHere;
        sigemptyset(&front.sa_mask);
        front.sa_flags = SA_SIGINFO | SA_ONSTACK;
        ::sigaction(KRCrashSignalHandler::kSignals[i], &front, &gReporterActions[i]);
    }
}

// Runs after the report was written, still inside the signal handler.
void reportAllocations(siginfo_t*, ucontext_t*, void*) {
    const long count = allocationsSoFar();
    (void)::write(gAllocationPipe, &count, sizeof count);
}

} // namespace

std::filesystem::path reportFolder(const std::filesystem::path& home, const std::string& identifier) {
    std::string folder = identifier;
    for (char& c : folder) {
        if (c == '/')
            c = '_';
    }
    return home / "Library" / "Caches" / KRCrashReporter::kReporterFolderName / folder;
}

Bytes pendingReport(const std::filesystem::path& home, const std::string& identifier) {
    const std::string bytes =
        testsupport::readFile(reportFolder(home, identifier) / KRCrashReporter::kPendingReportFileName);
    return Bytes(bytes.begin(), bytes.end());
}

ChildOutcome runInChild(const std::filesystem::path& home, const std::string& identifier,
                        const std::function<bool()>& body, bool enable, AfterReport afterReport,
                        bool create) {
    int allocations[2], output[2];
    if (::pipe(allocations) != 0 || ::pipe(output) != 0)
        return {};
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(allocations[0]);
        ::close(output[0]);
        ::dup2(output[1], STDERR_FILENO);
        gAllocationPipe = allocations[1];
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore); // crashing on purpose: no core files
        if (!fnd::AppHome::setPath(home))
            ::_exit(90);
        if (create)
            (void)KRCrashReporter::initWithApplicationIdentifier(identifier, "7", "1.7");
        if (enable) {
            KRCrashReporter& reporter = KRCrashReporter::sharedReporter();
            reporter.setCrashCallbacks({0, nullptr, afterReport ? afterReport : reportAllocations});
            const fnd::Status enabled = reporter.enableCrashReporter();
            if (!enabled) {
                std::fprintf(stderr, "enable failed: %s\n", enabled.error().localizedDescription().c_str());
                ::_exit(91);
            }
            standInFrontOfTheReporter();
        }
        bool ok = false;
        try {
            ok = body();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "exception: %s\n", e.what());
            ::_exit(92);
        }
        std::fflush(nullptr);
        ::_exit(ok ? 0 : 1);
    }
    ::close(allocations[1]);
    ::close(output[1]);
    ChildOutcome outcome;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(output[0], buffer, sizeof buffer)) > 0)
        outcome.output.append(buffer, static_cast<std::size_t>(n));
    ::close(output[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    long count = -1;
    if (::read(allocations[0], &count, sizeof count) == sizeof count)
        outcome.allocations = count;
    ::close(allocations[0]);
    outcome.signalled = WIFSIGNALED(status);
    outcome.signal = outcome.signalled ? WTERMSIG(status) : 0;
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

} // namespace crashtest
