#pragma once

#include <string>
#include <string_view>

// Numbers and sizes as a locale writes them for people, over ICU's number
// formatters: its decimal mark and digit grouping ("1,234.5" in English,
// "1 234,5" in Czech) and its names of the units of data. Every number the
// screens show goes through here, never through printf. An empty locale
// means the environment's.
namespace fnd {

// `value` rounded to exactly `fractionDigits` decimals (0 to 15), grouped
// as the locale groups digits.
std::string localizedNumber(double value, int fractionDigits = 0, std::string_view locale = {});

// `megabytes` with exactly `fractionDigits` decimals and the locale's short
// name of the unit: "8.1 MB", "8,1 MB" in Czech. Here and in
// localizedByteCount the amount and its unit are joined by a no-break space,
// so that a line never ends between them.
std::string localizedMegabytes(double megabytes, int fractionDigits, std::string_view locale = {});

// A size in bytes in the largest binary unit it reaches (a kilobyte is 1024
// bytes): whole bytes named in full below a kilobyte ("512 bytes", "512
// bajtů"), whole kilobytes below a megabyte ("12 kB"), megabytes with one
// decimal from there on ("1.2 MB", "1,2 MB"). A negative size counts as 0.
std::string localizedByteCount(double bytes, std::string_view locale = {});

} // namespace fnd
