#pragma once

#include "platform/foundation/Value.h"

#include <cstdint>
#include <optional>
#include <string>

namespace fnd {

// The user-info key whose string is the error's description.
inline constexpr const char* kLocalizedDescriptionKey = "NSLocalizedDescription";
inline constexpr const char* kUnderlyingErrorKey = "NSUnderlyingError";
// The user-info key of the error's reason, as the logs show it beside the description.
inline constexpr const char* kLocalizedFailureReasonErrorKey = "NSLocalizedFailureReason";
// The user-info key of what a person can do about the error.
inline constexpr const char* kLocalizedRecoverySuggestionErrorKey = "NSLocalizedRecoverySuggestion";
// The user-info key of the error's description for the log alone: a
// developer's words (full paths, a library's own message), never shown to a
// person. An error that has it and no description of its own reads for people
// as its domain says (see errorText()).
inline constexpr const char* kDebugDescriptionErrorKey = "NSDebugDescription";

// A failure: a domain, a code and a user-info dictionary.
struct Error {
    std::string domain;
    int64_t code = 0;
    Dictionary userInfo;

    Error() = default;
    Error(std::string domain, int64_t code, Dictionary userInfo = {});
    Error(std::string domain, int64_t code, std::string description);
    // An error of `domain` that says what `underlying` says, in its words
    // for people and for the log, the error kept under it.
    static Error wrapping(std::string domain, int64_t code, const Error& underlying);

    // The description from the user info, else its description for the log
    // (kDebugDescriptionErrorKey), else "The operation couldn't be
    // completed. (<domain> error <code>.)": the error as the log says it.
    std::string localizedDescription() const;
    bool operator==(const Error&) const = default;

    // The error as a value, so it can travel inside another error's user info
    // (an underlying error): {"domain": ..., "code": ..., "userInfo": {...}}.
    Value asValue() const;
    // The error a value made by asValue() holds; nullopt for any other value.
    static std::optional<Error> fromValue(const Value& value);
    // The error under kUnderlyingErrorKey, when one was put there as a value.
    std::optional<Error> underlyingError() const;
};

} // namespace fnd
