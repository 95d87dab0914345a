#pragma once

// The system's own words (bar buttons, the switch, the search bar, the
// photo picker) in the user's language: the bundle's table "System", where
// each entry's key is its English text.

#include "platform/foundation/Value.h"

#include <string>
#include <string_view>
#include <vector>

namespace ui {

inline constexpr const char* kSystemStringsTable = "System";

std::string systemText(std::string_view english);
// The English format's text in the user's language, formatted with `args`.
std::string systemFormat(std::string_view english, const fnd::Array& args);

} // namespace ui
