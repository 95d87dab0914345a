#pragma once

#include "platform/foundation/Result.h"

#include <string>
#include <string_view>

namespace sec {

inline constexpr const char* kPasswordHashErrorDomain = "MorvainesPasswordHashErrorDomain";

// Salted slow hashes of short secrets such as a passcode, so that the secret
// itself is never stored. A record is one line of text that names its method
// and cost, so that a record made with another cost still verifies:
//
//   pbkdf2-sha256$<iterations>$<salt, 32 hex digits>$<hash, 64 hex digits>
//
// PBKDF2 with HMAC-SHA-256 over OpenSSL, a fresh random salt of 16 bytes for
// every record, and the comparison made in constant time.
class PasswordHash {
public:
    enum ErrorCode {
        // The system's random source failed.
        kRandomFailed = 1,
        // The derivation failed inside OpenSSL.
        kDerivationFailed = 2,
        // The text is not a record this class makes.
        kMalformedRecord = 3,
    };

    // About 80 ms of one core here: slow enough to make guessing expensive,
    // quick enough for the passcode screen.
    static constexpr int kDefaultIterations = 200'000;
    // Records with more are refused (a damaged record must not hang the caller).
    static constexpr int kMaxIterations = 10'000'000;

    // A new record of `secret` with a new salt.
    static fnd::Result<std::string> make(std::string_view secret, int iterations = kDefaultIterations);
    // Whether `secret` is the one `record` was made from.
    static fnd::Result<bool> verify(std::string_view secret, std::string_view record);
    // Whether `text` has the form of a record (it is not verified).
    static bool isRecord(std::string_view text);
};

} // namespace sec
