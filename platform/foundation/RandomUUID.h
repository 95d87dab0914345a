#pragma once

#include <string>

namespace fnd {

// A new random (version 4) UUID as 36 upper-case characters,
// "8-4-4-4-12" hexadecimal digits: what identifiers of stored records are
// made of. Safe to call from any thread.
std::string randomUUIDString();

} // namespace fnd
