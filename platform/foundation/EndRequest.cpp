#include "platform/foundation/EndRequest.h"

#include "platform/foundation/RunLoop.h"

#include <atomic>
#include <utility>

namespace fnd {

namespace {

using Clock = std::chrono::steady_clock;

// The deadline's ticks since the clock's epoch; kNone while no request was made.
constexpr Clock::rep kNone = Clock::duration::max().count();
std::atomic<Clock::rep> deadlineTicks{kNone};
std::atomic<bool> hurried{false};

// Main thread only.
std::function<void()> mainThreadLook;
Clock::time_point lastLook;
constexpr auto kLookInterval = std::chrono::milliseconds(50);

} // namespace

bool EndRequest::request() {
    const Clock::rep deadline = (Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                    std::chrono::duration<double>(kGraceSeconds)))
                                    .time_since_epoch()
                                    .count();
    Clock::rep none = kNone;
    return deadlineTicks.compare_exchange_strong(none, deadline);
}

void EndRequest::hurry() {
    request();
    hurried.store(true);
}

bool EndRequest::isRequested() {
    return deadlineTicks.load() != kNone;
}

bool EndRequest::isHurried() {
    return hurried.load();
}

Clock::time_point EndRequest::deadline() {
    const Clock::rep ticks = deadlineTicks.load();
    return ticks == kNone ? Clock::time_point::max() : Clock::time_point(Clock::duration(ticks));
}

bool EndRequest::graceIsOver() {
    return isHurried() || (isRequested() && Clock::now() >= deadline());
}

bool EndRequest::lookForRequest() {
    if (isRequested())
        return true;
    if (mainThreadLook && RunLoop::isMainThread()) {
        const auto now = Clock::now();
        if (now - lastLook >= kLookInterval) {
            lastLook = now;
            mainThreadLook();
        }
    }
    return isRequested();
}

bool EndRequest::workMustStop() {
    lookForRequest();
    return graceIsOver();
}

void EndRequest::setMainThreadLook(std::function<void()> look) {
    mainThreadLook = std::move(look);
    lastLook = {};
}

void EndRequest::resetForTesting() {
    deadlineTicks.store(kNone);
    hurried.store(false);
    setMainThreadLook({});
}

} // namespace fnd
