#pragma once

#include "crashreport/Source/KRCrashReportStackFrameInfo.h"

#include <optional>
#include <string>
#include <vector>

// The uncaught exception that ended the process: its type name, its message
// and the return addresses of the stack where it was thrown.
class KRCrashReportExceptionInfo {
public:
    KRCrashReportExceptionInfo(std::string exceptionName, std::string exceptionReason,
                               std::optional<std::vector<KRCrashReportStackFrameInfo>> stackFrames)
        : exceptionName_(std::move(exceptionName)), exceptionReason_(std::move(exceptionReason)),
          stackFrames_(std::move(stackFrames)) {}
    KRCrashReportExceptionInfo(std::string exceptionName, std::string exceptionReason)
        : KRCrashReportExceptionInfo(std::move(exceptionName), std::move(exceptionReason), std::nullopt) {}

    const std::string& exceptionName() const { return exceptionName_; }
    const std::string& exceptionReason() const { return exceptionReason_; }
    // None when the report holds no frames for the exception.
    const std::optional<std::vector<KRCrashReportStackFrameInfo>>& stackFrames() const {
        return stackFrames_;
    }

private:
    std::string exceptionName_;
    std::string exceptionReason_;
    std::optional<std::vector<KRCrashReportStackFrameInfo>> stackFrames_;
};
