#pragma once

#include <cstdint>
#include <string_view>

namespace contacts {

// A 64-bit digest of bytes (FNV-1a), to tell whether a file or a card is the
// one read before. Not for security: the files are the user's own.
inline std::uint64_t digest64(std::string_view bytes, std::uint64_t seed = 0xcbf29ce484222325ULL) {
    std::uint64_t h = seed;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 0x100000001b3ULL;
    }
    return h;
}

} // namespace contacts
