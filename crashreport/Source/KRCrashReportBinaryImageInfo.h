#pragma once

#include "crashreport/Source/KRCrashReportProcessorInfo.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

// One executable image loaded in the crashed process. Its identifier (the
// image's build identifier) is kept as lower-case hexadecimal text.
class KRCrashReportBinaryImageInfo {
public:
    // `uuid`: the raw identifier bytes, or none.
    KRCrashReportBinaryImageInfo(KRCrashReportProcessorInfo codeType, std::uint64_t baseAddress,
                                 std::uint64_t size, std::string name,
                                 std::optional<std::span<const std::uint8_t>> uuid);

    const KRCrashReportProcessorInfo& codeType() const { return codeType_; }
    std::uint64_t imageBaseAddress() const { return imageBaseAddress_; }
    std::uint64_t imageSize() const { return imageSize_; }
    const std::string& imageName() const { return imageName_; }
    bool hasImageUUID() const { return imageUUID_.has_value(); }
    const std::optional<std::string>& imageUUID() const { return imageUUID_; }

private:
    KRCrashReportProcessorInfo codeType_;
    std::uint64_t imageBaseAddress_;
    std::uint64_t imageSize_;
    std::string imageName_;
    std::optional<std::string> imageUUID_;
};
