#include "crashreport/Source/KRCrashLogWriter.h"

#include "crashreport/Source/KRCrashBufferedFile.h"
#include "crashreport/Source/KRCrashReporterConstants.h"
#include "crashreport/Source/KRCrashWireEncoder.h"
#include "platform/foundation/Log.h"
#include "platform/system/FrameCursor.h"
#include "platform/system/LoadedImages.h"
#include "platform/system/MachineInfo.h"
#include "platform/system/ProcessInfo.h"
#include "platform/system/RegisterState.h"
#include "platform/system/SafeMemory.h"
#include "platform/system/SignalNames.h"
#include "platform/system/ThreadList.h"
#include "platform/system/ThreadSnapshot.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

using Encoder = KRCrashReportEncoder;

namespace {

// The report's enumerations for this machine: Linux has no value of its own
// among the operating systems.
constexpr std::int32_t kOperatingSystemUnknown = 3;
#if defined(__x86_64__)
constexpr std::int32_t kArchitecture = 1; // X86_64
#elif defined(__i386__)
constexpr std::int32_t kArchitecture = 0; // X86_32
#elif defined(__arm__)
constexpr std::int32_t kArchitecture = 5; // ARMV7
#else
constexpr std::int32_t kArchitecture = 6; // ARCHITECTURE_UNKNOWN
#endif

// Strings gathered before a crash are kept to this length, so that the
// records written whatever happens always fit in a report.
constexpr std::size_t kMaxFactLength = 4096;

struct ThreadRecord {
    std::uint32_t number;
    bool crashed;
    bool written; // false: it could not be stopped, or did not fit
    int firstFrame;
    int frameCount;    // frames walked
    int framesToWrite; // frames that fit
    std::size_t content;
};

std::string limited(std::string_view s, std::size_t limit) {
    if (s.size() <= limit)
        return std::string(s);
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80)
        --cut; // not inside a UTF-8 sequence
    return std::string(s.substr(0, cut));
}

std::optional<std::string_view> optional(bool has, const std::string& s) {
    return has ? std::optional<std::string_view>(s) : std::nullopt;
}

bool carriesAddress(int signal) {
    return signal == SIGSEGV || signal == SIGBUS || signal == SIGILL || signal == SIGFPE || signal == SIGTRAP;
}

Encoder::BinaryImage imageRecord(const sys::LoadedImage& image) {
    return {image.baseAddress(),
            image.size(),
            image.path(),
            image.buildId(),
            {image.cpuType().type, image.cpuType().subtype}};
}

} // namespace

struct KRCrashLogWriter::Workspace {
    pid_t threadIDs[kMaxThreads];
    ThreadRecord threads[kMaxThreads];
    int threadCount = 0;
    Encoder::StackFrame frames[kMaxFrameSlots];
    int frameCount = 0;
    int exceptionFirstFrame = 0;
    int exceptionFrameCount = 0;
    int exceptionFramesToWrite = 0;
    Encoder::Register registers[sys::RegisterState::kReportCount];
    char names[kNameArenaSize];
    std::size_t namesUsed = 0;
    std::uint64_t lastSymbolStart = 0;
    std::size_t lastNameOffset = 0;
    std::size_t lastNameLength = 0;
    sys::LoadedImages::SymbolMatch match;
    const sys::LoadedImage* images[kMaxImages];
    int imageCount = 0;
    int imagesToWrite = 0;
};

struct KRCrashLogWriter::Plan {
    std::size_t total = 0;
    std::size_t exceptionContent = 0;
};

KRCrashLogWriter& KRCrashLogWriter::shared() {
    static KRCrashLogWriter* writer = new KRCrashLogWriter; // lives as long as the process
    return *writer;
}

KRCrashLogWriter::KRCrashLogWriter() = default;

KRCrashLogWriter::~KRCrashLogWriter() {
    if (workspace_)
        workspace_->~Workspace();
    if (workspaceMapping_) {
        ::munmap(workspaceMapping_, sizeof(Workspace));
    }
}

void KRCrashLogWriter::initialize(const Identity& identity, const sys::LoadedImages& images) {
    identity_.applicationIdentifier = limited(identity.applicationIdentifier, kMaxFactLength);
    identity_.applicationVersion = limited(identity.applicationVersion, kMaxFactLength);
    identity_.applicationShortVersion = limited(identity.applicationShortVersion, kMaxFactLength);
    identity_.applicationStartTime = identity.applicationStartTime;
    identity_.reportGUID = limited(identity.reportGUID, kMaxFactLength);
    images_ = &images;

    const sys::MachineInfo machine = sys::MachineInfo::current();
    osVersion_ = limited(machine.osVersion, kMaxFactLength);
    hasOsBuild_ = machine.osBuild.has_value();
    osBuild_ = limited(machine.osBuild.value_or(""), kMaxFactLength);
    hasModel_ = machine.model.has_value();
    model_ = limited(machine.model.value_or(""), kMaxFactLength);
    cpuType_ = machine.cpuType.type;
    cpuSubtype_ = machine.cpuType.subtype;
    physicalProcessors_ = machine.physicalProcessorCount;
    logicalProcessors_ = machine.logicalProcessorCount;

    const sys::ProcessInfo process = sys::ProcessInfo::current();
    hasProcessName_ = process.name.has_value();
    processName_ = limited(process.name.value_or(""), kMaxFactLength);
    processID_ = process.processID;
    hasProcessPath_ = process.path.has_value();
    processPath_ = limited(process.path.value_or(""), kMaxFactLength);
    hasParentProcessName_ = process.parentName.has_value();
    parentProcessName_ = limited(process.parentName.value_or(""), kMaxFactLength);
    parentProcessID_ = process.parentProcessID;

    // The workspace's pages are mapped here and first written by a report:
    // made now, its zeroed frames alone would fault in some sixty pages at
    // every start. A report writes its pages in any case (at a crash,
    // without allocating: the mapping is there).
    if (!workspaceMapping_) {
        void* mapping = ::mmap(nullptr, sizeof(Workspace), PROT_READ | PROT_WRITE,
                               MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (mapping != MAP_FAILED)
            workspaceMapping_ = mapping;
    }
    sys::SafeMemory::prepare();
    if (fnd::Status installed = sys::ThreadSnapshot::install(); !installed)
        fnd::log(fnd::LogLevel::Warning, "Crash reports will hold no thread but the crashed one: " +
                                             installed.error().localizedDescription());
    // The first backtrace() loads the unwinder; the terminate hook's must not.
    void* warm[2];
    fnd::ignoreResult(::backtrace(warm, 2), "called only to load the unwinder");
    initialized_ = true;
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

void KRCrashLogWriter::setException(std::string_view name, std::string_view reason,
                                    std::span<const std::uintptr_t> returnAddresses) {
    if (exceptionClaimed_.exchange(true))
        return; // the first uncaught exception is the one that ends the process
    exceptionName_ = limited(name, kMaxExceptionName);
    exceptionReason_ = limited(reason, kMaxExceptionReason);
    for (std::uintptr_t address : returnAddresses) {
        if (exceptionAddresses_.size() == static_cast<std::size_t>(kMaxFrames))
            break;
        if (!images_ || !images_->withImageContaining(address - 1, [](const sys::LoadedImage&) {}))
            break;
        exceptionAddresses_.push_back(address);
    }
    hasException_.store(true, std::memory_order_release);
}

void KRCrashLogWriter::resolveFrame(Encoder::StackFrame& frame, std::uint64_t pc, bool exact) {
    Workspace& ws = *workspace_;
    frame.pc = pc;
    frame.symbol.reset();
    frame.symbolStart = 0;
    // The interrupted instruction is named by itself; a return address by
    // the call just before it.
    const std::uint64_t lookup = exact ? pc : pc - 1;
    if (images_->lookupSymbol(lookup, ws.match) != sys::LoadedImages::kSymbolFound)
        return;
    const std::size_t length = ws.match.nameLength;
    std::size_t offset;
    if (ws.lastNameLength == length && ws.lastSymbolStart == ws.match.start &&
        std::memcmp(ws.names + ws.lastNameOffset, ws.match.name, length) == 0) {
        offset = ws.lastNameOffset; // a run of frames of one function (recursion) shares its name
    } else {
        if (length > kNameArenaSize - ws.namesUsed)
            return; // no room left for names: the frame goes without
        offset = ws.namesUsed;
        std::memcpy(ws.names + offset, ws.match.name, length);
        ws.namesUsed += length;
        ws.lastSymbolStart = ws.match.start;
        ws.lastNameOffset = offset;
        ws.lastNameLength = length;
    }
    frame.symbol = std::string_view(ws.names + offset, length);
    frame.symbolStart = ws.match.start;
}

namespace {

// Walks from `start` into the workspace's frames; returns the number walked.
template <typename Resolve>
int walkFrames(const sys::RegisterState& start, const sys::LoadedImages& images, int limit, int room,
               Resolve&& resolve) {
    sys::FrameCursor cursor(start, &images);
    int n = 0;
    while (n < limit && n < room && cursor.step() == sys::FrameCursor::Step::Success) {
        resolve(n, cursor.pc(), cursor.pcIsExact());
        ++n;
    }
    return n;
}

} // namespace

void KRCrashLogWriter::collect(const ucontext_t& context) {
    Workspace& ws = *workspace_;
    ws.frameCount = 0;
    ws.namesUsed = 0;
    ws.lastNameLength = 0;
    ws.exceptionFrameCount = ws.exceptionFramesToWrite = 0;

    const pid_t self = sys::ThreadList::currentThreadId();
    int count = sys::ThreadList::read(ws.threadIDs, kMaxThreads);
    if (count <= 0) {
        // The list could not be read: the crashed thread is still known.
        ws.threadIDs[0] = self;
        count = 1;
    }
    int crashed = -1;
    for (int i = 0; i < count; ++i) {
        if (ws.threadIDs[i] == self)
            crashed = i;
    }
    if (crashed < 0) {
        crashed = count < kMaxThreads ? count++ : count - 1;
        ws.threadIDs[crashed] = self;
    }
    ws.threadCount = count;

    auto walkInto = [&](const sys::RegisterState& start, int limit) {
        const int first = ws.frameCount;
        const int n = walkFrames(
            start, *images_, limit, kMaxFrameSlots - first,
            [&](int i, std::uint64_t pc, bool exact) { resolveFrame(ws.frames[first + i], pc, exact); });
        ws.frameCount += n;
        return n;
    };

    // The crashed thread first: its frames get the names' room first.
    const sys::RegisterState crashedState = sys::RegisterState::fromContext(context);
    ThreadRecord& c = ws.threads[crashed];
    c = {static_cast<std::uint32_t>(crashed), true, true, ws.frameCount, 0, 0, 0};
    c.frameCount = walkInto(crashedState, kMaxFrames);
    for (int r = 0; r < sys::RegisterState::kReportCount; ++r)
        ws.registers[r] = {sys::RegisterState::reportName(r), crashedState.reportValue(r)};

    if (hasException()) {
        ws.exceptionFirstFrame = ws.frameCount;
        for (std::uintptr_t address : exceptionAddresses_) {
            if (ws.frameCount == kMaxFrameSlots)
                break;
            resolveFrame(ws.frames[ws.frameCount++], address, false);
        }
        ws.exceptionFrameCount = ws.frameCount - ws.exceptionFirstFrame;
    }

    const bool canStop = sys::ThreadSnapshot::installed();
    for (int i = 0; i < count; ++i) {
        if (i == crashed)
            continue;
        ThreadRecord& t = ws.threads[i];
        t = {static_cast<std::uint32_t>(i), false, true, ws.frameCount, 0, 0, 0};
        if (!canStop)
            continue; // written with its number alone
        sys::RegisterState state;
        if (!sys::ThreadSnapshot::suspend(ws.threadIDs[i], state, kThreadStopMilliseconds)) {
            t.written = false; // a thread that cannot be stopped is left out
            continue;
        }
        t.frameCount = walkInto(state, kMaxFrames);
        sys::ThreadSnapshot::resume();
    }
}

std::size_t KRCrashLogWriter::writeFixedRecords(KRCrashWireEncoder& out, std::int64_t crashTime) {
    std::size_t n = Encoder::writeHeader(out);
    n += Encoder::writeReportInfo(out, identity_.reportGUID);
    n += Encoder::writeSystemInfo(out, {kOperatingSystemUnknown, osVersion_, optional(hasOsBuild_, osBuild_),
                                        kArchitecture, crashTime});
    n += Encoder::writeMachineInfo(
        out, {optional(hasModel_, model_), {cpuType_, cpuSubtype_}, physicalProcessors_, logicalProcessors_});
    n += Encoder::writeApplicationInfo(out,
                                       {identity_.applicationIdentifier, identity_.applicationVersion,
                                        identity_.applicationShortVersion, identity_.applicationStartTime});
    n += Encoder::writeProcessInfo(
        out, {optional(hasProcessName_, processName_), processID_, optional(hasProcessPath_, processPath_),
              optional(hasParentProcessName_, parentProcessName_), parentProcessID_, true});
    return n;
}

void KRCrashLogWriter::plan(Plan& p, const Encoder::Signal& signal, std::int64_t crashTime) {
    Workspace& ws = *workspace_;
    const std::size_t limit = KRCrashReportFileMaximumSize;
    KRCrashWireEncoder counter(nullptr);
    p.total = writeFixedRecords(counter, crashTime) + Encoder::writeSignal(counter, signal);
    const bool exception = hasException();
    if (exception) {
        p.exceptionContent =
            Encoder::exceptionContentSizeWithoutFrames({exceptionName_, exceptionReason_, {}});
        p.total += KRCrashWireEncoder::messageFieldSize(Encoder::ExceptionField, p.exceptionContent);
    }
    int crashed = 0;
    for (int i = 0; i < ws.threadCount; ++i) {
        ThreadRecord& t = ws.threads[i];
        t.framesToWrite = 0;
        if (!t.written)
            continue;
        if (t.crashed)
            crashed = i;
        const std::span<const Encoder::Register> registers =
            t.crashed ? std::span<const Encoder::Register>(ws.registers)
                      : std::span<const Encoder::Register>();
        t.content = Encoder::threadContentSizeWithoutFrames({t.number, t.crashed, {}, registers});
        p.total += KRCrashWireEncoder::messageFieldSize(Encoder::ThreadsField, t.content);
    }
    // Bare thread records that do not fit go from the end, never the crashed one.
    for (int i = ws.threadCount - 1; i >= 0 && p.total > limit; --i) {
        ThreadRecord& t = ws.threads[i];
        if (t.written && !t.crashed) {
            p.total -= KRCrashWireEncoder::messageFieldSize(Encoder::ThreadsField, t.content);
            t.written = false;
        }
    }
    // Adds frames [toWrite, upTo) while they fit; false at the first that does not.
    auto grow = [&](std::uint32_t field, std::size_t& content, int first, int& toWrite, int upTo) {
        for (; toWrite < upTo; ++toWrite) {
            const std::size_t frame = Encoder::stackFrameSize(ws.frames[first + toWrite]);
            const std::size_t before = KRCrashWireEncoder::messageFieldSize(field, content);
            const std::size_t after = KRCrashWireEncoder::messageFieldSize(field, content + frame);
            if (p.total - before + after > limit)
                return false;
            p.total += after - before;
            content += frame;
        }
        return true;
    };
    ThreadRecord& c = ws.threads[crashed];
    grow(Encoder::ThreadsField, c.content, c.firstFrame, c.framesToWrite,
         std::min(c.frameCount, kPreferredFrames));
    if (exception) {
        grow(Encoder::ExceptionField, p.exceptionContent, ws.exceptionFirstFrame, ws.exceptionFramesToWrite,
             std::min(ws.exceptionFrameCount, kPreferredFrames));
    }
    ws.imagesToWrite = 0;
    for (int k = 0; k < ws.imageCount; ++k) {
        const std::size_t image = Encoder::writeBinaryImage(counter, imageRecord(*ws.images[k]));
        if (p.total + image > limit)
            break;
        p.total += image;
        ws.imagesToWrite = k + 1;
    }
    grow(Encoder::ThreadsField, c.content, c.firstFrame, c.framesToWrite, c.frameCount);
    if (exception) {
        grow(Encoder::ExceptionField, p.exceptionContent, ws.exceptionFirstFrame, ws.exceptionFramesToWrite,
             ws.exceptionFrameCount);
    }
    for (int i = 0; i < ws.threadCount; ++i) {
        ThreadRecord& t = ws.threads[i];
        if (t.written && !t.crashed &&
            !grow(Encoder::ThreadsField, t.content, t.firstFrame, t.framesToWrite, t.frameCount))
            break;
    }
}

bool KRCrashLogWriter::writeReport(int fd, const siginfo_t& info, const ucontext_t& context) {
    if (!initialized_ || !workspaceMapping_)
        return false;
    if (!workspace_)
        workspace_ = new (workspaceMapping_) Workspace; // plain stores into the mapped pages
    Workspace& ws = *workspace_;
    const std::time_t now = std::time(nullptr);
    const std::int64_t crashTime = now == static_cast<std::time_t>(-1) ? 0 : static_cast<std::int64_t>(now);

    // The images stay registered as read until the report is written, so
    // none of those planned for can be freed meanwhile.
    sys::LoadedImages::List::ReadGuard guard(images_->list());
    ws.imageCount = 0;
    for (auto* node = images_->list().first(); node && ws.imageCount < kMaxImages;
         node = sys::LoadedImages::List::next(node))
        ws.images[ws.imageCount++] = node->value.get();

    collect(context);

    char nameBuffer[sys::SignalNames::kBufferSize];
    char codeBuffer[sys::SignalNames::kBufferSize];
    const Encoder::Signal signal{sys::SignalNames::nameOrNumber(info.si_signo, nameBuffer),
                                 sys::SignalNames::codeNameOrNumber(info.si_signo, info.si_code, codeBuffer),
                                 info.si_code > 0 && carriesAddress(info.si_signo)
                                     ? reinterpret_cast<std::uint64_t>(info.si_addr)
                                     : 0};
    Plan p;
    plan(p, signal, crashTime);

    KRCrashBufferedFile file(fd, KRCrashReportFileMaximumSize);
    KRCrashWireEncoder out(&file);
    std::size_t written = writeFixedRecords(out, crashTime);
    for (int i = 0; i < ws.threadCount; ++i) {
        const ThreadRecord& t = ws.threads[i];
        if (!t.written)
            continue;
        const std::span<const Encoder::Register> registers =
            t.crashed ? std::span<const Encoder::Register>(ws.registers)
                      : std::span<const Encoder::Register>();
        written += Encoder::writeThread(
            out,
            {t.number, t.crashed,
             std::span<const Encoder::StackFrame>(ws.frames + t.firstFrame, t.framesToWrite), registers});
    }
    for (int k = 0; k < ws.imagesToWrite; ++k)
        written += Encoder::writeBinaryImage(out, imageRecord(*ws.images[k]));
    if (hasException()) {
        written += Encoder::writeException(
            out, {exceptionName_, exceptionReason_,
                  std::span<const Encoder::StackFrame>(ws.frames + ws.exceptionFirstFrame,
                                                       ws.exceptionFramesToWrite)});
    }
    written += Encoder::writeSignal(out, signal);
    return file.flush() && !file.refused() && written == p.total;
}
