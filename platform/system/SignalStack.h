#pragma once

#include "platform/foundation/Result.h"

#include <cstddef>

namespace sys {

// Alternate signal stacks. A signal handler registered with SA_ONSTACK runs
// on the stack of the thread it interrupts unless that thread has an
// alternate stack, so a handler that must survive a stack overflow needs one
// on every thread. Each stack has an unmapped guard page below it: a handler
// that overruns its stack faults instead of writing over other memory.
class SignalStack {
public:
    static constexpr std::size_t kSize = 65536;

    // Gives the calling thread an alternate stack of kSize bytes unless it
    // already has one. The error is a POSIX error (code errno).
    static fnd::Status installOnCurrentThread();
    // Takes away and frees the stack installOnCurrentThread() gave this thread.
    static void removeFromCurrentThread();
    // From now on, every thread the platform layer starts has its own stack
    // for its whole life (fnd::PlatformThread hooks). Once per process.
    static void installOnPlatformThreads();
    // Whether the calling thread has an alternate stack now.
    static bool currentThreadHasStack();
};

} // namespace sys
