#pragma once

#include "platform/foundation/Error.h"

#include <string_view>

namespace sys {

inline constexpr const char* kPOSIXErrorDomain = "NSPOSIXErrorDomain";

// Errors of failed system calls.
class PosixError {
public:
    // An error of kPOSIXErrorDomain whose code is `errnoValue`; the
    // description is `what` followed by the errno text.
    static fnd::Error make(int errnoValue, std::string_view what);
};

} // namespace sys
