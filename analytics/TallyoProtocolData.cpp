#include "analytics/TallyoProtocolData.h"

#include "platform/foundation/Text.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace analytics {

namespace {

// Milliseconds for a span of seconds, truncated toward zero and kept within
// the 64-bit range.
std::int64_t millisecondsFor(double seconds) {
    const double ms = std::trunc(seconds * 1000.0);
    if (!(ms == ms))
        return 0;
    if (ms >= 9.2e18)
        return std::numeric_limits<std::int64_t>::max();
    if (ms <= -9.2e18)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(ms);
}

bool isShortAscii(std::string_view text) {
    if (text.size() > TallyoProtocolData::kMaxStringUnits)
        return false;
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

} // namespace

void TallyoProtocolData::appendUshort(std::uint16_t value, fnd::Data& out) {
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    out.insert(out.end(), bytes, bytes + 2);
}

void TallyoProtocolData::appendInt(std::int32_t value, fnd::Data& out) {
    const auto v = static_cast<std::uint32_t>(value);
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                                   static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    out.insert(out.end(), bytes, bytes + 4);
}

void TallyoProtocolData::appendLong(std::int64_t value, fnd::Data& out) {
    const auto v = static_cast<std::uint64_t>(value);
    std::uint8_t bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<std::uint8_t>(v >> (56 - 8 * i));
    out.insert(out.end(), bytes, bytes + 8);
}

void TallyoProtocolData::appendFloat(float value, fnd::Data& out) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    appendInt(static_cast<std::int32_t>(bits), out);
}

void TallyoProtocolData::appendDouble(double value, fnd::Data& out) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    appendLong(static_cast<std::int64_t>(bits), out);
}

void TallyoProtocolData::appendString(std::string_view text, fnd::Data& out) {
    if (isShortAscii(text)) {
        appendUshort(static_cast<std::uint16_t>(text.size()), out);
        out.insert(out.end(), text.begin(), text.end());
        return;
    }
    const std::string limited = limitStringLength(text);
    appendUshort(static_cast<std::uint16_t>(limited.size()), out);
    out.insert(out.end(), limited.begin(), limited.end());
}

void TallyoProtocolData::appendTinyData(const fnd::Data& bytes, fnd::Data& out) {
    out.push_back(static_cast<std::uint8_t>(bytes.size() % 256));
    out.insert(out.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() % 256));
}

void TallyoProtocolData::appendShortData(const fnd::Data& bytes, fnd::Data& out) {
    const std::size_t n = std::min<std::size_t>(bytes.size(), 0xFFFF);
    appendUshort(static_cast<std::uint16_t>(n), out);
    out.insert(out.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
}

std::int64_t TallyoProtocolData::timeIntervalFrom(std::optional<fnd::Date> from,
                                                  std::optional<fnd::Date> to) {
    if (!from || !to)
        return 0;
    return millisecondsFor(to->timeIntervalSince(*from));
}

std::int64_t TallyoProtocolData::timestamp(std::optional<fnd::Date> date) {
    return date ? millisecondsFor(date->unixTime()) : 0;
}

std::string TallyoProtocolData::limitStringLength(std::string_view text) {
    std::string valid = fnd::makeValidUtf8(text);
    if (valid.size() <= kMaxStringUnits || fnd::utf16Length(valid) <= kMaxStringUnits)
        return valid;
    return fnd::prefixByUtf16Units(valid, kMaxStringUnits);
}

} // namespace analytics
