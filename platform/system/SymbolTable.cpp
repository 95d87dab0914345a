#include "platform/system/SymbolTable.h"

#include <algorithm>

namespace sys {

void SymbolTable::finish() {
    std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
        return a.address != b.address ? a.address < b.address : a.rank < b.rank;
    });
    // One entry per address: the best-ranked one.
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
