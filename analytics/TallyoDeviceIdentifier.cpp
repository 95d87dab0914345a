#include "analytics/TallyoDeviceIdentifier.h"

#include "analytics/TallyoUtil.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/RandomUUID.h"

#include <charconv>
#include <cstdio>
#include <vector>

namespace analytics {

namespace {

constexpr std::size_t kUidLength = 38;
constexpr std::size_t kChecksumLength = 8;

} // namespace

std::filesystem::path TallyoDeviceIdentifier::storagePath() {
    if (!fnd::AppHome::isSet())
        return {};
    return fnd::AppHome::library() / "Pasteboards" / kPasteboardName;
}

std::uint32_t TallyoDeviceIdentifier::generateCFUUIDBasedUIDChecksum(std::string_view uid) {
    const std::size_t n = uid.size() * 8;
    if (n < 32)
        return 0;
    std::vector<std::uint8_t> bits(n); // most significant bit of the first byte first
    for (std::size_t i = 0; i < n; ++i)
        bits[i] = (static_cast<unsigned char>(uid[i / 8]) >> (7 - i % 8)) & 1;
    constexpr std::int64_t divisor = 0xB2733599;
    int carry = 0;
    std::uint32_t last = 0;
    for (std::size_t i = 0; i + 32 <= n; ++i) {
        std::uint32_t window = 0;
        for (std::size_t k = 0; k < 32; ++k)
            window = (window << 1) | bits[i + k];
        const std::int64_t remainder = (static_cast<std::int64_t>(carry) << 32) + window - divisor;
        const auto low = static_cast<std::uint32_t>(remainder);
        if (remainder < 0) {
            carry = bits[i];
        } else {
            if (carry == 1)
                bits[i - 1] = 0;
            for (std::size_t k = 0; k < 32; ++k)
                bits[i + k] = (low >> (31 - k)) & 1;
            carry = bits[i];
        }
        last = low;
    }
    return last;
}

std::string TallyoDeviceIdentifier::generateCFUUIDBasedUID() {
    return "ID" + fnd::randomUUIDString();
}

std::string TallyoDeviceIdentifier::getCFUUIDBasedUIDWithChecksum(const std::string& uid) {
    char checksum[kChecksumLength + 1];
    std::snprintf(checksum, sizeof checksum, "%08X", generateCFUUIDBasedUIDChecksum(uid));
    return uid + checksum;
}

TallyoDeviceIdentifier::Identifier TallyoDeviceIdentifier::getCFUUIDBasedUIDAndStatus() {
    const std::filesystem::path path = storagePath();
    Status status = Missing;
    if (!path.empty() && fnd::FileManager::exists(path)) {
        const auto bytes = fnd::FileManager::readFile(path);
        const std::string text = bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
        if (text.size() == kUidLength + kChecksumLength) {
            const std::string uid = text.substr(0, kUidLength);
            std::uint32_t kept = 0;
            const char* begin = text.data() + kUidLength;
            const auto [end, ec] = std::from_chars(begin, begin + kChecksumLength, kept, 16);
            if (ec == std::errc() && end == begin + kChecksumLength &&
                kept == generateCFUUIDBasedUIDChecksum(uid))
                return {uid, Valid};
            status = BadChecksum;
        } else {
            status = BadLength;
        }
    }
    std::string uid = generateCFUUIDBasedUID();
    if (!path.empty() && fnd::FileManager::createDirectory(path.parent_path()))
        if (fnd::Status kept = fnd::FileManager::atomicWrite(path, getCFUUIDBasedUIDWithChecksum(uid)); !kept)
            TallyoUtil::debugLog(
                "TallyoDeviceIdentifier: the device identifier is new on every start, it can't be "
                "kept: ",
                kept.error().localizedDescription());
    return {std::move(uid), status};
}

} // namespace analytics
