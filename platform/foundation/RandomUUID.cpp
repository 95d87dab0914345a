#include "platform/foundation/RandomUUID.h"

#include <cstdint>
#include <random>
#include <string>

namespace fnd {

std::string randomUUIDString() {
    // One generator per thread, seeded with 256 bits from the system.
    thread_local std::mt19937_64 generator([] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }());
    std::uint64_t hi = generator();
    std::uint64_t lo = generator();
    hi = (hi & 0xFFFFFFFFFFFF0FFFull) | 0x0000000000004000ull; // version 4
    lo = (lo & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull; // RFC 4122 variant
    // Upper-case hex digits, 8-4-4-4-12, written in place (a sync of a
    // large address book makes a few hundred thousand of them).
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text(36, '-');
    int at = 0;
    auto put = [&](std::uint64_t value, int digits) {
        for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
            text[static_cast<std::size_t>(at++)] = kDigits[(value >> shift) & 0xF];
        ++at; // the dash
    };
    put(hi >> 32, 8);
    put((hi >> 16) & 0xFFFF, 4);
    put(hi & 0xFFFF, 4);
    put(lo >> 48, 4);
    put(lo & 0xFFFFFFFFFFFFull, 12);
    return text;
}

} // namespace fnd
