#pragma once

#include "crashreport/Source/KRCrashReportEncoder.h"

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <ucontext.h>
#include <vector>

namespace sys {
class LoadedImages;
class LoadedImage;
} // namespace sys

// Writes the crash report file of a crashed process. What can be learned
// before a crash (identities, versions, hardware, process, the image list to
// read) is gathered by initialize() into this object; at crash time
// writeReport() adds the time, the threads with their stacks, the images,
// a recorded exception and the signal, and streams the file out in one
// forward pass. The crash-time half runs inside the fatal-signal handler:
// it allocates nothing (its work areas are mapped by initialize()), takes
// no lock and uses only async-signal-safe system calls.
//
// A report never passes KRCrashReportFileMaximumSize bytes. When everything
// would not fit, the writer plans what goes in before writing anything: the
// records of the system, the application, the process and the signal, the
// exception's name and reason and every thread's number are always kept;
// then, in this order of preference, the first 128 frames of the crashed
// thread and of the exception, the images, their remaining frames (up to
// 512 each), and the other threads' frames. Whatever does not fit is left
// out whole, so the file always decodes.
class KRCrashLogWriter {
public:
    static constexpr int kMaxFrames = 512;       // per thread, and of the exception
    static constexpr int kPreferredFrames = 128; // kept before the images
    static constexpr int kMaxThreads = 1024;
    static constexpr int kMaxFrameSlots = 6144; // more frames than a report can hold
    static constexpr std::size_t kNameArenaSize = 65536;
    static constexpr int kMaxImages = 2048;
    static constexpr std::size_t kMaxExceptionName = 1024;
    static constexpr std::size_t kMaxExceptionReason = 16384;
    // How long a thread gets to stop for its stack to be read.
    static constexpr int kThreadStopMilliseconds = 100;

    struct Identity {
        std::string applicationIdentifier;
        std::string applicationVersion;
        std::string applicationShortVersion;
        std::int64_t applicationStartTime = 0; // seconds since 1970; 0 unknown
        std::string reportGUID;
    };

    // The process's writer, used by the crash reporter.
    static KRCrashLogWriter& shared();

    KRCrashLogWriter();
    ~KRCrashLogWriter();
    KRCrashLogWriter(const KRCrashLogWriter&) = delete;
    KRCrashLogWriter& operator=(const KRCrashLogWriter&) = delete;

    // Gathers the facts of this machine and process and prepares the work
    // areas; the images are read from `images` at crash time. Ends with a
    // full memory barrier, so a crash on any thread sees the finished state.
    void initialize(const Identity& identity, const sys::LoadedImages& images);
    bool initialized() const { return initialized_; }

    // Records the uncaught exception that is about to end the process: its
    // type name, its message and the return addresses of the stack where it
    // was thrown (innermost first), kept up to the first address outside
    // every loaded image. Only the first recording counts. Allocates: call
    // it from the terminate hook, never from a signal handler.
    void setException(std::string_view name, std::string_view reason,
                      std::span<const std::uintptr_t> returnAddresses);
    bool hasException() const { return hasException_.load(std::memory_order_acquire); }

    // Writes the report of the crash signalled with `info` in `context` (the
    // crashed thread is the calling one) to `fd`, which stays open. True when
    // every byte was written. Async-signal-safe.
    bool writeReport(int fd, const siginfo_t& info, const ucontext_t& context);

private:
    struct Workspace;
    struct Plan;

    void collect(const ucontext_t& context);
    void resolveFrame(KRCrashReportEncoder::StackFrame& frame, std::uint64_t pc, bool exact);
    void plan(Plan& plan, const KRCrashReportEncoder::Signal& signal, std::int64_t crashTime);
    std::size_t writeFixedRecords(KRCrashWireEncoder& out, std::int64_t crashTime);

    bool initialized_ = false;
    const sys::LoadedImages* images_ = nullptr;
    Identity identity_;
    std::string osVersion_;
    std::string osBuild_;
    bool hasOsBuild_ = false;
    std::string model_;
    bool hasModel_ = false;
    std::int64_t cpuType_ = 0;
    std::int64_t cpuSubtype_ = 0;
    std::uint32_t physicalProcessors_ = 0;
    std::uint32_t logicalProcessors_ = 0;
    std::string processName_;
    bool hasProcessName_ = false;
    std::uint32_t processID_ = 0;
    std::string processPath_;
    bool hasProcessPath_ = false;
    std::string parentProcessName_;
    bool hasParentProcessName_ = false;
    std::uint32_t parentProcessID_ = 0;

    std::atomic<bool> exceptionClaimed_{false};
    std::atomic<bool> hasException_{false};
    std::string exceptionName_;
    std::string exceptionReason_;
    std::vector<std::uintptr_t> exceptionAddresses_;

    void* workspaceMapping_ = nullptr;
    Workspace* workspace_ = nullptr; // made in the mapping by the first report
};
