#pragma once

#include "platform/foundation/Environment.h"

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// Whether this test program was built with AddressSanitizer and
// UndefinedBehaviorSanitizer (scripts/sanitize.sh).
#ifdef MORVAINES_SANITIZED
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

// The fixed environment every test starts with: 2026-03-15 12:00 UTC, the
// "Europe/Prague" zone, the en_US locale and English.
fnd::Environment fixedEnvironment();
fnd::Date fixedNow();

// A fresh folder in the test process's own temporary folder (under the
// system's), removed on destruction; whatever is left there goes when the
// process exits.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Ends the process with a failure naming `what` when it is still alive after
// `seconds`: a test that would hang on a deadlock fails instead.
class Watchdog {
public:
    Watchdog(std::string what, double seconds);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

// Runs `work` on a thread of its own and returns when it has run. Called on
// the main thread, the wait runs what that thread hands to the main thread
// meanwhile (work on the main context, such as the merge of a save).
void runOnAnotherThread(const std::function<void()>& work);

// Reads a whole file (empty when it does not exist).
std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& contents);

// The lines of a text, without their line ends.
std::vector<std::string> linesOf(const std::string& text);

// The bytes of a zone file of the second version that lists no change of
// time: one standard time, `offset` seconds east of UTC, and the POSIX rule
// `rule` at its end (a zone of the user's own, as `zic` makes one).
std::string zoneFileOfRuleAlone(int offset, const std::string& abbreviation, const std::string& rule);

// `s` in single quotes for a shell command line, its own quotes escaped.
std::string shellQuoted(const std::string& s);

// What a program run by runProcess did.
struct ProgramRun {
    int exitCode = -1; // -1: killed, or it did not end in time
    std::string out;
    std::string err;
};
// Runs `argv` (found on PATH, no shell) in `workingDirectory` (empty: this
// process's) with this process's environment changed by `environment`
// ("NAME=value" sets, "NAME" alone unsets), `input` as what it reads; it is
// killed when it has not ended after `seconds`.
ProgramRun runProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {},
                      const std::filesystem::path& workingDirectory = {}, double seconds = 120,
                      const std::string& input = {});

// A program started as runProcess starts one, left running: it is killed
// (and waited for) when the object goes, unless it has ended. What it writes
// goes to `output` (stdout and stderr).
class RunningProgram {
public:
    RunningProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                   const std::filesystem::path& output, const std::filesystem::path& workingDirectory = {});
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    bool started() const { return pid_ > 0; }
    int pid() const { return pid_; }
    // Whether it still runs.
    bool running();
    // Waits up to `seconds` for it to end: its exit status, -1 when it was
    // killed by a signal or had not ended (it is killed then).
    int wait(double seconds);

private:
    int pid_ = -1;
    int status_ = -1;
};
// Whether a program of that name is on PATH.
bool hasProgram(const std::string& name);

// The dates khard shows of the card whose UID begins with `uid`: its
// "Birthday" and "Anniversary" as khard writes them, by name. khard runs
// with `options` (such as "-c", its configuration) and `environment` (see
// runProcess); a failure of it fails the test.
std::map<std::string, std::string> khardShownDates(const std::string& uid,
                                                   const std::vector<std::string>& options = {},
                                                   const std::vector<std::string>& environment = {});

// The first Python interpreter on this machine that can import `module`
// ("python3", then "/usr/bin/python3"), or empty when there is none.
std::string pythonWithModule(const std::string& module);

} // namespace testsupport

// Skips a test that cannot run under the sanitizers, saying why; it runs in
// the plain build.
#define MORVAINES_SKIP_UNDER_SANITIZERS(reason)                                                              \
    do {                                                                                                     \
        if (::testsupport::kSanitized)                                                                       \
            GTEST_SKIP() << "not under the sanitizers: " << (reason);                                        \
    } while (false)
