#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The crashed process and its parent.
class KRCrashReportProcessInfo {
public:
    KRCrashReportProcessInfo(std::optional<std::string> processName, std::uint32_t processID,
                             std::optional<std::string> processPath,
                             std::optional<std::string> parentProcessName, std::uint32_t parentProcessID,
                             bool native)
        : processName_(std::move(processName)), processID_(processID), processPath_(std::move(processPath)),
          parentProcessName_(std::move(parentProcessName)), parentProcessID_(parentProcessID),
          native_(native) {}

    const std::optional<std::string>& processName() const { return processName_; }
    std::uint32_t processID() const { return processID_; }
    const std::optional<std::string>& processPath() const { return processPath_; }
    const std::optional<std::string>& parentProcessName() const { return parentProcessName_; }
    std::uint32_t parentProcessID() const { return parentProcessID_; }
    bool native() const { return native_; }

private:
    std::optional<std::string> processName_;
    std::uint32_t processID_;
    std::optional<std::string> processPath_;
    std::optional<std::string> parentProcessName_;
    std::uint32_t parentProcessID_;
    bool native_;
};
