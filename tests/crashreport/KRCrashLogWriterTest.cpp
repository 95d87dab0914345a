#include "crashreport/Source/KRCrashLogWriter.h"

#include "crashreport/Source/KRCrashReport.h"
#include "platform/foundation/PlatformThread.h"
#include "platform/system/LoadedImages.h"
#include "platform/system/MachineInfo.h"
#include "platform/system/ProcessInfo.h"
#include "platform/system/RegisterState.h"
#include "tests/crashreport/AllocationCounter.h"
#include "tests/crashreport/CrashReportTestSupport.h"

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <ucontext.h>
#include <unistd.h>

using crashtest::Bytes;
using crashtest::MemoryFile;

extern "C" {

// A thread of the process that waits while a report is written. It says it
// is parked under the lock it waits on, so whoever sees `parked` set after
// taking that lock knows the thread waits inside this function.
__attribute__((noinline)) void writerTestParked(std::mutex* mutex, std::condition_variable* cv, bool* parked,
                                                bool* released) {
    std::unique_lock lock(*mutex);
    *parked = true;
    cv->notify_all();
    cv->wait(lock, [&] { return *released; });
    asm volatile("" ::: "memory");
}
}

namespace {

siginfo_t signalInfo(int signal, int code, std::uintptr_t address) {
    siginfo_t info{};
    info.si_signo = signal;
    info.si_code = code;
    info.si_addr = reinterpret_cast<void*>(address);
    return info;
}

KRCrashLogWriter::Identity identity() {
    return {"com.example.writer", "42", "4.2", 1700000000, "0B1A2C3D-0000-4000-8000-000000000001"};
}

// The images of this process with their symbols, in a list of these tests'
// own: the shared one stays untouched for the reporters that children of
// this process enable.
sys::LoadedImages& trackedImages() {
    static sys::LoadedImages* images = [] {
        auto* tracked = new sys::LoadedImages;
        tracked->startTracking(sys::LoadedImages::SymbolReading::Now);
        return tracked;
    }();
    return *images;
}

Bytes writeReport(KRCrashLogWriter& writer, const siginfo_t& info, const ucontext_t& context,
                  bool* complete = nullptr) {
    MemoryFile file;
    const int fd = file.duplicateDescriptor();
    const bool ok = writer.writeReport(fd, info, context);
    ::close(fd);
    if (complete)
        *complete = ok;
    return file.contents();
}

// One more thread, parked in a function the report should name.
class ParkedThread {
public:
    ParkedThread() {
        thread_ =
            fnd::PlatformThread::start([this] { writerTestParked(&mutex_, &cv_, &parked_, &released_); });
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return parked_; });
    }
    ~ParkedThread() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool parked_ = false;
    bool released_ = false;
    std::thread thread_;
};

bool namesFrame(const std::vector<KRCrashReportStackFrameInfo>& frames, const std::string& name) {
    return std::any_of(frames.begin(), frames.end(), [&](const auto& f) { return f.symbolName() == name; });
}

std::string frameNames(const std::vector<KRCrashReportStackFrameInfo>& frames) {
    std::string names;
    for (const auto& f : frames)
        names += f.symbolName().value_or("?") + " ";
    return names;
}

} // namespace

extern "C" __attribute__((noinline)) void writerTestCapture(KRCrashLogWriter* writer, Bytes* out) {
    ucontext_t context;
    ::getcontext(&context);
    *out = writeReport(*writer, signalInfo(SIGSEGV, SEGV_MAPERR, 0x10), context);
    asm volatile("" ::: "memory");
}

namespace {

TEST(KRCrashLogWriterTest, ReportOfTheRunningProcess) {
    KRCrashLogWriter writer;
    writer.initialize(identity(), trackedImages());
    ParkedThread parked;
    Bytes bytes;
    writerTestCapture(&writer, &bytes);
    ASSERT_LE(bytes.size(), 65536u);
    ASSERT_TRUE(crashtest::decodeStrict(bytes)) << "every required field is written";
    auto report = KRCrashReport::initWithData(bytes);
    ASSERT_TRUE(report) << report.error().localizedDescription();

    EXPECT_EQ(report->reportInfo()->reportGUID(), identity().reportGUID);
    EXPECT_EQ(report->applicationInfo().applicationIdentifier(), "com.example.writer");
    EXPECT_EQ(report->applicationInfo().applicationVersion(), "42");
    EXPECT_EQ(report->applicationInfo().applicationShortVersion(), "4.2");
    EXPECT_EQ(report->applicationInfo().applicationStartupTimestamp()->unixTime(), 1700000000);
    const auto machine = sys::MachineInfo::current();
    EXPECT_EQ(report->systemInfo().operatingSystemVersion(), machine.osVersion);
    EXPECT_EQ(report->systemInfo().operatingSystemBuild(), machine.osBuild);
    EXPECT_EQ(report->systemInfo().operatingSystem(), KRCrashReportOperatingSystemUnknown);
#if defined(__x86_64__)
    EXPECT_EQ(report->systemInfo().architecture(), KRCrashReportArchitectureX86_64);
#endif
    ASSERT_TRUE(report->systemInfo().timestamp());
    EXPECT_NEAR(report->systemInfo().timestamp()->unixTime(), static_cast<double>(::time(nullptr)), 60);
    EXPECT_EQ(report->machineInfo()->modelName(), machine.model);
    EXPECT_EQ(report->machineInfo()->processorInfo().type(),
              static_cast<std::uint64_t>(machine.cpuType.type));
    EXPECT_EQ(report->machineInfo()->logicalProcessorCount(), machine.logicalProcessorCount);
    const auto process = sys::ProcessInfo::current();
    EXPECT_EQ(report->processInfo()->processID(), process.processID);
    EXPECT_EQ(report->processInfo()->processName(), process.name);
    EXPECT_EQ(report->processInfo()->processPath(), process.path);
    EXPECT_EQ(report->processInfo()->parentProcessID(), process.parentProcessID);
    EXPECT_TRUE(report->processInfo()->native());

    EXPECT_EQ(report->signalInfo().name(), "SIGSEGV");
    EXPECT_EQ(report->signalInfo().code(), "SEGV_MAPERR");
    EXPECT_EQ(report->signalInfo().address(), 0x10u);
    EXPECT_FALSE(report->hasExceptionInfo());

    const auto& threads = report->threads();
    ASSERT_GE(threads.size(), 2u);
    const auto crashed =
        std::find_if(threads.begin(), threads.end(), [](const auto& t) { return t.crashed(); });
    ASSERT_NE(crashed, threads.end());
    EXPECT_EQ(std::count_if(threads.begin(), threads.end(), [](const auto& t) { return t.crashed(); }), 1);
    EXPECT_TRUE(namesFrame(crashed->stackFrames(), "writerTestCapture"))
        << frameNames(crashed->stackFrames());
    ASSERT_EQ(crashed->registers().size(), static_cast<std::size_t>(sys::RegisterState::kReportCount));
#if defined(__x86_64__)
    EXPECT_EQ(crashed->registers().front().registerName(), "rax");
    EXPECT_EQ(crashed->registers()[16].registerName(), "rip");
    EXPECT_EQ(crashed->registers()[16].registerValue(), crashed->stackFrames().front().instructionPointer());
#endif
    bool parkedSeen = false;
    for (const auto& t : threads) {
        if (t.crashed())
            continue;
        EXPECT_TRUE(t.registers().empty()) << "registers are written for the crashed thread only";
        parkedSeen = parkedSeen || namesFrame(t.stackFrames(), "writerTestParked");
    }
    EXPECT_TRUE(parkedSeen) << "the other threads' stacks are read while they are stopped";

    ASSERT_FALSE(report->images().empty());
    EXPECT_EQ(report->images().front().imageName(), *process.path) << "the program is the oldest image";
    EXPECT_TRUE(report->images().front().hasImageUUID());
    EXPECT_TRUE(report->imageForAddress(reinterpret_cast<std::uint64_t>(&writerTestCapture)));
}

// A machine context that interrupted code outside every image, with its
// frame pointer at `record`: the walk can only follow frame records.
ucontext_t syntheticContext(const std::uint64_t* record) {
    ucontext_t context{};
#if defined(__x86_64__)
    context.uc_mcontext.gregs[REG_RIP] = 0x10;
    context.uc_mcontext.gregs[REG_RBP] = static_cast<greg_t>(reinterpret_cast<std::uintptr_t>(record));
#elif defined(__aarch64__)
    context.uc_mcontext.pc = 0x10;
    context.uc_mcontext.regs[29] = reinterpret_cast<std::uintptr_t>(record);
#endif
    return context;
}

std::vector<std::uint64_t> crashedPcs(const Bytes& bytes) {
    auto report = KRCrashReport::initWithData(bytes);
    std::vector<std::uint64_t> pcs;
    if (!report)
        return pcs;
    for (const auto& t : report->threads()) {
        if (t.crashed()) {
            for (const auto& f : t.stackFrames())
                pcs.push_back(f.instructionPointer());
        }
    }
    return pcs;
}

TEST(KRCrashLogWriterTest, FramesOfASyntheticStack) {
    KRCrashLogWriter writer;
    writer.initialize(identity(), trackedImages());
    alignas(16) std::uint64_t stack[12] = {};
    auto at = [&](int i) { return reinterpret_cast<std::uint64_t>(&stack[i]); };
    const siginfo_t info = signalInfo(SIGSEGV, SEGV_MAPERR, 0);

    stack[0] = at(4), stack[1] = 0x1111;
    stack[4] = at(8), stack[5] = 0x2222;
    stack[8] = 0, stack[9] = 0x3333;
    EXPECT_EQ(crashedPcs(writeReport(writer, info, syntheticContext(&stack[0]))),
              (std::vector<std::uint64_t>{0x10, 0x1111, 0x2222}))
        << "the third record ends the stack; its return address is not written";

    stack[0] = at(0), stack[1] = 0x5555;
    const auto selfReferencing = crashedPcs(writeReport(writer, info, syntheticContext(&stack[0])));
    EXPECT_EQ(selfReferencing.size(), 512u);

    stack[8] = at(0), stack[9] = 0x4444;
    EXPECT_EQ(crashedPcs(writeReport(writer, info, syntheticContext(&stack[8]))),
              (std::vector<std::uint64_t>{0x10}))
        << "a record below the previous one ends the walk";
}

TEST(KRCrashLogWriterTest, SignalsWithoutNamesOrAddresses) {
    KRCrashLogWriter writer;
    writer.initialize(identity(), trackedImages());
    alignas(16) std::uint64_t stack[2] = {0, 0};
    const struct {
        siginfo_t info;
        const char* name;
        const char* code;
        std::uint64_t address;
    } cases[] = {
        {signalInfo(SIGABRT, SI_TKILL, 0x1234), "SIGABRT", "#-6", 0},
        {signalInfo(SIGBUS, BUS_ADRERR, 0x7000), "SIGBUS", "BUS_ADRERR", 0x7000},
        {signalInfo(32, 0, 0), "#32", "#0", 0},
        {signalInfo(SIGILL, 99, 0x40), "SIGILL", "#99", 0x40},
    };
    for (const auto& c : cases) {
        auto report = KRCrashReport::initWithData(writeReport(writer, c.info, syntheticContext(stack)));
        ASSERT_TRUE(report);
        EXPECT_EQ(report->signalInfo().name(), c.name);
        EXPECT_EQ(report->signalInfo().code(), c.code);
        EXPECT_EQ(report->signalInfo().address(), c.address)
            << "a signal sent by a process carries no address";
    }
}

TEST(KRCrashLogWriterTest, RecordedExceptionKeepsAddressesUpToTheFirstOutsideEveryImage) {
    KRCrashLogWriter writer;
    writer.initialize(identity(), trackedImages());
    const auto inside = reinterpret_cast<std::uintptr_t>(&writerTestCapture) + 8;
    std::vector<std::uintptr_t> addresses(600, inside);
    addresses[2] = 0x10; // outside every image
    writer.setException("std::runtime_error", "boom", addresses);
    writer.setException("later", "ignored", {});
    alignas(16) std::uint64_t stack[2] = {0, 0};
    auto report = KRCrashReport::initWithData(
        writeReport(writer, signalInfo(SIGABRT, SI_TKILL, 0), syntheticContext(stack)));
    ASSERT_TRUE(report);
    ASSERT_TRUE(report->hasExceptionInfo());
    EXPECT_EQ(report->exceptionInfo()->exceptionName(), "std::runtime_error") << "the first recording stays";
    EXPECT_EQ(report->exceptionInfo()->exceptionReason(), "boom");
    ASSERT_TRUE(report->exceptionInfo()->stackFrames());
    EXPECT_EQ(report->exceptionInfo()->stackFrames()->size(), 2u);
    EXPECT_EQ((*report->exceptionInfo()->stackFrames())[0].symbolName(), "writerTestCapture");

    KRCrashLogWriter many;
    many.initialize(identity(), trackedImages());
    many.setException("E", "R", std::vector<std::uintptr_t>(600, inside));
    report = KRCrashReport::initWithData(
        writeReport(many, signalInfo(SIGABRT, SI_TKILL, 0), syntheticContext(stack)));
    ASSERT_TRUE(report);
    EXPECT_EQ(report->exceptionInfo()->stackFrames()->size(), 512u);
}

// The reporter reads no symbols in the process: a report's frames are named
// when it is read, from the file at each image's path, and only from a file
// that carries the build identifier noted for the image.
TEST(KRCrashLogWriterTest, FramesAreNamedWhenReadFromTheFileOfTheNotedBuild) {
    const sys::LoadedImage* program = nullptr;
    trackedImages().withImageContaining(reinterpret_cast<std::uint64_t>(&writerTestCapture),
                                        [&](const sys::LoadedImage& image) { program = &image; });
    ASSERT_TRUE(program);
    ASSERT_FALSE(program->buildId().empty());
    std::vector<std::uint8_t> otherBuild(program->buildId().begin(), program->buildId().end());
    otherBuild.back() ^= 1;
    const std::uint64_t base = program->baseAddress();
    const std::uint64_t size = program->textEnd() - base;
    struct Case {
        const char* what;
        std::string path;
        std::span<const std::uint8_t> buildId;
        bool named;
    } cases[] = {
        {"the program as it is", program->path(), program->buildId(), true},
        {"another build at the path", program->path(), otherBuild, false},
        {"no build identifier", program->path(), {}, false},
        {"no file at the path", program->path() + ".gone", program->buildId(), false},
    };
    // A return address just inside writerTestCapture, in the first of two
    // frame records (the last one's is not written).
    const auto returnAddress = reinterpret_cast<std::uint64_t>(&writerTestCapture) + 8;
    alignas(16) std::uint64_t stack[4] = {0, returnAddress, 0, 0};
    stack[0] = reinterpret_cast<std::uint64_t>(&stack[2]);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sys::LoadedImages images;
        images.add(sys::LoadedImage::makeRecord(c.path, base, size, c.buildId, sys::CpuType::host()));
        KRCrashLogWriter writer;
        writer.initialize(identity(), images);
        auto report = KRCrashReport::initWithData(
            writeReport(writer, signalInfo(SIGSEGV, SEGV_MAPERR, 0), syntheticContext(stack)));
        ASSERT_TRUE(report) << report.error().localizedDescription();
        const auto crashed = std::find_if(report->threads().begin(), report->threads().end(),
                                          [](const auto& t) { return t.crashed(); });
        ASSERT_NE(crashed, report->threads().end());
        ASSERT_EQ(crashed->stackFrames().size(), 2u) << frameNames(crashed->stackFrames());
        const KRCrashReportStackFrameInfo& frame = crashed->stackFrames()[1];
        EXPECT_EQ(frame.instructionPointer(), returnAddress);
        if (c.named) {
            EXPECT_EQ(frame.symbolName(), "writerTestCapture");
            EXPECT_EQ(frame.symbolStart(), reinterpret_cast<std::uint64_t>(&writerTestCapture));
        } else {
            EXPECT_FALSE(frame.symbolName()) << *frame.symbolName();
            EXPECT_EQ(frame.symbolStart(), 0u);
        }
    }

    // The process's own images, tracked as the reporter tracks them: no
    // symbols read, every frame named when the report is read.
    sys::LoadedImages untouched;
    untouched.startTracking(sys::LoadedImages::SymbolReading::Off);
    KRCrashLogWriter writer;
    writer.initialize(identity(), untouched);
    ParkedThread parked;
    Bytes bytes;
    writerTestCapture(&writer, &bytes);
    auto report = KRCrashReport::initWithData(bytes);
    ASSERT_TRUE(report) << report.error().localizedDescription();
    bool capture = false, parkedSeen = false;
    for (const auto& t : report->threads()) {
        capture = capture || (t.crashed() && namesFrame(t.stackFrames(), "writerTestCapture"));
        parkedSeen = parkedSeen || namesFrame(t.stackFrames(), "writerTestParked");
    }
    EXPECT_TRUE(capture);
    EXPECT_TRUE(parkedSeen);
}

// Far more than fits: 1500 images with long paths, a 512-frame stack, an
// exception of 512 frames with a long reason, and a second thread.
TEST(KRCrashLogWriterTest, AReportOverTheLimitIsCutToFitAndStillDecodes) {
    sys::LoadedImages images;
    const std::uint8_t id[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    for (int i = 0; i < 1500; ++i) {
        images.add(sys::LoadedImage::makeRecord(
            "/usr/lib/x86_64-linux-gnu/a-rather-long-library-name-" + std::to_string(i) + ".so.1.2.3",
            0x100000000ull + 0x100000ull * i, 0x80000, id, sys::CpuType::host()));
    }
    KRCrashLogWriter writer;
    writer.initialize(identity(), images);
    std::vector<std::uintptr_t> addresses(512, 0x100000000ull + 0x1000);
    writer.setException("std::length_error", std::string(20000, 'r'), addresses);
    alignas(16) std::uint64_t stack[2];
    stack[0] = reinterpret_cast<std::uint64_t>(&stack[0]);
    stack[1] = 0x100000000ull + 0x2000;
    ParkedThread parked;
    bool complete = false;
    const Bytes bytes =
        writeReport(writer, signalInfo(SIGSEGV, SEGV_ACCERR, 0xdead), syntheticContext(stack), &complete);
    EXPECT_TRUE(complete) << "every planned byte was written";
    EXPECT_LE(bytes.size(), 65536u);
    EXPECT_GT(bytes.size(), 60000u) << "the room is used";
    ASSERT_TRUE(crashtest::decodeStrict(bytes));
    auto report = KRCrashReport::initWithData(bytes);
    ASSERT_TRUE(report) << report.error().localizedDescription();
    EXPECT_EQ(report->signalInfo().code(), "SEGV_ACCERR") << "the signal is always kept";
    ASSERT_TRUE(report->hasExceptionInfo());
    EXPECT_EQ(report->exceptionInfo()->exceptionReason().size(), KRCrashLogWriter::kMaxExceptionReason);
    EXPECT_GE(report->exceptionInfo()->stackFrames()->size(), 128u);
    const auto crashed = std::find_if(report->threads().begin(), report->threads().end(),
                                      [](const auto& t) { return t.crashed(); });
    ASSERT_NE(crashed, report->threads().end());
    EXPECT_GE(crashed->stackFrames().size(), 128u) << "the crashed thread's frames come before the images";
    EXPECT_GE(report->threads().size(), 2u) << "every thread keeps its record";
    EXPECT_GT(report->images().size(), 10u);
    EXPECT_LT(report->images().size(), 1500u) << "images that do not fit are left out";
    EXPECT_EQ(report->images().front().imageName().substr(0, 26), "/usr/lib/x86_64-linux-gnu/");
}

TEST(KRCrashLogWriterTest, WritingAReportAllocatesNothing) {
    KRCrashLogWriter writer;
    writer.initialize(identity(), trackedImages());
    writer.setException(
        "std::runtime_error", "boom",
        std::vector<std::uintptr_t>(3, reinterpret_cast<std::uintptr_t>(&writerTestCapture) + 4));
    ParkedThread parked;
    ucontext_t context;
    ::getcontext(&context);
    const siginfo_t info = signalInfo(SIGSEGV, SEGV_MAPERR, 0);
    MemoryFile file;
    const int fd = file.duplicateDescriptor();
    // The counter sees the process's allocations, or the zero below would say nothing.
    crashtest::armAllocationCounter();
    void* volatile probe = std::malloc(64);
    std::free(probe);
    ASSERT_EQ(crashtest::disarmAllocationCounter(), 1);

    crashtest::armAllocationCounter();
    const bool written = writer.writeReport(fd, info, context);
    const long allocations = crashtest::disarmAllocationCounter();
    ::close(fd);
    EXPECT_TRUE(written);
    EXPECT_EQ(allocations, 0);
    EXPECT_TRUE(KRCrashReport::initWithData(file.contents()));
}

} // namespace
