#pragma once

#include "platform/foundation/Value.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace data {

// One shared block for each short string seen lately, so the many copies of
// a name, an initial or an event kind that a large update sets on its
// objects share one: a table of recent strings indexed by their hash, a
// newer string taking the place of an older one of the same index. Not
// thread-safe.
class RecentStrings {
public:
    // Strings longer than this (identifiers, notes) are seldom repeated.
    static constexpr std::size_t kMaxLength = 24;

    RecentStrings() = default;
    // New blocks come from `arena` (which outlives the table) instead of
    // the heap.
    explicit RecentStrings(fnd::ValueArena& arena) : arena_(&arena) {}
    RecentStrings(const RecentStrings&) = delete;
    RecentStrings& operator=(const RecentStrings&) = delete;

    // Makes a short string value share the block of an equal recent one.
    void share(fnd::Value& value);
    // A string value of `text`: for a short one, the block of an equal
    // recent string when there is one (nothing allocated), else a new block
    // that later equal strings share.
    fnd::Value make(std::string_view text);

    // The calling thread's table.
    static RecentStrings& ofThisThread();

private:
    static constexpr std::size_t kSlots = 1024;
    std::array<fnd::Value, kSlots> slots_;
    fnd::ValueArena* arena_ = nullptr;
};

} // namespace data
