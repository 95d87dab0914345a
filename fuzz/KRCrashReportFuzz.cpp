#include "crashreport/Source/KRCrashReport.h"

#include <cstddef>
#include <cstdint>
#include <span>

// A crash report file is read on the next start from the Caches folder,
// where anything may have been left: reading never crashes, and a report
// that decodes can be walked whole.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto report = KRCrashReport::initWithData(std::span(data, size));
    if (!report)
        return 0;
    for (const auto& thread : report->threads()) {
        for (const auto& frame : thread.stackFrames())
            (void)report->imageForAddress(frame.instructionPointer());
    }
    return 0;
}
