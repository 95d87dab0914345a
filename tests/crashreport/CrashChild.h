#pragma once

#include "tests/crashreport/CrashReportTestSupport.h"

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <ucontext.h>

namespace crashtest {

// What became of a child process that enabled the crash reporter.
struct ChildOutcome {
    bool signalled = false;
    int signal = 0;        // the signal that ended it
    int exitCode = -1;     // when it exited instead
    long allocations = -1; // heap allocations after the crash began (-1: not reported)
    std::string output;    // what the child wrote on stderr
};

// Forks a child that makes `home` the application home, creates the shared
// crash reporter for `identifier`, enables it and runs `body`. From the
// moment a fatal signal arrives, the crashing thread's heap allocations are
// counted; the post-crash callback reports the count. The child exits 0
// when `body` returns true.
// `afterReport` replaces the allocation report as the post-crash callback;
// without `create` the body makes the shared reporter itself.
using AfterReport = void (*)(siginfo_t*, ucontext_t*, void*);
ChildOutcome runInChild(const std::filesystem::path& home, const std::string& identifier,
                        const std::function<bool()>& body, bool enable = true,
                        AfterReport afterReport = nullptr, bool create = true);

// The pending report the child left in `home` for `identifier`, or empty.
Bytes pendingReport(const std::filesystem::path& home, const std::string& identifier);
std::filesystem::path reportFolder(const std::filesystem::path& home, const std::string& identifier);

} // namespace crashtest
