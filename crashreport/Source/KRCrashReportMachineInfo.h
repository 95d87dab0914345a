#pragma once

#include "crashreport/Source/KRCrashReportProcessorInfo.h"

#include <cstdint>
#include <optional>
#include <string>

// The hardware of a crash report.
class KRCrashReportMachineInfo {
public:
    KRCrashReportMachineInfo(std::optional<std::string> modelName, KRCrashReportProcessorInfo processorInfo,
                             std::uint32_t processorCount, std::uint32_t logicalProcessorCount)
        : modelName_(std::move(modelName)), processorInfo_(processorInfo), processorCount_(processorCount),
          logicalProcessorCount_(logicalProcessorCount) {}

    const std::optional<std::string>& modelName() const { return modelName_; }
    const KRCrashReportProcessorInfo& processorInfo() const { return processorInfo_; }
    std::uint32_t processorCount() const { return processorCount_; }
    std::uint32_t logicalProcessorCount() const { return logicalProcessorCount_; }

private:
    std::optional<std::string> modelName_;
    KRCrashReportProcessorInfo processorInfo_;
    std::uint32_t processorCount_;
    std::uint32_t logicalProcessorCount_;
};
