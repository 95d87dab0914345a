#pragma once

#include "platform/foundation/Result.h"
#include "platform/system/RegisterState.h"

#include <sys/types.h>

namespace sys {

// Stops another thread of this process and reads its registers: the thread
// is sent a real-time signal whose handler copies the interrupted registers
// and waits until it is resumed. While it waits, its stack above the
// interrupted frame stays as it was, so it can be walked. Used by the crash
// log writer in place of suspending threads; suspend() and resume() are
// async-signal-safe. One thread is held at a time.
class ThreadSnapshot {
public:
    // Installs the handler on a real-time signal nobody else uses. Once per
    // process, before a crash can happen; suspend() fails until then.
    static fnd::Status install();
    static bool installed();

    // Stops thread `tid` and copies its registers into `state`; false when
    // it did not stop within `timeoutMilliseconds` (it blocks the signal, it
    // is gone, or it is stopped by a debugger). The thread stays stopped
    // until resume(), and resumes by itself after a few seconds.
    static bool suspend(pid_t tid, RegisterState& state, int timeoutMilliseconds);
    static void resume();
};

} // namespace sys
