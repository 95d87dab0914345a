#include "analytics/TallyoAutoIncrement.h"

namespace analytics {

TallyoAutoIncrement& TallyoAutoIncrement::instance() {
    static TallyoAutoIncrement counters;
    return counters;
}

std::int64_t TallyoAutoIncrement::nextCountFor(std::int64_t kind) {
    std::lock_guard lock(mutex_);
    return ++counters_[kind];
}

void TallyoAutoIncrement::resetAll() {
    std::lock_guard lock(mutex_);
    counters_.clear();
}

std::map<std::int64_t, std::int64_t> TallyoAutoIncrement::counters() const {
    std::lock_guard lock(mutex_);
    return counters_;
}

void TallyoAutoIncrement::setCounters(std::map<std::int64_t, std::int64_t> counters) {
    std::lock_guard lock(mutex_);
    counters_ = std::move(counters);
}

} // namespace analytics
