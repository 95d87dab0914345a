#include "platform/foundation/ThreadChecks.h"

#include "platform/foundation/RunLoop.h"

#include <cstdio>
#include <cstdlib>

namespace fnd {

void dcheckOnMainThread(const char* function) {
    if (RunLoop::isMainThread())
        return;
    // Straight to stderr: the log may itself be what the wrong thread broke.
    std::fprintf(stderr, "thread check failed: %s called off the main thread\n", function);
    std::fflush(stderr);
    std::abort();
}

} // namespace fnd
