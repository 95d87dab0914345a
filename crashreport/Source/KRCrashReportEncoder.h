#pragma once

#include "crashreport/Source/KRCrashWireEncoder.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// The messages of a crash report file, each written (or, with a counting
// encoder, sized) from plain values in the order the report's readers
// expect. Nothing here allocates: the crash log writer calls these from the
// fatal-signal handler.
class KRCrashReportEncoder {
public:
    // Top-level fields of CrashReport.
    enum Field : std::uint32_t {
        SystemInfoField = 1,
        ApplicationInfoField = 2,
        ThreadsField = 3,
        BinaryImagesField = 4,
        ExceptionField = 5,
        SignalField = 6,
        ProcessInfoField = 7,
        MachineInfoField = 8,
        ReportInfoField = 9,
    };
    // Values of the Processor message's encoding field.
    static constexpr std::int32_t kTypeEncodingMach = 1;

    struct SystemInfo {
        std::int32_t operatingSystem;
        std::string_view osVersion;
        std::optional<std::string_view> osBuild;
        std::int32_t architecture;
        std::int64_t timestamp;
    };
    struct Processor {
        std::int64_t type;
        std::int64_t subtype;
    };
    struct MachineInfo {
        std::optional<std::string_view> model;
        Processor processor;
        std::uint32_t processorCount;
        std::uint32_t logicalProcessorCount;
    };
    struct ApplicationInfo {
        std::string_view identifier;
        std::string_view version;
        std::string_view shortVersion;
        std::int64_t startupTimestamp;
    };
    struct ProcessInfo {
        std::optional<std::string_view> name;
        std::uint32_t processID;
        std::optional<std::string_view> path;
        std::optional<std::string_view> parentName;
        std::uint32_t parentProcessID;
        bool native;
    };
    struct StackFrame {
        std::uint64_t pc;
        // Present together with symbolStart, or not at all.
        std::optional<std::string_view> symbol;
        std::uint64_t symbolStart;
    };
    struct Register {
        std::string_view name;
        std::uint64_t value;
    };
    struct Thread {
        std::uint32_t number;
        bool crashed;
        std::span<const StackFrame> frames;
        std::span<const Register> registers;
    };
    struct BinaryImage {
        std::uint64_t baseAddress;
        std::uint64_t size;
        std::string_view name;
        std::span<const std::uint8_t> uuid; // empty: none
        Processor codeType;
    };
    struct Exception {
        std::string_view name;
        std::string_view reason;
        std::span<const StackFrame> frames;
    };
    struct Signal {
        std::string_view name;
        std::string_view code;
        std::uint64_t address;
    };

    // The eight header bytes: "krcrash" and the version.
    static std::size_t writeHeader(KRCrashWireEncoder& out);

    // Each writes its message as the top-level field of CrashReport (tag,
    // length, content) and returns the bytes it takes.
    static std::size_t writeReportInfo(KRCrashWireEncoder& out, std::string_view reportGUID);
    static std::size_t writeSystemInfo(KRCrashWireEncoder& out, const SystemInfo& info);
    static std::size_t writeMachineInfo(KRCrashWireEncoder& out, const MachineInfo& info);
    static std::size_t writeApplicationInfo(KRCrashWireEncoder& out, const ApplicationInfo& info);
    static std::size_t writeProcessInfo(KRCrashWireEncoder& out, const ProcessInfo& info);
    static std::size_t writeThread(KRCrashWireEncoder& out, const Thread& thread);
    static std::size_t writeBinaryImage(KRCrashWireEncoder& out, const BinaryImage& image);
    static std::size_t writeException(KRCrashWireEncoder& out, const Exception& exception);
    static std::size_t writeSignal(KRCrashWireEncoder& out, const Signal& signal);

    // The bytes one frame takes inside its thread or exception (tag, length, content).
    static std::size_t stackFrameSize(const StackFrame& frame);
    // The content bytes of a thread's message without its frames, and of an
    // exception's message without its frames (the frames add stackFrameSize each).
    static std::size_t threadContentSizeWithoutFrames(const Thread& thread);
    static std::size_t exceptionContentSizeWithoutFrames(const Exception& exception);

private:
    static std::size_t writeStackFrame(KRCrashWireEncoder& out, std::uint32_t field, const StackFrame& frame);
    static std::size_t writeProcessor(KRCrashWireEncoder& out, std::uint32_t field,
                                      const Processor& processor);
};
