#include "crashreport/Source/KRCrashReportEncoder.h"

#include "crashreport/Source/KRCrashReporterConstants.h"

#include <cstring>

namespace {

// Field numbers inside the messages.
namespace frame {
constexpr std::uint32_t pc = 3, symbol = 4, symbolStart = 5;
}
namespace thread {
constexpr std::uint32_t number = 1, frames = 2, crashed = 3, registers = 4;
}

std::size_t threadHeader(KRCrashWireEncoder& out, const KRCrashReportEncoder::Thread& t) {
    return out.writeUInt32(thread::number, t.number) + out.writeBool(thread::crashed, t.crashed);
}

std::size_t registers(KRCrashWireEncoder& out, std::span<const KRCrashReportEncoder::Register> registers) {
    std::size_t n = 0;
    for (const auto& reg : registers) {
        n += out.writeMessage(thread::registers, [&](KRCrashWireEncoder& e) {
            return e.writeString(1, reg.name) + e.writeUInt64(2, reg.value);
        });
    }
    return n;
}

} // namespace

std::size_t KRCrashReportEncoder::writeHeader(KRCrashWireEncoder& out) {
    unsigned char header[KRCrashReportFileHeaderSize];
    std::memcpy(header, KRCrashReportFileMagic, KRCrashReportFileHeaderSize - 1);
    header[KRCrashReportFileHeaderSize - 1] = KRCrashReportFileVersion;
    return out.writeRaw(header, sizeof header);
}

std::size_t KRCrashReportEncoder::writeReportInfo(KRCrashWireEncoder& out, std::string_view reportGUID) {
    return out.writeMessage(ReportInfoField,
                            [&](KRCrashWireEncoder& e) { return e.writeString(1, reportGUID); });
}

std::size_t KRCrashReportEncoder::writeSystemInfo(KRCrashWireEncoder& out, const SystemInfo& info) {
    return out.writeMessage(SystemInfoField, [&](KRCrashWireEncoder& e) {
        std::size_t n = e.writeEnum(1, info.operatingSystem) + e.writeString(2, info.osVersion);
        if (info.osBuild)
            n += e.writeString(5, *info.osBuild);
        return n + e.writeEnum(3, info.architecture) + e.writeInt64(4, info.timestamp);
    });
}

std::size_t KRCrashReportEncoder::writeProcessor(KRCrashWireEncoder& out, std::uint32_t field,
                                                 const Processor& processor) {
    return out.writeMessage(field, [&](KRCrashWireEncoder& e) {
        return e.writeEnum(1, kTypeEncodingMach) +
               e.writeUInt64(2, static_cast<std::uint64_t>(processor.type)) +
               e.writeUInt64(3, static_cast<std::uint64_t>(processor.subtype));
    });
}

std::size_t KRCrashReportEncoder::writeMachineInfo(KRCrashWireEncoder& out, const MachineInfo& info) {
    return out.writeMessage(MachineInfoField, [&](KRCrashWireEncoder& e) {
        std::size_t n = 0;
        if (info.model)
            n += e.writeString(1, *info.model);
        return n + writeProcessor(e, 2, info.processor) + e.writeUInt32(3, info.processorCount) +
               e.writeUInt32(4, info.logicalProcessorCount);
    });
}

std::size_t KRCrashReportEncoder::writeApplicationInfo(KRCrashWireEncoder& out, const ApplicationInfo& info) {
    return out.writeMessage(ApplicationInfoField, [&](KRCrashWireEncoder& e) {
        return e.writeString(1, info.identifier) + e.writeString(2, info.version) +
               e.writeString(3, info.shortVersion) + e.writeInt64(4, info.startupTimestamp);
    });
}

std::size_t KRCrashReportEncoder::writeProcessInfo(KRCrashWireEncoder& out, const ProcessInfo& info) {
    return out.writeMessage(ProcessInfoField, [&](KRCrashWireEncoder& e) {
        std::size_t n = 0;
        if (info.name)
            n += e.writeString(1, *info.name);
        n += e.writeUInt32(2, info.processID);
        if (info.path)
            n += e.writeString(3, *info.path);
        if (info.parentName)
            n += e.writeString(4, *info.parentName);
        return n + e.writeUInt32(5, info.parentProcessID) + e.writeBool(6, info.native);
    });
}

std::size_t KRCrashReportEncoder::writeStackFrame(KRCrashWireEncoder& out, std::uint32_t field,
                                                  const StackFrame& f) {
    return out.writeMessage(field, [&](KRCrashWireEncoder& e) {
        std::size_t n = e.writeUInt64(frame::pc, f.pc);
        if (f.symbol)
            n += e.writeString(frame::symbol, *f.symbol) + e.writeUInt64(frame::symbolStart, f.symbolStart);
        return n;
    });
}

std::size_t KRCrashReportEncoder::stackFrameSize(const StackFrame& f) {
    KRCrashWireEncoder counter(nullptr);
    return writeStackFrame(counter, thread::frames, f);
}

std::size_t KRCrashReportEncoder::threadContentSizeWithoutFrames(const Thread& t) {
    KRCrashWireEncoder counter(nullptr);
    return threadHeader(counter, t) + registers(counter, t.registers);
}

std::size_t KRCrashReportEncoder::writeThread(KRCrashWireEncoder& out, const Thread& t) {
    return out.writeMessage(ThreadsField, [&](KRCrashWireEncoder& e) {
        std::size_t n = threadHeader(e, t);
        for (const auto& f : t.frames)
            n += writeStackFrame(e, thread::frames, f);
        return n + registers(e, t.registers);
    });
}

std::size_t KRCrashReportEncoder::writeBinaryImage(KRCrashWireEncoder& out, const BinaryImage& image) {
    return out.writeMessage(BinaryImagesField, [&](KRCrashWireEncoder& e) {
        std::size_t n =
            e.writeUInt64(2, image.size) + e.writeUInt64(1, image.baseAddress) + e.writeString(3, image.name);
        if (!image.uuid.empty())
            n += e.writeBytes(4, image.uuid.data(), image.uuid.size());
        return n + writeProcessor(e, 5, image.codeType);
    });
}

std::size_t KRCrashReportEncoder::exceptionContentSizeWithoutFrames(const Exception& exception) {
    KRCrashWireEncoder counter(nullptr);
    return counter.writeString(1, exception.name) + counter.writeString(2, exception.reason);
}

std::size_t KRCrashReportEncoder::writeException(KRCrashWireEncoder& out, const Exception& exception) {
    return out.writeMessage(ExceptionField, [&](KRCrashWireEncoder& e) {
        std::size_t n = e.writeString(1, exception.name) + e.writeString(2, exception.reason);
        for (const auto& f : exception.frames)
            n += writeStackFrame(e, 3, f);
        return n;
    });
}

std::size_t KRCrashReportEncoder::writeSignal(KRCrashWireEncoder& out, const Signal& signal) {
    return out.writeMessage(SignalField, [&](KRCrashWireEncoder& e) {
        return e.writeString(1, signal.name) + e.writeString(2, signal.code) +
               e.writeUInt64(3, signal.address);
    });
}
