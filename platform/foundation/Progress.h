#pragma once

// How far long work has come, for a front end to show (the program prints it
// on stderr). Work reports its phase (a short English phrase for the
// terminal) and a count; nothing is shown unless a handler is set. Reporting
// is cheap, but call it every few hundred items, not for each.

#include <cstddef>
#include <functional>
#include <string_view>

namespace fnd {

// `total` 0: the count of the whole is not known.
using ProgressHandler = std::function<void(std::string_view phase, std::size_t done, std::size_t total)>;

// Replaces the handler (empty: none). It is called on the reporting thread.
void setProgressHandler(ProgressHandler handler);
void reportProgress(std::string_view phase, std::size_t done, std::size_t total);

} // namespace fnd
