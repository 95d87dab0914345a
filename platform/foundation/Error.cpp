/*
 * Builds errors from a domain, a code and a user-info dictionary, and turns them into dictionary
 * values and back, so that one error can sit inside another's user info under kUnderlyingErrorKey.
 * wrapping() stores the inner error that way, and underlyingError() reads it back through
 * fromValue(). The file also holds resultAccessFailure, which prints an error and ends the
 * process.
 */
#include "platform/foundation/Error.h"

namespace fnd {

Error::Error(std::string domain, int64_t code, Dictionary userInfo)
    : domain(std::move(domain)), code(code), userInfo(std::move(userInfo)) {}

Error::Error(std::string domain, int64_t code, std::string description) : domain(std::move(domain)), code(code) {
    userInfo.set(kLocalizedDescriptionKey, Value(std::move(description)));
}

Error Error::wrapping(std::string domain, int64_t code, const Error& underlying) {
    Dictionary info;
    // The wrapper gets no description of its own, so errorText() passes over it to its domain's
    // text or to this inner error.
    info.set(kDebugDescriptionErrorKey, Value(underlying.localizedDescription()));
    info.set(kUnderlyingErrorKey, underlying.asValue());
    return Error(std::move(domain), code, std::move(info));
}

std::string Error::localizedDescription() const {
    for (const char* key : {kLocalizedDescriptionKey, kDebugDescriptionErrorKey})
        if (const Value* v = userInfo.find(key); v && v->isString())
            return v->asString();
    // For example, domain "X" with code 5 gives "The operation couldn't be completed. (X error
    // 5.)".
    return "The operation couldn't be completed. (" + domain + " error " + std::to_string(code) + ".)";
}

Value Error::asValue() const {
    return Dictionary{{"domain", domain}, {"code", code}, {"userInfo", userInfo}};
}

std::optional<Error> Error::fromValue(const Value& value) {
    // Only a dictionary with a string domain and a numeric code counts as an error.
    if (!value.isDictionary() || !value["domain"].isString() || !value["code"].isNumber())
        return std::nullopt;
    return Error(value["domain"].asString(), value["code"].asInteger(), value["userInfo"].asDictionary());
}

std::optional<Error> Error::underlyingError() const { return fromValue(userInfo.get(kUnderlyingErrorKey)); }

} // namespace fnd

#include "platform/foundation/Result.h"

#include <cstdio>
#include <cstdlib>

namespace fnd {

void resultAccessFailure(const Error& error) {
    std::fprintf(stderr, "fatal: a result was used the wrong way round: %s (%s %lld)\n",
                 error.localizedDescription().c_str(), error.domain.c_str(), static_cast<long long>(error.code));
    // This never returns.
    std::abort();
}

} // namespace fnd
