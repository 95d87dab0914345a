#pragma once

#include "platform/foundation/Date.h"

#include <optional>
#include <string>

// The crashed application's identity.
class KRCrashReportApplicationInfo {
public:
    KRCrashReportApplicationInfo(std::string applicationIdentifier, std::string applicationVersion,
                                 std::optional<std::string> applicationShortVersion,
                                 std::optional<fnd::Date> applicationStartupTimestamp)
        : applicationIdentifier_(std::move(applicationIdentifier)),
          applicationVersion_(std::move(applicationVersion)),
          applicationShortVersion_(std::move(applicationShortVersion)),
          applicationStartupTimestamp_(applicationStartupTimestamp) {}

    const std::string& applicationIdentifier() const { return applicationIdentifier_; }
    const std::string& applicationVersion() const { return applicationVersion_; }
    const std::optional<std::string>& applicationShortVersion() const { return applicationShortVersion_; }
    const std::optional<fnd::Date>& applicationStartupTimestamp() const {
        return applicationStartupTimestamp_;
    }

private:
    std::string applicationIdentifier_;
    std::string applicationVersion_;
    std::optional<std::string> applicationShortVersion_;
    std::optional<fnd::Date> applicationStartupTimestamp_;
};
