#include "platform/foundation/ProcessEnd.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FND_LEAK_CHECK 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define FND_LEAK_CHECK 1
#endif
#ifdef FND_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace fnd {

void endProcess(int status) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
#ifdef FND_LEAK_CHECK
    // What the exit handlers would have checked: the objects still in use
    // are reachable, so only memory that was lost is reported.
    __lsan_do_leak_check();
#endif
    std::_Exit(status);
}

} // namespace fnd
