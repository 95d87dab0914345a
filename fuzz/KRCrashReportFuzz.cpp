#include "crashreport/Source/KRCrashReport.h"
#include "crashreport/Source/KRCrashReportTextFormatter.h"

#include <cstddef>
#include <cstdint>
#include <span>

// A crash report file is read on the next start from the Caches folder,
// where anything may have been left: reading never crashes, and a report
// that decodes can be rendered as text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto report = KRCrashReport::initWithData(std::span(data, size));
    if (!report)
        return 0;
    const KRCrashReportTextFormatter formatter(KRCrashReportTextFormatiOS,
                                               KRCrashReportStringEncoding::ASCII);
    (void)formatter.formatReport(*report);
    return 0;
}
