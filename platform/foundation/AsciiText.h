#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// ASCII-only case handling for protocol and file-format tokens (property and
// parameter names, schemes, keywords): bytes outside A-Z/a-z are compared and
// copied as they are, whatever the locale. For text a person reads, use the
// Unicode functions of Text.h.
namespace fnd {

// Whether every byte is below 0x80 (eight bytes at a time at run time:
// every string of a property list read or written is looked at).
constexpr bool isAscii(std::string_view s) {
    std::size_t i = 0;
    if (!std::is_constant_evaluated()) {
        std::uint64_t words = 0;
        for (; i + 8 <= s.size(); i += 8) {
            std::uint64_t word;
            std::memcpy(&word, s.data() + i, 8);
            words |= word;
        }
        if (words & 0x8080808080808080u)
            return false;
    }
    unsigned char bits = 0;
    for (; i < s.size(); ++i)
        bits |= static_cast<unsigned char>(s[i]);
    return bits < 0x80;
}

constexpr char toAsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr char toAsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (toAsciiUpper(a[i]) != toAsciiUpper(b[i]))
            return false;
    return true;
}

// The value of a hexadecimal digit (either case), or -1.
constexpr int hexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

inline std::string asciiUppercase(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = toAsciiUpper(c);
    return out;
}

inline std::string asciiLowercase(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = toAsciiLower(c);
    return out;
}

} // namespace fnd
