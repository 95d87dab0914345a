#pragma once

#include "platform/data/Predicate.h"

#include <string>
#include <string_view>
#include <vector>

namespace data {

// Name of the SQLite collations registered by registerSqlFunctions(): the
// current locale's ICU collator, letter case ignored (accents count), and the
// same with numbers compared by value ("file 2" < "file 10").
inline constexpr const char* kLocalizedCollation = "MORVAINES_LOCALIZED";
inline constexpr const char* kLocalizedStandardCollation = "MORVAINES_LOCALIZED_STANDARD";

// One ordering key of a fetch or an in-memory sort.
struct SortDescriptor {
    enum class Comparison {
        Default,                  // numbers by value, text by code point (compare:)
        CaseInsensitive,          // text case-folded, then by code point (caseInsensitiveCompare:)
        LocalizedCaseInsensitive, // the locale's collator, case ignored (localizedCaseInsensitiveCompare:)
        LocalizedStandard,        // the same with numeric ordering of digit runs (localizedStandardCompare:)
    };

    std::string keyPath;
    bool ascending = true;
    Comparison comparison = Comparison::Default;

    SortDescriptor() = default;
    SortDescriptor(std::string keyPath, bool ascending = true, Comparison comparison = Comparison::Default)
        : keyPath(std::move(keyPath)), ascending(ascending), comparison(comparison) {}
};

// Orders two values as a sort descriptor with `comparison` does, ascending:
// nil first, then numbers (bools, integers, reals, decimals, dates) by value,
// then text, then data — the order SQLite gives the stored values.
int compareValues(const fnd::Value& a, const fnd::Value& b,
                  SortDescriptor::Comparison comparison = SortDescriptor::Comparison::Default);

// Orders two texts under `comparison` (<0, 0, >0).
int compareText(std::string_view a, std::string_view b, SortDescriptor::Comparison comparison);

// <0, 0 or >0 as `a` sorts before, with or after `b` under `descriptors`
// (descending keys reversed: nil last). Equal on every key gives 0; callers
// add their own final tie-break (the store's primary key) for a stable order.
int compare(const KeyPathResolver& a, const KeyPathResolver& b,
            const std::vector<SortDescriptor>& descriptors);

// The ORDER BY terms (without "ORDER BY") for `descriptors`, e.g.
// "t0.ZSECTION ASC, t0.ZNAME COLLATE MORVAINES_LOCALIZED ASC". Key paths go
// through `mapper` (an unknown key gives the mapper's error). An empty list
// gives an empty string.
fnd::Result<std::string> compileOrderBy(const std::vector<SortDescriptor>& descriptors, SqlMapper& mapper);

// Splits "event.contact.source" into its keys; empty for an empty or
// malformed path (empty key, character outside [A-Za-z0-9_]).
std::vector<std::string> splitKeyPath(std::string_view keyPath);

} // namespace data
