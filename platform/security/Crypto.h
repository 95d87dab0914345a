#pragma once

// Digests, key derivation and random bytes from OpenSSL's libcrypto. The
// library is loaded the first time one of these is asked for: most runs
// never ask, and loading it with the program cost every start its tens of
// thousands of relocations.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace sec {

enum class DigestKind { MD5, SHA256 };

// The digest of `bytes` in lower-case hexadecimal; empty when it cannot be
// made (the library cannot be loaded).
std::string hexDigest(DigestKind kind, std::string_view bytes);
// PBKDF2 with HMAC-SHA256 of `secret` and `salt` into `out`; false when it fails.
bool pbkdf2HmacSha256(std::string_view secret, std::span<const std::uint8_t> salt, int iterations,
                      std::span<std::uint8_t> out);
// Fills `out` with cryptographically strong random bytes; false when it cannot.
bool randomBytes(std::span<std::uint8_t> out);
// Whether `a` and `b` hold the same bytes, compared in a time that does not
// depend on where they differ; false when they cannot be compared.
bool equalInConstantTime(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

} // namespace sec
