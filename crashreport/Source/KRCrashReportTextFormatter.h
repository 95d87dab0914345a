#pragma once

#include "crashreport/Source/KRCrashReportFormatter.h"

#include <cstdint>
#include <string>

class KRCrashReportStackFrameInfo;

// The text formats: there is one, the platform's familiar crash log layout.
enum KRCrashReportTextFormat : int {
    KRCrashReportTextFormatiOS = 0,
};

// The encodings the text can be turned into; characters an encoding lacks
// become "?".
enum class KRCrashReportStringEncoding { UTF8, ASCII, ISOLatin1 };

// Renders a decoded crash report as crash log text (report version 104):
// identity, process, system, the exception and signal, every thread's frames,
// the crashed thread's registers and the binary images.
class KRCrashReportTextFormatter : public KRCrashReportFormatter {
public:
    KRCrashReportTextFormatter(int textFormat, KRCrashReportStringEncoding stringEncoding)
        : textFormat_(textFormat), stringEncoding_(stringEncoding) {}

    // The text in the formatter's encoding; never fails.
    fnd::Result<fnd::Data> formatReport(const KRCrashReport& report) const override;

    static std::string stringValueForCrashReport(const KRCrashReport& report, int textFormat);
    // One frame line: index, image file name padded to 36 characters,
    // address, symbol (or the image's base) and offset.
    static std::string formatStackFrame(const KRCrashReportStackFrameInfo& frame, std::int64_t frameIndex,
                                        const KRCrashReport& report);

    // `text` (UTF-8) in `encoding`, characters it lacks as "?".
    static fnd::Data encode(const std::string& text, KRCrashReportStringEncoding encoding);

private:
    int textFormat_;
    KRCrashReportStringEncoding stringEncoding_;
};
