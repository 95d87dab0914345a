#include "platform/system/PosixError.h"

#include <cstring>
#include <string>

namespace sys {

fnd::Error PosixError::make(int errnoValue, std::string_view what) {
    std::string description(what);
    description += ": ";
    description += std::strerror(errnoValue);
    return fnd::Error(kPOSIXErrorDomain, errnoValue, std::move(description));
}

} // namespace sys
