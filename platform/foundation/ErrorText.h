#pragma once

// What a person reads for an error. An error's domain and code are for the
// log (Error::localizedDescription() falls back to them); an alert, a
// message or any other text a person reads says in words what failed, in
// the user's language: errorText() is the one way an error becomes that
// text.

#include "platform/foundation/Error.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace fnd {

// The error's description when it has one (the code that made the error
// wrote it for people; never its description for the log,
// kDebugDescriptionErrorKey); else what the error's domain says of it (see
// setErrorDomainText); else the text of its underlying error; else "The
// operation could not be completed." in the user's language. Never the
// domain or the code.
std::string errorText(const Error& error);
// For no error at all, the plain text above.
std::string errorText(const std::optional<Error>& error);

// `what` (the sentence that says what failed), then after `separator` the
// error's text when it says more than the plain text above.
std::string errorText(std::string_view what, const std::optional<Error>& error,
                      std::string_view separator = "\n");

// How the errors of a domain read for people: a text for the error (in the
// user's language), or nothing to leave it to the plain text. A library
// sets it for its own domain before it makes an error of it.
using ErrorDomainText = std::function<std::optional<std::string>(const Error&)>;
void setErrorDomainText(const std::string& domain, ErrorDomainText text);

} // namespace fnd
