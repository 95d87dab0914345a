#include "platform/foundation/PlatformThread.h"

#include <array>
#include <atomic>
#include <mutex>

namespace fnd {

namespace {

struct HookPair {
    PlatformThread::Hook onStart = nullptr;
    PlatformThread::Hook onExit = nullptr;
};

std::array<HookPair, PlatformThread::kMaxHooks> gHooks;
std::atomic<int> gHookCount{0};
std::mutex gHookMutex;

// Runs the start hooks registered when the thread began, and their exit
// hooks when it ends.
class HookScope {
public:
    HookScope() : count_(gHookCount.load(std::memory_order_acquire)) {
        for (int i = 0; i < count_; ++i) {
            if (gHooks[i].onStart)
                gHooks[i].onStart();
        }
    }
    ~HookScope() {
        for (int i = count_ - 1; i >= 0; --i) {
            if (gHooks[i].onExit)
                gHooks[i].onExit();
        }
    }
    HookScope(const HookScope&) = delete;
    HookScope& operator=(const HookScope&) = delete;

private:
    int count_;
};

} // namespace

std::thread PlatformThread::start(std::function<void()> body) {
    return std::thread([body = std::move(body)] {
        HookScope hooks;
        body();
    });
}

bool PlatformThread::addHooks(Hook onStart, Hook onExit) {
    std::lock_guard lock(gHookMutex);
    const int count = gHookCount.load(std::memory_order_relaxed);
    if (count == kMaxHooks)
        return false;
    gHooks[count] = {onStart, onExit};
    gHookCount.store(count + 1, std::memory_order_release);
    return true;
}

} // namespace fnd
