#include "platform/security/PasswordHash.h"

#include "platform/security/Crypto.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <vector>

namespace sec {

namespace {

constexpr std::string_view kMethod = "pbkdf2-sha256";
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;

using Bytes = std::vector<std::uint8_t>;

fnd::Error hashError(PasswordHash::ErrorCode code, std::string description) {
    return fnd::Error(kPasswordHashErrorDomain, code, std::move(description));
}

std::string hex(const Bytes& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0xf]);
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Lower-case hex digits of exactly `size` bytes.
std::optional<Bytes> unhex(std::string_view text, std::size_t size) {
    if (text.size() != size * 2)
        return std::nullopt;
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) {
        const int high = hexValue(text[2 * i]);
        const int low = hexValue(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return out;
}

struct Record {
    int iterations = 0;
    Bytes salt;
    Bytes hash;
};

std::optional<Record> parse(std::string_view text) {
    std::array<std::string_view, 4> fields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::size_t end = i + 1 < fields.size() ? text.find('$') : text.size();
        if (end == std::string_view::npos)
            return std::nullopt;
        fields[i] = text.substr(0, end);
        text.remove_prefix(std::min(text.size(), end + 1));
    }
    if (fields[0] != kMethod || fields[3].find('$') != std::string_view::npos)
        return std::nullopt;
    Record record;
    const std::string_view count = fields[1];
    auto [end, ec] = std::from_chars(count.data(), count.data() + count.size(), record.iterations);
    if (ec != std::errc() || end != count.data() + count.size() || count.front() == '0' ||
        record.iterations < 1 || record.iterations > PasswordHash::kMaxIterations)
        return std::nullopt;
    auto salt = unhex(fields[2], kSaltBytes);
    auto hash = unhex(fields[3], kHashBytes);
    if (!salt || !hash)
        return std::nullopt;
    record.salt = std::move(*salt);
    record.hash = std::move(*hash);
    return record;
}

fnd::Result<Bytes> derive(std::string_view secret, const Bytes& salt, int iterations) {
    Bytes out(kHashBytes);
    if (!sec::pbkdf2HmacSha256(secret, salt, iterations, out))
        return hashError(PasswordHash::kDerivationFailed, "The passcode could not be hashed.");
    return out;
}

} // namespace

fnd::Result<std::string> PasswordHash::make(std::string_view secret, int iterations) {
    if (iterations < 1 || iterations > kMaxIterations)
        return hashError(kDerivationFailed, "The hash's cost is out of range.");
    Bytes salt(kSaltBytes);
    if (!sec::randomBytes(salt))
        return hashError(kRandomFailed, "No random salt could be made.");
    Bytes hash = FND_TRY(derive(secret, salt, iterations));
    return std::string(kMethod) + "$" + std::to_string(iterations) + "$" + hex(salt) + "$" + hex(hash);
}

fnd::Result<bool> PasswordHash::verify(std::string_view secret, std::string_view text) {
    auto record = parse(text);
    if (!record)
        return hashError(kMalformedRecord, "The stored passcode is damaged.");
    Bytes hash = FND_TRY(derive(secret, record->salt, record->iterations));
    return sec::equalInConstantTime(hash, record->hash);
}

bool PasswordHash::isRecord(std::string_view text) {
    return parse(text).has_value();
}

} // namespace sec
