#pragma once

#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"

class KRCrashReport;

// Turns a decoded crash report into bytes of some form.
class KRCrashReportFormatter {
public:
    virtual ~KRCrashReportFormatter() = default;
    virtual fnd::Result<fnd::Data> formatReport(const KRCrashReport& report) const = 0;
};
