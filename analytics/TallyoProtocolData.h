#pragma once

#include "platform/foundation/Date.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace analytics {

// The primitive encodings of the analytics report: big-endian, no padding,
// each appended to a byte buffer.
class TallyoProtocolData {
public:
    static void appendBoolean(bool value, fnd::Data& out) { out.push_back(value ? 1 : 0); }
    // The low byte (-1 gives 0xFF).
    static void appendByte(int value, fnd::Data& out) { out.push_back(static_cast<std::uint8_t>(value)); }
    static void appendUshort(std::uint16_t value, fnd::Data& out);
    static void appendInt(std::int32_t value, fnd::Data& out);
    static void appendLong(std::int64_t value, fnd::Data& out);
    static void appendFloat(float value, fnd::Data& out);
    static void appendDouble(double value, fnd::Data& out);
    // Milliseconds since 1970-01-01 UTC as a long; a missing date gives 0.
    static void appendTimestamp(std::optional<fnd::Date> date, fnd::Data& out) {
        appendLong(timestamp(date), out);
    }
    // The UTF-8 byte count as a ushort, then the bytes, after the cut of
    // limitStringLength(); a missing string is written as an empty one.
    static void appendString(std::string_view text, fnd::Data& out);
    // The byte count modulo 256, then the bytes.
    static void appendTinyData(const fnd::Data& bytes, fnd::Data& out);
    // The byte count as a ushort, then the bytes (at most 65 535 of them).
    static void appendShortData(const fnd::Data& bytes, fnd::Data& out);

    // Milliseconds from `from` to `to` (truncated toward zero); 0 when
    // either is missing.
    static std::int64_t timeIntervalFrom(std::optional<fnd::Date> from, std::optional<fnd::Date> to);
    // Milliseconds since 1970 (truncated toward zero); 0 for a missing date.
    static std::int64_t timestamp(std::optional<fnd::Date> date);
    // Text as it is written: malformed UTF-8 replaced by U+FFFD, and a text
    // of 256 or more UTF-16 units cut to at most 255 of them at a code-point
    // boundary (a surrogate pair is never split).
    static std::string limitStringLength(std::string_view text);

    static constexpr std::size_t kMaxStringUnits = 255;
};

} // namespace analytics
