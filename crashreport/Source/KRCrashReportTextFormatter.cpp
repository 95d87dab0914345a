#include "crashreport/Source/KRCrashReportTextFormatter.h"

#include "crashreport/Source/KRCrashReport.h"
#include "platform/foundation/Text.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr const char* kUnknown = "???";
constexpr std::int64_t kCpuTypeX86 = 7, kCpuTypeX86_64 = 0x01000007, kCpuTypeArm = 12, kCpuTypePowerPC = 18;
constexpr std::uint64_t kCpuAbi64 = 0x01000000;

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...) {
    char buffer[512];
    va_list args;
    va_start(args, pattern);
    const int n = std::vsnprintf(buffer, sizeof buffer, pattern, args);
    va_end(args);
    if (n < 0)
        return {};
    if (static_cast<std::size_t>(n) < sizeof buffer)
        return std::string(buffer, static_cast<std::size_t>(n));
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    va_start(args, pattern);
    std::vsnprintf(out.data(), out.size(), pattern, args);
    va_end(args);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string lastPathComponent(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string operatingSystemName(int os) {
    switch (os) {
    case KRCrashReportOperatingSystemMacOSX:
    case KRCrashReportOperatingSystemiPhoneSimulator:
        return "Mac OS X";
    case KRCrashReportOperatingSystemiPhoneOS:
        return "iPhone OS";
    default:
        return format("Unknown (%d)", os);
    }
}

struct CodeType {
    std::string name;
    bool wide = false; // 64-bit number formats
};

CodeType codeType(const KRCrashReport& report) {
    for (const auto& image : report.images()) {
        const auto& cpu = image.codeType();
        if (cpu.typeEncoding() != KRCrashReportProcessorTypeEncodingMach)
            continue;
        switch (static_cast<std::int64_t>(cpu.type())) {
        case kCpuTypeX86:
            return {"X86", false};
        case kCpuTypeX86_64:
            return {"X86-64", true};
        case kCpuTypeArm:
            return {"ARM", false};
        case kCpuTypePowerPC:
            return {"PPC", false};
        default:
            break; // an image of another type does not decide
        }
    }
    switch (const int architecture = report.systemInfo().architecture()) {
    case KRCrashReportArchitectureX86_32:
        return {"X86", false};
    case KRCrashReportArchitectureX86_64:
        return {"X86-64", true};
    case KRCrashReportArchitecturePPC:
        return {"PPC", false};
    case KRCrashReportArchitectureARMv6:
    case KRCrashReportArchitectureARMv7:
    case KRCrashReportArchitectureUnknown:
        return {"ARM", false};
    default:
        return {format("Unknown (%d)", architecture), true};
    }
}

std::string architectureName(const KRCrashReportProcessorInfo& cpu) {
    if (cpu.typeEncoding() != KRCrashReportProcessorTypeEncodingMach)
        return kUnknown;
    switch (static_cast<std::int64_t>(cpu.type())) {
    case kCpuTypeArm:
        switch (cpu.subtype()) {
        case 6:
            return "armv6";
        case 9:
            return "armv7";
        case 11:
            return "armv7s";
        default:
            return "arm-unknown";
        }
    case kCpuTypeX86:
        return "i386";
    case kCpuTypeX86_64:
        return "x86_64";
    case kCpuTypePowerPC:
        return "powerpc";
    default:
        return kUnknown;
    }
}

std::string dateText(const std::optional<fnd::Date>& date) {
    if (!date)
        return kUnknown;
    const std::time_t seconds = static_cast<std::time_t>(date->unixTime());
    std::tm utc{};
    if (!::gmtime_r(&seconds, &utc))
        return kUnknown;
    char buffer[40];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S +0000", &utc);
    return buffer;
}

void appendFrames(std::string& out, const std::vector<KRCrashReportStackFrameInfo>& frames,
                  const KRCrashReport& report) {
    for (std::size_t i = 0; i < frames.size(); ++i)
        out += KRCrashReportTextFormatter::formatStackFrame(frames[i], static_cast<std::int64_t>(i), report);
}

} // namespace

std::string KRCrashReportTextFormatter::formatStackFrame(const KRCrashReportStackFrameInfo& frame,
                                                         std::int64_t frameIndex,
                                                         const KRCrashReport& report) {
    const std::uint64_t pc = frame.instructionPointer();
    const KRCrashReportBinaryImageInfo* image = report.imageForAddress(pc);
    std::string imageName = image ? lastPathComponent(image->imageName()) : std::string(kUnknown);
    if (fnd::graphemeCount(imageName) > 32)
        imageName = fnd::prefixByGraphemes(imageName, 32) + "...";
    const std::size_t length = fnd::graphemeCount(imageName);
    if (length < 36)
        imageName.append(36 - length, ' ');
    const std::uint64_t base = image ? image->imageBaseAddress() : 0;
    std::string symbol;
    std::int64_t offset;
    if (frame.symbolName()) {
        symbol = *frame.symbolName();
        offset = static_cast<std::int64_t>(pc - frame.symbolStart());
    } else {
        symbol = format("0x%" PRIx64, base);
        offset = image ? static_cast<std::int64_t>(pc - base) : 0;
    }
    return format("%-4" PRId64, frameIndex) + imageName + format("0x%08" PRIx64 " ", pc) + symbol +
           format(" + %" PRId64 "\n", offset);
}

std::string KRCrashReportTextFormatter::stringValueForCrashReport(const KRCrashReport& report,
                                                                  int textFormat) {
    (void)textFormat; // one layout
    const CodeType code = codeType(report);
    const auto& process = report.processInfo();
    const auto& system = report.systemInfo();
    std::string out;
    auto line = [&](const std::string& text) {
        out += text;
        out += '\n';
    };
    auto orUnknown = [](const std::optional<std::string>& s) { return s ? *s : std::string(kUnknown); };

    line("Incident Identifier: " + (report.reportInfo() && report.reportInfo()->reportGUID()
                                        ? *report.reportInfo()->reportGUID()
                                        : "[TODO]"));
    line("CrashReporter Key:   [TODO]");
    line("Hardware Model:      " +
         (report.machineInfo() ? orUnknown(report.machineInfo()->modelName()) : kUnknown));
    line("Process:         " + (process ? orUnknown(process->processName()) : kUnknown) + " [" +
         (process ? std::to_string(process->processID()) : kUnknown) + "]");
    line("Path:            " + (process ? orUnknown(process->processPath()) : kUnknown));
    line("Identifier:      " + report.applicationInfo().applicationIdentifier());
    line("Version:         " + report.applicationInfo().applicationVersion());
    line("Code Type:       " + code.name);
    line("Parent Process:  " + (process ? orUnknown(process->parentProcessName()) : kUnknown) + " [" +
         (process ? std::to_string(process->parentProcessID()) : kUnknown) + "]");
    line("");
    line("Date/Time:       " + dateText(system.timestamp()));
    line("OS Version:      " + operatingSystemName(system.operatingSystem()) + " " +
         system.operatingSystemVersion() + " (" + orUnknown(system.operatingSystemBuild()) + ")");
    line("Report Version:  104");
    line("");

    line("Exception Type:  " + report.signalInfo().name());
    line("Exception Codes: " + report.signalInfo().code() +
         format(" at 0x%" PRIx64, report.signalInfo().address()));
    const auto crashed = std::find_if(report.threads().begin(), report.threads().end(),
                                      [](const KRCrashReportThreadInfo& t) { return t.crashed(); });
    if (crashed != report.threads().end())
        line(format("Crashed Thread:  %" PRId64, crashed->threadNumber()));
    line("");

    if (const auto& exception = report.exceptionInfo()) {
        line("Application Specific Information:");
        line("*** Terminating app due to uncaught exception '" + exception->exceptionName() + "', reason: '" +
             exception->exceptionReason() + "'");
        line("");
        if (exception->stackFrames()) {
            line("Last Exception Backtrace:");
            appendFrames(out, *exception->stackFrames(), report);
            out += "\n\n";
        }
    }

    for (const auto& thread : report.threads()) {
        line(format(thread.crashed() ? "Thread %" PRId64 " Crashed:" : "Thread %" PRId64 ":",
                    thread.threadNumber()));
        appendFrames(out, thread.stackFrames(), report);
        line("");
    }

    if (crashed != report.threads().end()) {
        line(format("Thread %" PRId64 " crashed with ", crashed->threadNumber()) + code.name +
             " Thread State:");
        const auto& machine = report.machineInfo();
        const bool arm =
            machine && machine->processorInfo().typeEncoding() == KRCrashReportProcessorTypeEncodingMach &&
            (machine->processorInfo().type() & ~kCpuAbi64) == static_cast<std::uint64_t>(kCpuTypeArm);
        int column = 0;
        for (const auto& reg : crashed->registers()) {
            const std::string name = arm && reg.registerName() == "r12" ? "ip" : reg.registerName();
            out += format(code.wide ? "%6s: 0x%016" PRIx64 " " : "%6s: 0x%08" PRIx64 " ", name.c_str(),
                          reg.registerValue());
            if (++column == 4) {
                out += '\n';
                column = 0;
            }
        }
        if (column != 0)
            out += '\n';
        line("");
    }

    line("Binary Images:");
    std::vector<const KRCrashReportBinaryImageInfo*> images;
    for (const auto& image : report.images())
        images.push_back(&image);
    std::stable_sort(images.begin(), images.end(), [](const auto* a, const auto* b) {
        return a->imageBaseAddress() < b->imageBaseAddress();
    });
    const std::string processPath =
        process && process->processPath() ? *process->processPath() : std::string();
    for (const auto* image : images) {
        const std::uint64_t base = image->imageBaseAddress();
        const std::uint64_t last = image->imageSize() == 0 ? base : base + image->imageSize() - 1;
        out += format(code.wide ? "%#18" PRIx64 " - %#18" PRIx64 " " : "%#10" PRIx64 " - %#10" PRIx64 " ",
                      base, last);
        line((process && image->imageName() == processPath ? "+" : " ") +
             lastPathComponent(image->imageName()) + " " + architectureName(image->codeType()) + "  <" +
             (image->imageUUID() ? *image->imageUUID() : kUnknown) + "> " + image->imageName());
    }
    return out;
}

fnd::Data KRCrashReportTextFormatter::encode(const std::string& text, KRCrashReportStringEncoding encoding) {
    if (encoding == KRCrashReportStringEncoding::UTF8) {
        const std::string valid = fnd::makeValidUtf8(text);
        return fnd::Data(valid.begin(), valid.end());
    }
    const std::u16string units = fnd::utf8ToUtf16(text);
    const char16_t limit = encoding == KRCrashReportStringEncoding::ASCII ? 0x7F : 0xFF;
    fnd::Data bytes;
    bytes.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size())
            ++i; // one "?" for a pair
        bytes.push_back(unit <= limit ? static_cast<std::uint8_t>(unit) : static_cast<std::uint8_t>('?'));
    }
    return bytes;
}

fnd::Result<fnd::Data> KRCrashReportTextFormatter::formatReport(const KRCrashReport& report) const {
    return encode(stringValueForCrashReport(report, textFormat_), stringEncoding_);
}
