#pragma once

#include <optional>
#include <string>

// The report's own identity.
class KRCrashReportReportInfo {
public:
    explicit KRCrashReportReportInfo(std::optional<std::string> reportGUID)
        : reportGUID_(std::move(reportGUID)) {}

    const std::optional<std::string>& reportGUID() const { return reportGUID_; }

private:
    std::optional<std::string> reportGUID_;
};
