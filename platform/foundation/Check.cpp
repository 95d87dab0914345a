#include "platform/foundation/Check.h"

#include <cstdio>
#include <cstdlib>

namespace fnd {

void checkFailed(const char* condition, std::string_view message, const char* function) {
    // Straight to stderr, as the thread checks do: the log may be what the
    // faulty caller broke.
    std::fprintf(stderr, "check failed: %.*s\n  (%s) in %s\n", static_cast<int>(message.size()),
                 message.data(), condition, function);
    std::fflush(stderr);
    std::abort();
}

} // namespace fnd
