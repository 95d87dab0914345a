#pragma once

#include <functional>
#include <thread>

namespace fnd {

// Starts the threads of the platform layer (queue workers, the run loop's
// helpers, the network engine). What must hold on every such thread is set
// up by hooks that run first on each new thread and last before it ends:
// the crash reporter gives each thread an alternate signal stack this way,
// without the platform knowing about it.
class PlatformThread {
public:
    using Hook = void (*)();
    static constexpr int kMaxHooks = 8;

    // A std::thread running `body` between the hooks (the exit hooks run in
    // reverse order, also when `body` ends by an exception).
    static std::thread start(std::function<void()> body);

    // Adds a pair of hooks (either may be null) for the threads started from
    // now on. Returns false when kMaxHooks pairs are registered already.
    static bool addHooks(Hook onStart, Hook onExit);
};

} // namespace fnd
