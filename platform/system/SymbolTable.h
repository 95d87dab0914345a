#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sys {

// The function symbols of one loaded image, sorted by address, for finding
// the nearest symbol at or below an instruction address. Built when the
// image is added (where allocating is allowed); read from signal handlers.
// Names are not copied: each entry keeps its offset into one of the image's
// string tables.
class SymbolTable {
public:
    // Where a name lives.
    enum class Strings : std::uint8_t { Dynamic, File };

    struct Entry {
        std::uint64_t address;    // run-time address
        std::uint32_t nameOffset; // in the string table of `strings`
        Strings strings;
        std::uint8_t rank; // lower wins among equal addresses
    };

    // Ranks: exported symbols of the dynamic table first, then exported and
    // then local symbols of the file's full table.
    static constexpr std::uint8_t kRankDynamicGlobal = 0;
    static constexpr std::uint8_t kRankFileGlobal = 1;
    static constexpr std::uint8_t kRankLocal = 2;

    void add(const Entry& entry) { entries_.push_back(entry); }
    // Room for `count` entries in all (an upper bound of what will be added).
    void reserve(std::size_t count) { entries_.reserve(count); }
    // Sorts once every entry is added.
    void finish();

    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    // The entry with the highest address at or below `address` (the
    // lowest-ranked one among equal addresses, the first added among equal
    // ranks); null when none precedes it.
    const Entry* nearest(std::uint64_t address) const;

private:
    std::vector<Entry> entries_;
};

} // namespace sys
