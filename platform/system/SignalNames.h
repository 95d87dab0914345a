#pragma once

#include <cstddef>

namespace sys {

// The names of this system's signals and signal codes, taken from the
// <signal.h> macros ("SIGSEGV", "SEGV_MAPERR"), for crash reports. A number
// without a name is written as "#" and the number ("#-6"). Async-signal-safe.
class SignalNames {
public:
    static constexpr std::size_t kBufferSize = 16;

    // The signal's name, or null when it has none.
    static const char* name(int signal);
    // The name of `code` for `signal`, or null when it has none.
    static const char* codeName(int signal, int code);
    // The name, or the "#%d" form written into `buffer`.
    static const char* nameOrNumber(int signal, char (&buffer)[kBufferSize]);
    static const char* codeNameOrNumber(int signal, int code, char (&buffer)[kBufferSize]);
    // "#" and the decimal number.
    static const char* number(int value, char (&buffer)[kBufferSize]);
};

} // namespace sys
