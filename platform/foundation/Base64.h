#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fnd {

// Base64 (RFC 4648, with "=" padding, no line breaks).
std::string encodeBase64(const std::uint8_t* bytes, std::size_t size);
inline std::string encodeBase64(const std::vector<std::uint8_t>& bytes) {
    return encodeBase64(bytes.data(), bytes.size());
}

} // namespace fnd
