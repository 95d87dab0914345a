#pragma once

// Checked rules of use. A call that breaks what a function asks of its
// caller (an index past the end, an operation in a state that doesn't allow
// it, an object of the wrong class) is a fault of the calling code, not a
// condition the caller could handle: it ends the process at once, in every
// build, with the rule's message and the function's name on stderr:
//
//     FND_CHECK(index < size(), "KLGraphObjectArray: index beyond the end");
//
// The message is evaluated only when the check fails, so it may be built
// by concatenation. What outside input can cause (bad files or data, the
// network) is never checked this way: it is a result the caller handles.

#include <string_view>

namespace fnd {

// Writes "check failed: <message>" with the condition and the function to
// stderr and aborts.
[[noreturn]] void checkFailed(const char* condition, std::string_view message, const char* function);

} // namespace fnd

#define FND_CHECK(condition, message)                                                                        \
    do {                                                                                                     \
        if (!(condition)) [[unlikely]]                                                                       \
            ::fnd::checkFailed(#condition, (message), __PRETTY_FUNCTION__);                                  \
    } while (false)
