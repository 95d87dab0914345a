#include "crashreport/Source/KRCrashReportBinaryImageInfo.h"

KRCrashReportBinaryImageInfo::KRCrashReportBinaryImageInfo(KRCrashReportProcessorInfo codeType,
                                                           std::uint64_t baseAddress, std::uint64_t size,
                                                           std::string name,
                                                           std::optional<std::span<const std::uint8_t>> uuid)
    : codeType_(codeType), imageBaseAddress_(baseAddress), imageSize_(size), imageName_(std::move(name)) {
    if (!uuid)
        return;
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(uuid->size() * 2);
    for (std::uint8_t byte : *uuid) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0xF];
    }
    imageUUID_ = std::move(text);
}
