#include "platform/system/SymbolTable.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace sys {

namespace {

// Ranks take the two lowest bits of the sort key, the address the rest.
constexpr unsigned kRankBits = 2;
static_assert(SymbolTable::kRankLocal < (1u << kRankBits));

std::uint64_t sortKey(const SymbolTable::Entry& entry) {
    return entry.address << kRankBits | entry.rank;
}

// Sorts `entries` by address and then rank, keeping the order in which they
// were added among equal ones (as std::stable_sort would): a least-significant
// digit first radix sort over the key of address and rank, each pass of
// which is stable. An image's symbols number in the tens of thousands and
// their addresses share their high bytes, so only the bytes in which some
// keys differ are counted and passed over (three or four of the eight).
void radixSort(std::vector<SymbolTable::Entry>& entries) {
    if (entries.size() < 2)
        return;
    const std::uint64_t first = sortKey(entries.front());
    std::uint64_t varying = 0;
    for (const SymbolTable::Entry& entry : entries)
        varying |= sortKey(entry) ^ first;
    unsigned digits[8];
    unsigned digitCount = 0;
    for (unsigned d = 0; d < 8; ++d) {
        if ((varying >> (8 * d)) & 0xff)
            digits[digitCount++] = d;
    }
    if (digitCount == 0)
        return; // every key is the same: already in the order added
    std::array<std::array<std::size_t, 256>, 8> counts{};
    for (const SymbolTable::Entry& entry : entries) {
        const std::uint64_t key = sortKey(entry);
        for (unsigned i = 0; i < digitCount; ++i)
            ++counts[i][(key >> (8 * digits[i])) & 0xff];
    }
    std::vector<SymbolTable::Entry> spare(entries.size());
    for (unsigned i = 0; i < digitCount; ++i) {
        std::size_t start = 0;
        for (std::size_t& c : counts[i]) {
            const std::size_t n = c;
            c = start;
            start += n;
        }
        const unsigned shift = 8 * digits[i];
        for (const SymbolTable::Entry& entry : entries)
            spare[counts[i][(sortKey(entry) >> shift) & 0xff]++] = entry;
        entries.swap(spare);
    }
}

} // namespace

void SymbolTable::finish() {
    // The key holds an address below 2^62 (every user-space address is) and
    // a rank below 4; anything else is sorted the general way.
    const bool keyed = std::all_of(entries_.begin(), entries_.end(), [](const Entry& e) {
        return (e.address >> (64 - kRankBits)) == 0 && e.rank < (1u << kRankBits);
    });
    if (keyed) {
        radixSort(entries_);
    } else {
        std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
            return a.address != b.address ? a.address < b.address : a.rank < b.rank;
        });
    }
    // One entry per address: the best-ranked one, the first added among equals.
    entries_.erase(std::unique(entries_.begin(), entries_.end(),
                               [](const Entry& a, const Entry& b) { return a.address == b.address; }),
                   entries_.end());
    entries_.shrink_to_fit();
}

const SymbolTable::Entry* SymbolTable::nearest(std::uint64_t address) const {
    // Plain binary search: no allocation, no locks (signal handlers call it).
    std::size_t low = 0, high = entries_.size();
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        if (entries_[mid].address <= address)
            low = mid + 1;
        else
            high = mid;
    }
    return low == 0 ? nullptr : &entries_[low - 1];
}

} // namespace sys
