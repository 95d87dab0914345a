#pragma once

#include "crashreport/Source/KRCrashReporterConstants.h"

#include <stdexcept>
#include <string>

// Thrown when the crash reporter is misused (enabled twice, its signal
// handler registered twice); `what()` is the reason.
class KRCrashReporterException : public std::logic_error {
public:
    explicit KRCrashReporterException(const std::string& reason) : std::logic_error(reason) {}

    const char* name() const { return KRCrashReporterExceptionName; }
    std::string reason() const { return what(); }
};
