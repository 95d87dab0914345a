#pragma once

#include <cstdint>
#include <cstring>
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

// A digest of numbers and texts taken eight bytes at a time, several times
// faster than digest64 over many texts: for digests that this program makes
// and compares itself (one kept in a file goes with the file's version).
// Each text is taken after its length, so no two lists of texts mix alike.
class WordDigest {
public:
    WordDigest& add(std::uint64_t n) {
        h_ = (h_ ^ n) * 0x9e3779b97f4a7c15ULL;
        h_ ^= h_ >> 29;
        return *this;
    }
    WordDigest& add(std::string_view bytes) {
        add(bytes.size());
        std::size_t i = 0;
        for (; i + 8 <= bytes.size(); i += 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data() + i, 8);
            add(word);
        }
        if (i < bytes.size()) {
            std::uint64_t word = 0;
            std::memcpy(&word, bytes.data() + i, bytes.size() - i);
            add(word);
        }
        return *this;
    }
    std::uint64_t value() const { return h_; }

private:
    std::uint64_t h_ = 0xcbf29ce484222325ULL;
};

} // namespace contacts
