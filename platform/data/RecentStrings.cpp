#include "platform/data/RecentStrings.h"

#include <cstdint>
#include <cstring>

namespace data {

namespace {

static_assert(RecentStrings::kMaxLength <= 24, "the hash reads at most three words");

// A few multiplications over the string's words: what a table of short
// strings needs, at a fraction of a general string hash's cost.
std::size_t slotOf(std::string_view text, std::size_t slots) {
    std::uint64_t h = text.size() * 0x9e3779b97f4a7c15ull;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        h = (h ^ word) * 0xff51afd7ed558ccdull;
        h ^= h >> 29;
    }
    if (i < text.size()) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + i, text.size() - i);
        h = (h ^ word) * 0xc4ceb9fe1a85ec53ull;
        h ^= h >> 29;
    }
    return static_cast<std::size_t>((h * 0x9e3779b97f4a7c15ull) >> 32) & (slots - 1);
}

} // namespace

void RecentStrings::share(fnd::Value& value) {
    if (!value.isString() || value.stringView().size() > kMaxLength)
        return;
    const std::string_view text = value.stringView();
    fnd::Value& slot = slots_[slotOf(text, kSlots)];
    if (slot.isString() && slot.stringView() == text) {
        if (slot.stringView().data() != text.data()) // not that block already
            value = slot;
    } else {
        slot = value;
    }
}

fnd::Value RecentStrings::make(std::string_view text) {
    if (text.size() > kMaxLength)
        return arena_ ? arena_->string(text) : fnd::Value(text);
    fnd::Value& slot = slots_[slotOf(text, kSlots)];
    if (slot.isString() && slot.stringView() == text)
        return slot;
    if (arena_) {
        slot = arena_->string(text);
        return slot;
    }
    // Most texts of a large fetch are new: the block is made counting the
    // table's reference and the returned one at once.
    return fnd::Value::stringSharedWith(text, slot);
}

RecentStrings& RecentStrings::ofThisThread() {
    thread_local RecentStrings recent;
    return recent;
}

} // namespace data
