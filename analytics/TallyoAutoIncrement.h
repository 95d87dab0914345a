#pragma once

#include <cstdint>
#include <map>
#include <mutex>

namespace analytics {

// Process-wide counters that number the agent's records by kind; safe from
// any thread.
class TallyoAutoIncrement {
public:
    enum Kind : std::int64_t { Errors = 1, Events = 2 };

    static TallyoAutoIncrement& instance();

    // The number after the last one given for `kind` (1 for the first), kept.
    std::int64_t nextCountFor(std::int64_t kind);
    // Forgets every kind, so each starts at 1 again.
    void resetAll();
    std::map<std::int64_t, std::int64_t> counters() const;
    void setCounters(std::map<std::int64_t, std::int64_t> counters);

private:
    mutable std::mutex mutex_;
    std::map<std::int64_t, std::int64_t> counters_;
};

} // namespace analytics
