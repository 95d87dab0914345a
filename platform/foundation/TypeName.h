#pragma once

#include <string>
#include <typeinfo>

namespace fnd {

// The readable name of a type ("std::runtime_error" rather than the
// compiler's mangled form); the mangled name when it cannot be demangled.
// Log lines name the dynamic type of a caught exception with it:
// demangledTypeName(typeid(e)).
std::string demangledTypeName(const std::type_info& type);

} // namespace fnd
