#include "crashreport/Source/KRCrashReporter.h"

#include "crashreport/Source/KRCrashReport.h"
#include "crashreport/Source/KRCrashReporterException.h"
#include "crashreport/Source/KRCrashSignalHandler.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PlatformThread.h"
#include "platform/system/LoadedImages.h"
#include "tests/crashreport/CrashChild.h"
#include "tests/support/TestSupport.h"
#include "tests/support/foundation/ScopedLogCapture.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using crashtest::runInChild;

// The crashes, each in a function of its own that the report must name.
extern "C" {

__attribute__((noinline)) void crashByNullWrite() {
    volatile int* volatile target = nullptr; // hidden from the optimiser, which would drop a known null store
    *target = 1;
    asm volatile("" ::: "memory");
}

// Recurses until the stack runs out (the compiler must not see that it never ends).
__attribute__((noinline)) int crashByRecursion(int depth) {
    volatile char frame[256];
    frame[depth % 256] = static_cast<char>(depth);
    const int deeper = depth >= 0 ? crashByRecursion(depth + 1) : 0;
    asm volatile("" ::: "memory");
    return deeper + frame[0];
}

__attribute__((noinline)) void crashByAbort() {
    std::abort();
}

// The division is the crash: the undefined-behaviour check must not stop the process before it.
__attribute__((noinline, no_sanitize("integer-divide-by-zero"))) int crashByDivision(int divisor) {
    volatile int zero = divisor;
    volatile int dividend = 1000; // 1 / x would be folded into comparisons
    const int result = dividend / zero;
    asm volatile("" ::: "memory");
    return result;
}

__attribute__((noinline)) void crashByTrap() {
    __builtin_trap();
}

// Writes into a file mapping past the end of the (emptied) file.
__attribute__((noinline)) void crashByBusError(const char* path) {
    const int fd = ::open(path, O_RDWR | O_CREAT | O_TRUNC, 0600);
    const long page = ::sysconf(_SC_PAGESIZE);
    if (fd < 0 || ::ftruncate(fd, page) != 0)
        return;
    auto* mapping =
        static_cast<volatile char*>(::mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    if (mapping == MAP_FAILED || ::ftruncate(fd, 0) != 0)
        return;
    mapping[16] = 1;
    asm volatile("" ::: "memory");
}

__attribute__((noinline)) void throwBoom() {
    throw std::runtime_error("boom");
}
}

namespace {

struct CrashCase {
    const char* what;
    std::function<bool()> crash;
    int signal;
    const char* name;
    std::vector<std::string> codes; // one of these
    const char* function;
    bool onSecondThread = false;
};

// Runs `body` on a thread the platform starts (it has its own alternate signal stack).
bool onPlatformThread(const std::function<void()>& body) {
    fnd::PlatformThread::start(body).join();
    return true;
}

bool namesFunction(const KRCrashReport& report, const std::string& function) {
    auto names = [&](const std::vector<KRCrashReportStackFrameInfo>& frames) {
        return std::any_of(frames.begin(), frames.end(),
                           [&](const auto& f) { return f.symbolName() == function; });
    };
    for (const auto& thread : report.threads()) {
        if (thread.crashed() && names(thread.stackFrames()))
            return true;
    }
    return report.exceptionInfo() && report.exceptionInfo()->stackFrames() &&
           names(*report.exceptionInfo()->stackFrames());
}

std::string describe(const KRCrashReport& report) {
    std::string text;
    for (const auto& thread : report.threads()) {
        if (!thread.crashed())
            continue;
        for (const auto& f : thread.stackFrames())
            text += f.symbolName().value_or("?") + " ";
    }
    return text;
}

class KRCrashReporterCrashTest : public testing::Test {
protected:
    testsupport::TempDir home;
};

TEST_F(KRCrashReporterCrashTest, EachKindOfCrashLeavesAReportThatNamesItsFunction) {
    const std::string busFile = (home.path() / "truncated").string();
    const CrashCase cases[] = {
        {"null write",
         [] {
             crashByNullWrite();
             return false;
         },
         SIGSEGV,
         "SIGSEGV",
         {"SEGV_MAPERR"},
         "crashByNullWrite"},
        {"stack overflow on the main thread",
         [] { return crashByRecursion(0) == 0; },
         SIGSEGV,
         "SIGSEGV",
         {"SEGV_MAPERR", "SEGV_ACCERR"},
         "crashByRecursion"},
        {"stack overflow on a second thread",
         [] { return onPlatformThread([] { crashByRecursion(0); }); },
         SIGSEGV,
         "SIGSEGV",
         {"SEGV_MAPERR", "SEGV_ACCERR"},
         "crashByRecursion",
         true},
        {"abort",
         [] {
             crashByAbort();
             return false;
         },
         SIGABRT,
         "SIGABRT",
         {"#-6"},
         "crashByAbort"},
        {"integer division by zero",
         [] { return crashByDivision(0) == 0; },
         SIGFPE,
         "SIGFPE",
         {"FPE_INTDIV"},
         "crashByDivision"},
        {"trap",
         [] {
             crashByTrap();
             return false;
         },
         SIGILL,
         "SIGILL",
         {"ILL_ILLOPN"},
         "crashByTrap"},
        {"bus error",
         [&] {
             crashByBusError(busFile.c_str());
             return false;
         },
         SIGBUS,
         "SIGBUS",
         {"BUS_ADRERR"},
         "crashByBusError"},
        {"uncaught exception on a second thread",
         [] { return onPlatformThread([] { throwBoom(); }); },
         SIGABRT,
         "SIGABRT",
         {"#-6"},
         "throwBoom",
         true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string identifier = "com.example.crash" + std::to_string(n++);
        const auto outcome = runInChild(home.path(), identifier, c.crash);
        ASSERT_TRUE(outcome.signalled) << "exit " << outcome.exitCode << ": " << outcome.output;
        EXPECT_EQ(outcome.signal, c.signal) << "the process ends by the signal it received";
        EXPECT_EQ(outcome.allocations, 0) << "the crash-time code allocates nothing";
        auto report = KRCrashReport::initWithData(crashtest::pendingReport(home.path(), identifier));
        ASSERT_TRUE(report) << report.error().localizedDescription();
        EXPECT_EQ(report->signalInfo().name(), c.name);
        EXPECT_NE(std::find(c.codes.begin(), c.codes.end(), report->signalInfo().code()), c.codes.end())
            << report->signalInfo().code();
        EXPECT_TRUE(namesFunction(*report, c.function)) << describe(*report);
        const auto crashed = std::find_if(report->threads().begin(), report->threads().end(),
                                          [](const auto& t) { return t.crashed(); });
        ASSERT_NE(crashed, report->threads().end());
        EXPECT_EQ(crashed->threadNumber() != 0, c.onSecondThread) << "the main thread is the first listed";
    }
}

std::atomic<bool> gReaderStopped{false};

// Where a background reader of symbols stops for good, holding the
// loader's lock, before it has read a single image.
void stopTheReader(const sys::LoadedImage&) {
    gReaderStopped = true;
    for (;;)
        ::pause();
}

void crashTheReader(const sys::LoadedImage&) {
    crashByNullWrite();
}

// The reporter reads no symbols, but the process may read them (here a list
// of images of its own, read in the background): a crash is reported while
// that reader holds the loader's lock, also when it happens on the reading
// thread, and its frames are named when the report is read.
TEST_F(KRCrashReporterCrashTest, ACrashWhileSymbolsAreReadIsReportedAndNamedWhenRead) {
    struct Case {
        const char* what;
        void (*hook)(const sys::LoadedImage&);
        bool onReader;
    };
    for (const Case& c : {Case{"the main thread, the reader stopped", stopTheReader, false},
                          Case{"the reader, while it reads", crashTheReader, true}}) {
        SCOPED_TRACE(c.what);
        const std::string identifier = std::string("com.example.early") + (c.onReader ? "reader" : "main");
        const auto outcome = runInChild(
            home.path(), identifier,
            [&c] {
                ::alarm(60); // a report that never ends ends the test by SIGALRM
                if (!KRCrashReporter::sharedReporter().enableCrashReporter())
                    return false;
                auto* reader = new sys::LoadedImages; // left to the crash
                reader->setSymbolReadHook(c.hook);
                reader->startTracking(sys::LoadedImages::SymbolReading::InBackground);
                if (c.onReader) {
                    for (;;)
                        ::pause();
                }
                while (!gReaderStopped)
                    ::sched_yield();
                crashByNullWrite();
                return false;
            },
            false);
        ASSERT_TRUE(outcome.signalled) << "exit " << outcome.exitCode << ": " << outcome.output;
        ASSERT_EQ(outcome.signal, SIGSEGV);
        auto report = KRCrashReport::initWithData(crashtest::pendingReport(home.path(), identifier));
        ASSERT_TRUE(report) << report.error().localizedDescription();
        EXPECT_EQ(report->signalInfo().name(), "SIGSEGV");
        const auto crashed = std::find_if(report->threads().begin(), report->threads().end(),
                                          [](const auto& t) { return t.crashed(); });
        ASSERT_NE(crashed, report->threads().end());
        EXPECT_EQ(crashed->threadNumber() != 0, c.onReader);
        ASSERT_FALSE(crashed->stackFrames().empty());
        const auto& top = crashed->stackFrames().front();
        EXPECT_EQ(top.symbolName(), "crashByNullWrite") << "named from the file: " << describe(*report);
        const auto* image = report->imageForAddress(top.instructionPointer());
        ASSERT_TRUE(image) << "the crashing instruction lies in a listed image";
        EXPECT_EQ(fs::path(image->imageName()).filename(), "crashreport_tests");
    }
}

TEST_F(KRCrashReporterCrashTest, AnUncaughtExceptionIsRecordedWithTheAbort) {
    const auto outcome = runInChild(home.path(), "com.example.exception",
                                    [] { return onPlatformThread([] { throwBoom(); }); });
    ASSERT_TRUE(outcome.signalled);
    EXPECT_EQ(outcome.signal, SIGABRT);
    auto report = KRCrashReport::initWithData(crashtest::pendingReport(home.path(), "com.example.exception"));
    ASSERT_TRUE(report);
    ASSERT_TRUE(report->hasExceptionInfo());
    EXPECT_EQ(report->exceptionInfo()->exceptionName(), "std::runtime_error");
    EXPECT_EQ(report->exceptionInfo()->exceptionReason(), "boom");
    ASSERT_TRUE(report->exceptionInfo()->stackFrames());
    const auto& frames = *report->exceptionInfo()->stackFrames();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front().symbolName(), "__cxa_throw") << "the backtrace starts where it was thrown";
    EXPECT_EQ(report->signalInfo().name(), "SIGABRT");
}

TEST_F(KRCrashReporterCrashTest, FoldersAndTheReportAreTheUsersAlone) {
    const auto outcome = runInChild(home.path(), "com.example.private", [] {
        crashByNullWrite();
        return false;
    });
    ASSERT_TRUE(outcome.signalled);
    const fs::path folder = crashtest::reportFolder(home.path(), "com.example.private");
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((folder / "queued_reports").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((folder / KRCrashReporter::kPendingReportFileName).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(KRCrashReporterCrashTest, AFaultAfterTheReportEndsTheProcessWithoutASecondReport) {
    const auto faulting = runInChild(
        home.path(), "com.example.callback",
        [] {
            crashByAbort();
            return false;
        },
        true, [](siginfo_t*, ucontext_t*, void*) { crashByNullWrite(); });
    ASSERT_TRUE(faulting.signalled);
    EXPECT_EQ(faulting.signal, SIGSEGV) << "the callback's fault ends the process at once";
    auto report = KRCrashReport::initWithData(crashtest::pendingReport(home.path(), "com.example.callback"));
    ASSERT_TRUE(report) << "the report written before the callback stays whole";
    EXPECT_EQ(report->signalInfo().name(), "SIGABRT");
}

// Facade behaviour, each in a child of its own (the reporter is one per process).
class KRCrashReporterTest : public testing::Test {
protected:
    void expectInChild(const std::string& identifier, const std::function<bool()>& body, bool enable = false,
                       bool create = true) {
        const auto outcome = runInChild(home.path(), identifier, body, enable, {}, create);
        EXPECT_FALSE(outcome.signalled) << "signal " << outcome.signal;
        EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    }
    testsupport::TempDir home;
};

#define CHECK(condition)                                                                                     \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            std::fprintf(stderr, "failed: %s (line %d)\n", #condition, __LINE__);                            \
            return false;                                                                                    \
        }                                                                                                    \
    } while (0)

TEST_F(KRCrashReporterTest, PathsUnderTheCachesFolderWithSlashesReplaced) {
    const fs::path caches = home.path() / "Library" / "Caches";
    expectInChild("com/example/app", [&] {
        auto& reporter = KRCrashReporter::sharedReporter();
        CHECK(reporter.applicationIdentifier() == "com/example/app");
        CHECK(reporter.crashReportDirectory() ==
              caches / KRCrashReporter::kReporterFolderName / "com_example_app");
        CHECK(reporter.crashReportPath() == reporter.crashReportDirectory() / "live_report.krcrash");
        CHECK(reporter.queuedCrashReportDirectory() == reporter.crashReportDirectory() / "queued_reports");
        CHECK(reporter.crashReportGUID().size() == 36);
        CHECK(reporter.applicationStartupTimestamp() > 1600000000);
        auto& again = KRCrashReporter::initWithApplicationIdentifier("other", "1", "2");
        CHECK(&again == &reporter);
        CHECK(again.applicationIdentifier() == "com/example/app");
        return true;
    });
}

TEST_F(KRCrashReporterTest, ABundleWithoutIdentityFallsBackToTheProcessName) {
    const fs::path bundle = home.path() / "Empty.bundle";
    fs::create_directories(bundle);
    expectInChild(
        "unused",
        [&] {
            fnd::ScopedLogCapture log;
            auto& reporter = KRCrashReporter::initWithBundle(fnd::Bundle(bundle));
            CHECK(reporter.applicationIdentifier() ==
                  "crashreport_tes"); // the kernel keeps 15 bytes of the name
            CHECK(reporter.applicationVersion().empty() && reporter.applicationShortVersion().empty());
            CHECK(log.contains(
                "[KRCrashReporter] Warning -- bundle identifier, using process name crashreport_tes"));
            CHECK(log.contains("[KRCrashReporter] Warning -- bundle version unavailable"));
            CHECK(log.contains("[KRCrashReporter] Warning -- bundle short version unavailable"));
            return true;
        },
        false, /*create*/ false);
}

TEST_F(KRCrashReporterTest, PendingReportLoadAndPurge) {
    expectInChild("com.example.pending", [] {
        auto& reporter = KRCrashReporter::sharedReporter();
        CHECK(!reporter.hasPendingCrashReport());
        CHECK(!reporter.loadPendingCrashReportData());
        CHECK(reporter.populateCrashReportDirectory());
        testsupport::writeFile(reporter.crashReportPath(), "krcrash\x01...");
        CHECK(reporter.hasPendingCrashReport());
        auto data = reporter.loadPendingCrashReportData();
        CHECK(data && data->size() == 11);
        CHECK(reporter.purgePendingCrashReport());
        CHECK(!reporter.hasPendingCrashReport());
        CHECK(!reporter.purgePendingCrashReport());
        return true;
    });
}

TEST_F(KRCrashReporterTest, ALinkInPlaceOfTheReportIsNeitherFollowedNorDeleted) {
    const fs::path target = home.path() / "precious";
    testsupport::writeFile(target, "keep me");
    expectInChild("com.example.link", [&] {
        auto& reporter = KRCrashReporter::sharedReporter();
        CHECK(reporter.populateCrashReportDirectory());
        fs::create_symlink(target, reporter.crashReportPath());
        CHECK(!reporter.hasPendingCrashReport());
        CHECK(!reporter.loadPendingCrashReportData());
        CHECK(!reporter.purgePendingCrashReport());
        return true;
    });
    EXPECT_EQ(testsupport::readFile(target), "keep me");
}

TEST_F(KRCrashReporterTest, EnablingTwiceOrSettingCallbacksAfterwardsThrows) {
    expectInChild(
        "com.example.twice",
        [] {
            auto& reporter = KRCrashReporter::sharedReporter();
            CHECK(reporter.enabled());
            try {
                (void)reporter.enableCrashReporter();
                return false;
            } catch (const KRCrashReporterException& e) {
                CHECK(std::string(e.name()) == "KRCrashReporterException");
                CHECK(e.reason() == "The crash reporter has alread been enabled");
            }
            try {
                reporter.setCrashCallbacks({});
                return false;
            } catch (const KRCrashReporterException&) {
            }
            try {
                (void)KRCrashSignalHandler::sharedHandler().registerHandlerWithCallback(nullptr, nullptr);
                return false;
            } catch (const KRCrashReporterException& e) {
                CHECK(e.reason() == "Signal handler has already been registered");
            }
            return true;
        },
        true);
}

} // namespace
