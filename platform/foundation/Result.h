#pragma once

#include "platform/foundation/Error.h"

#include <cstddef>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace fnd {

[[noreturn]] void resultAccessFailure(const Error& error);

// A value or the error that kept it from being made. Functions that can fail
// return one; callers test it, then take the value or the error:
//
//     fnd::Result<Row> row = store.readRow(id);
//     if (!row)
//         return row.error();
//     use(*row);
//
// Taking the value of a failed result (or the error of a good one) is a
// programming error and ends the process with the error's description.
template <typename T>
class [[nodiscard]] Result {
    static_assert(!std::is_same_v<std::remove_cvref_t<T>, Error>, "a Result never holds an Error as its value");

public:
    using ValueType = T;

    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}
    template <typename U>
        requires(std::is_constructible_v<T, U &&> && !std::is_same_v<std::remove_cvref_t<U>, Result> &&
                 !std::is_same_v<std::remove_cvref_t<U>, Error> && !std::is_same_v<std::remove_cvref_t<U>, T>)
    Result(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { check(); return std::get<0>(state_); }
    const T& value() const& { check(); return std::get<0>(state_); }
    // By value from a temporary, so `for (auto& x : *fetch())` and
    // `auto&& v = make().value()` never refer into a result that is gone.
    T value() && {
        check();
        return std::get<0>(std::move(state_));
    }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    // The value, or `fallback` when this failed.
    T valueOr(T fallback) const& { return ok() ? std::get<0>(state_) : std::move(fallback); }
    T valueOr(T fallback) && { return ok() ? std::get<0>(std::move(state_)) : std::move(fallback); }

    const Error& error() const& { checkFailed(); return std::get<1>(state_); }
    Error error() && {
        checkFailed();
        return std::get<1>(std::move(state_));
    }

private:
    void check() const {
        if (!ok())
            resultAccessFailure(std::get<1>(state_));
    }
    void checkFailed() const {
        if (ok())
            resultAccessFailure(Error("fnd.Result", 0, std::string("error() taken from a good result")));
    }

    std::variant<T, Error> state_;
};

// Success with nothing to hand back, or an error.
template <>
class [[nodiscard]] Result<void> {
public:
    using ValueType = void;

    Result() = default;
    Result(Error error) : error_(std::move(error)) {}

    static Result success() { return {}; }

    bool ok() const { return !error_; }
    explicit operator bool() const { return ok(); }
    void value() const {
        if (error_)
            resultAccessFailure(*error_);
    }

    const Error& error() const& {
        if (!error_)
            resultAccessFailure(Error("fnd.Result", 0, std::string("error() taken from a good result")));
        return *error_;
    }
    Error error() && {
        if (!error_)
            resultAccessFailure(Error("fnd.Result", 0, std::string("error() taken from a good result")));
        return std::move(*error_);
    }

private:
    std::optional<Error> error_;
};

using Status = Result<void>;

// Drops a result on purpose, with `why` saying why ignoring it is right (the
// failure is logged where it happens, nothing could retry, it only asks for
// something sooner ...). Every result the code drops goes through here, so
// that each drop reads with its reason and a search finds them all:
//
//     fnd::ignoreResult(defaults.synchronize(), fnd::UserDefaults::kWrittenLaterAnyway);
template <typename T, std::size_t N>
constexpr void ignoreResult(T&& /*result*/, [[maybe_unused]] const char (&why)[N]) noexcept {
    static_assert(N > 1, "say why ignoring the result is right");
}

} // namespace fnd

// Evaluates `expr` (a Result); on failure returns its error from the
// enclosing function, otherwise yields its value (nothing for Result<void>).
#define FND_TRY(expr)                                                          \
    ({                                                                         \
        auto&& fndTryResult_ = (expr);                                         \
        if (!fndTryResult_)                                                    \
            return std::move(fndTryResult_).error();                           \
        std::move(fndTryResult_).value();                                      \
    })
