#include "analytics/TallyoOptions.h"

#include <array>
#include <atomic>

namespace analytics {

namespace {

struct Slots {
    Slots() {
        for (int i = 0; i < TallyoOptions::kSlotCount; ++i)
            values[i].store(TallyoOptions::kInitialValues[i], std::memory_order_relaxed);
    }
    std::array<std::atomic<std::int32_t>, TallyoOptions::kSlotCount> values;
};

std::array<std::atomic<std::int32_t>, TallyoOptions::kSlotCount>& slots() {
    static Slots slots;
    return slots.values;
}

} // namespace

std::int32_t TallyoOptions::value(Slot slot) {
    return slots()[slot].load(std::memory_order_relaxed);
}

void TallyoOptions::setValue(Slot slot, std::int32_t value) {
    slots()[slot].store(value, std::memory_order_relaxed);
}

} // namespace analytics
