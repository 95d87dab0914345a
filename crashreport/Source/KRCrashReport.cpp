#include "crashreport/Source/KRCrashReport.h"

#include "crashreport/Source/KRCrashReporterConstants.h"
#include "krcrash_reader.pb-c.h"
#include "platform/foundation/Localization.h"
#include "platform/system/SymbolFile.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

using Report = KrcrashReader__CrashReport;
using Frame = KrcrashReader__CrashReport__Thread__StackFrame;

fnd::Error reportError(int code, std::string description) {
    return fnd::Error(KRCrashReporterErrorDomain, code, std::move(description));
}

// An invalid-report error whose text goes through the application's
// localisation tables (the English text is the key).
fnd::Error invalid(const char* text) {
    return reportError(KRCrashReporterErrorCrashReportInvalid, fnd::localizedString(text, text));
}

// An invalid-report error shown as it stands.
fnd::Error invalidUnlocalized(const char* text) {
    return reportError(KRCrashReporterErrorCrashReportInvalid, text);
}

std::optional<std::string> optionalString(const char* s) {
    if (!s)
        return std::nullopt;
    return std::string(s);
}

std::optional<fnd::Date> optionalDate(protobuf_c_boolean has, int64_t seconds) {
    if (!has || seconds == 0)
        return std::nullopt;
    return fnd::Date::fromUnixTime(static_cast<double>(seconds));
}

struct UnpackedReport {
    void operator()(Report* report) const { krcrash_reader__crash_report__free_unpacked(report, nullptr); }
};

} // namespace

// Names the frames the crashed process left without a name: it reads no
// symbol tables (that would cost every start), and notes each image's path,
// load address and build identifier instead. A frame is named from the file
// now at its image's path, only when that file carries the noted identifier
// (sys::SymbolFile); otherwise it stays unnamed and is shown by its offset
// in the image. Each file is opened once, when a frame first needs it.
class KRCrashReportFrameNamer {
public:
    explicit KRCrashReportFrameNamer(const Report& r) : report_(r), files_(r.n_binary_images) {}

    // The name of the code at `pc`: the interrupted instruction itself when
    // `exact`, else the call before the return address `pc`.
    std::optional<std::pair<std::string, std::uint64_t>> name(std::uint64_t pc, bool exact) {
        const std::uint64_t lookup = exact ? pc : pc - 1;
        for (std::size_t i = 0; i < report_.n_binary_images; ++i) {
            const auto* image = report_.binary_images[i];
            if (!image || !image->name || lookup < image->base_address ||
                lookup - image->base_address >= image->size)
                continue;
            if (!files_[i]) {
                files_[i].emplace();
                if (image->has_uuid && image->uuid.len > 0)
                    *files_[i] = sys::SymbolFile::open(
                        image->name, std::span<const std::uint8_t>(image->uuid.data, image->uuid.len));
            }
            if (!*files_[i])
                return std::nullopt;
            auto symbol = (*files_[i])->nearest(lookup - image->base_address);
            if (!symbol)
                return std::nullopt;
            return std::pair(std::move(symbol->name), image->base_address + symbol->offset);
        }
        return std::nullopt;
    }

private:
    const Report& report_;
    // By image: unopened, or the file (null when it names nothing).
    std::vector<std::optional<std::unique_ptr<sys::SymbolFile>>> files_;
};

// Turns the decoded message into the value objects, checking what every
// report must hold in the order the checks are documented.
class KRCrashReportDecoder {
public:
    static fnd::Result<KRCrashReport> decode(std::span<const std::uint8_t> data);

private:
    static fnd::Result<KRCrashReportSystemInfo> systemInfo(const Report& r);
    static fnd::Result<KRCrashReportMachineInfo>
    machineInfo(const KrcrashReader__CrashReport__MachineInfo* m);
    static fnd::Result<KRCrashReportApplicationInfo> applicationInfo(const Report& r);
    static KRCrashReportProcessInfo processInfo(const KrcrashReader__CrashReport__ProcessInfo& p);
    static fnd::Result<KRCrashReportSignalInfo> signalInfo(const Report& r);
    // `firstExact`: the first frame is the interrupted instruction (a
    // thread's stack), not a return address (an exception's).
    static fnd::Result<std::vector<KRCrashReportStackFrameInfo>>
    frames(Frame* const* frames, std::size_t count, KRCrashReportFrameNamer& namer, bool firstExact);
    static fnd::Result<KRCrashReportThreadInfo> thread(const KrcrashReader__CrashReport__Thread& t,
                                                       KRCrashReportFrameNamer& namer);
    static fnd::Result<KRCrashReportProcessorInfo> processor(const KrcrashReader__CrashReport__Processor* p);
    static fnd::Result<KRCrashReportBinaryImageInfo> image(const KrcrashReader__CrashReport__BinaryImage& b);
    static fnd::Result<KRCrashReportExceptionInfo> exception(const KrcrashReader__CrashReport__Exception* e,
                                                             KRCrashReportFrameNamer& namer);
};

fnd::Result<KRCrashReport> KRCrashReport::initWithData(std::span<const std::uint8_t> data) {
    return KRCrashReportDecoder::decode(data);
}

const KRCrashReportBinaryImageInfo* KRCrashReport::imageForAddress(std::uint64_t address) const {
    for (const auto& image : images_) {
        if (image.imageBaseAddress() <= address && address - image.imageBaseAddress() < image.imageSize())
            return &image;
    }
    return nullptr;
}

fnd::Result<KRCrashReport> KRCrashReportDecoder::decode(std::span<const std::uint8_t> data) {
    if (data.size() <= KRCrashReportFileHeaderSize)
        return invalid("Could not decode truncated crash log");
    if (std::memcmp(data.data(), KRCrashReportFileMagic, std::strlen(KRCrashReportFileMagic)) != 0)
        return invalid("Could not decode invalid crash log header");
    const int version = data[KRCrashReportFileHeaderSize - 1];
    if (version != KRCrashReportFileVersion) {
        const char* format = "Could not decode unsupported crash report version: %d";
        return reportError(
            KRCrashReporterErrorCrashReportInvalid,
            fnd::formatLocalized(format, format, fnd::kDefaultStringsTable, {fnd::Value(version)}));
    }
    std::unique_ptr<Report, UnpackedReport> message(krcrash_reader__crash_report__unpack(
        nullptr, data.size() - KRCrashReportFileHeaderSize, data.data() + KRCrashReportFileHeaderSize));
    if (!message)
        return invalid("An unknown error occured decoding the crash report");
    const Report& r = *message;

    KRCrashReportSystemInfo system = FND_TRY(systemInfo(r));
    std::optional<KRCrashReportMachineInfo> machine;
    if (r.machine_info)
        machine = FND_TRY(machineInfo(r.machine_info));
    KRCrashReportApplicationInfo application = FND_TRY(applicationInfo(r));
    std::optional<KRCrashReportProcessInfo> process;
    if (r.process_info)
        process = processInfo(*r.process_info);
    KRCrashReportSignalInfo signal = FND_TRY(signalInfo(r));

    KRCrashReport report(std::move(system), std::move(application), std::move(signal));
    report.machineInfo_ = std::move(machine);
    report.processInfo_ = std::move(process);

    if (r.n_threads == 0)
        return invalid("Crash report is missing thread state information");
    KRCrashReportFrameNamer namer(r);
    report.threads_.reserve(r.n_threads);
    for (std::size_t i = 0; i < r.n_threads; ++i)
        report.threads_.push_back(FND_TRY(thread(*r.threads[i], namer)));

    if (r.n_binary_images == 0)
        return invalid("Crash report is missing binary image information");
    report.images_.reserve(r.n_binary_images);
    for (std::size_t i = 0; i < r.n_binary_images; ++i)
        report.images_.push_back(FND_TRY(image(*r.binary_images[i])));

    if (r.exception)
        report.exceptionInfo_ = FND_TRY(exception(r.exception, namer));
    if (r.report_info)
        report.reportInfo_ = KRCrashReportReportInfo(optionalString(r.report_info->report_guid));
    return report;
}

fnd::Result<KRCrashReportSystemInfo> KRCrashReportDecoder::systemInfo(const Report& r) {
    const auto* s = r.system_info;
    if (!s)
        return invalid("Crash report is missing System Information section");
    if (!s->os_version)
        return invalid("Crash report is missing System Information OS version field");
    return KRCrashReportSystemInfo(s->operating_system, s->os_version, optionalString(s->os_build),
                                   s->architecture, optionalDate(s->has_timestamp, s->timestamp));
}

fnd::Result<KRCrashReportProcessorInfo>
KRCrashReportDecoder::processor(const KrcrashReader__CrashReport__Processor* p) {
    if (!p)
        return invalid("Crash report is missing processor info section");
    return KRCrashReportProcessorInfo(p->encoding, p->type, p->subtype);
}

fnd::Result<KRCrashReportMachineInfo>
KRCrashReportDecoder::machineInfo(const KrcrashReader__CrashReport__MachineInfo* m) {
    if (!m)
        return invalid("Crash report is missing Machine Information section");
    KRCrashReportProcessorInfo cpu = FND_TRY(processor(m->processor));
    return KRCrashReportMachineInfo(optionalString(m->model), cpu, m->processor_count,
                                    m->logical_processor_count);
}

fnd::Result<KRCrashReportApplicationInfo> KRCrashReportDecoder::applicationInfo(const Report& r) {
    const auto* a = r.application_info;
    if (!a)
        return invalid("Crash report is missing Application Information section");
    if (!a->identifier)
        return invalid("Crash report is missing Application Information app identifier field");
    if (!a->version)
        return invalid("Crash report is missing Application Information app version field");
    return KRCrashReportApplicationInfo(a->identifier, a->version, optionalString(a->short_version),
                                        optionalDate(a->has_startup_timestamp, a->startup_timestamp));
}

KRCrashReportProcessInfo KRCrashReportDecoder::processInfo(const KrcrashReader__CrashReport__ProcessInfo& p) {
    return KRCrashReportProcessInfo(optionalString(p.process_name), p.process_id,
                                    optionalString(p.process_path), optionalString(p.parent_process_name),
                                    p.parent_process_id, p.native != 0);
}

fnd::Result<KRCrashReportSignalInfo> KRCrashReportDecoder::signalInfo(const Report& r) {
    const auto* s = r.signal;
    if (!s)
        return invalid("Crash report is missing Signal Information section");
    if (!s->name)
        return invalid("Crash report is missing signal name field");
    if (!s->code)
        return invalid("Crash report is missing signal code field");
    return KRCrashReportSignalInfo(s->name, s->code, s->address);
}

fnd::Result<std::vector<KRCrashReportStackFrameInfo>>
KRCrashReportDecoder::frames(Frame* const* frames, std::size_t count, KRCrashReportFrameNamer& namer,
                             bool firstExact) {
    std::vector<KRCrashReportStackFrameInfo> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const Frame* f = frames[i];
        if (!f || !f->has_pc)
            return invalid("Crash report is missing stack frame information");
        if (f->symbol) {
            out.emplace_back(f->pc, f->has_symbol_start ? f->symbol_start : 0, std::string(f->symbol));
        } else if (auto named = namer.name(f->pc, firstExact && i == 0)) {
            out.emplace_back(f->pc, named->second, std::move(named->first));
        } else {
            out.emplace_back(f->pc, 0, std::nullopt);
        }
    }
    return out;
}

fnd::Result<KRCrashReportThreadInfo> KRCrashReportDecoder::thread(const KrcrashReader__CrashReport__Thread& t,
                                                                  KRCrashReportFrameNamer& namer) {
    std::vector<KRCrashReportStackFrameInfo> stack = FND_TRY(frames(t.frames, t.n_frames, namer, true));
    std::vector<KRCrashReportRegisterInfo> registers;
    registers.reserve(t.n_registers);
    for (std::size_t i = 0; i < t.n_registers; ++i) {
        const auto* reg = t.registers[i];
        if (!reg->name)
            return invalidUnlocalized("Missing register name in register value");
        registers.emplace_back(reg->name, reg->value);
    }
    return KRCrashReportThreadInfo(t.thread_number, std::move(stack), t.has_crashed && t.crashed != 0,
                                   std::move(registers));
}

fnd::Result<KRCrashReportBinaryImageInfo>
KRCrashReportDecoder::image(const KrcrashReader__CrashReport__BinaryImage& b) {
    if (!b.name)
        return invalidUnlocalized("Missing image name in image record");
    KRCrashReportProcessorInfo codeType = FND_TRY(processor(b.code_type));
    std::optional<std::span<const std::uint8_t>> uuid;
    if (b.has_uuid && b.uuid.len > 0)
        uuid = std::span<const std::uint8_t>(b.uuid.data, b.uuid.len);
    return KRCrashReportBinaryImageInfo(codeType, b.base_address, b.size, b.name, uuid);
}

fnd::Result<KRCrashReportExceptionInfo>
KRCrashReportDecoder::exception(const KrcrashReader__CrashReport__Exception* e,
                                KRCrashReportFrameNamer& namer) {
    if (!e)
        return invalid("Crash report is missing Exception Information section");
    if (!e->name)
        return invalid("Crash report is missing exception name field");
    if (!e->reason)
        return invalid("Crash report is missing exception reason field");
    std::optional<std::vector<KRCrashReportStackFrameInfo>> stack;
    if (e->n_frames > 0)
        stack = FND_TRY(frames(e->frames, e->n_frames, namer, false));
    return KRCrashReportExceptionInfo(e->name, e->reason, std::move(stack));
}
