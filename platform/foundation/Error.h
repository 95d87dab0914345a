#pragma once

#include "platform/foundation/Value.h"

#include <cstdint>
#include <string>

namespace fnd {

// The user-info key whose string is the error's description.
inline constexpr const char* kLocalizedDescriptionKey = "NSLocalizedDescription";
inline constexpr const char* kUnderlyingErrorKey = "NSUnderlyingError";

// A failure: a domain, a code and a user-info dictionary.
struct Error {
    std::string domain;
    int64_t code = 0;
    Dictionary userInfo;

    Error() = default;
    Error(std::string domain, int64_t code, Dictionary userInfo = {});
    Error(std::string domain, int64_t code, std::string description);

    // The description from the user info, else "The operation couldn't be
    // completed. (<domain> error <code>.)".
    std::string localizedDescription() const;
    bool operator==(const Error&) const = default;
};

// Stores `error` through an out-parameter when the caller asked for one.
inline void setError(Error* out, Error error) {
    if (out)
        *out = std::move(error);
}

} // namespace fnd
