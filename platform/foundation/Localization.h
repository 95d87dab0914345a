#pragma once

#include "platform/foundation/Result.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/Value.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Localised texts: tables of "key" = "value" pairs in the bundle's
// resources/<language>.lproj/<Table>.strings files, looked up for the
// environment's preferred languages.
namespace fnd {

inline constexpr const char* kDefaultStringsTable = "Localizable";
inline constexpr const char* kLocalizationErrorDomain = "MorvainesLocalizationErrorDomain";

struct StringsTableHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
// Key -> value, searchable by string_view.
using StringsTable = std::unordered_map<std::string, std::string, StringsTableHash, std::equal_to<>>;

// The text for `key` in `table`: the value from the first preferred language
// (then English, the development language) whose table has a non-empty entry
// for the key; else `englishDefault`; else, when that is empty too, the key
// itself. Tables are read once and cached; safe from any thread. A
// translated entry whose placeholders read other arguments than the English
// table's entry for the key (formatArgumentKinds) is left out when its table
// is read (and logged), so the English text stands in for it.
std::string localizedString(std::string_view key, std::string_view englishDefault = {},
                            std::string_view table = kDefaultStringsTable);

// The same lookup in another bundle folder (a library's own resources).
std::string localizedStringInBundle(const std::filesystem::path& bundle, std::string_view key,
                                    std::string_view englishDefault = {},
                                    std::string_view table = kDefaultStringsTable);

// Formats the localised format with `args` (formatString). A translated
// format that does not fit the arguments (a wrong conversion, one too many)
// is logged and the English default is formatted instead, so a faulty table
// cannot break a text.
std::string formatLocalized(std::string_view key, std::string_view englishDefault, std::string_view table,
                            const fnd::Array& args);
// The same text, with the problem when the English default does not fit the
// arguments either.
FormattedString formatLocalizedChecked(std::string_view key, std::string_view englishDefault,
                                       std::string_view table, const fnd::Array& args);

// The plural category of `count` in `language` ("cs", "en_GB") by the
// Unicode (CLDR) rules: "one", "two", "few", "many" or "other"; "other" for
// a language the rules don't know.
std::string pluralCategory(std::string_view language, std::int64_t count);

// A text that depends on a count: the entry of `key` + "_" + the count's
// plural category in the language of the first table that has an entry for
// it (Czech has "one", "few" and "other", English "one" and "other"), else
// that table's entry for `key` + "_other"; without either, `englishOne` for
// 1 and `englishOther` for any other count. Formatted with `args` as
// formatLocalized() formats.
std::string formatLocalizedCount(std::string_view key, std::int64_t count, std::string_view englishOne,
                                 std::string_view englishOther, std::string_view table,
                                 const fnd::Array& args);

// Parses the bytes of a .strings file: "key" = "value"; entries, unquoted
// keys and values of [A-Za-z0-9_$+/:.-], a lone "key"; meaning key = key,
// /* */ and // comments, escapes \" \\ \n \t \r \' \a \b \f \v, octal \ooo,
// \UXXXX and \uXXXX (surrogate pairs joined). UTF-8 (a byte-order mark is
// skipped) or UTF-16 with a byte-order mark. Later entries replace earlier
// ones. Malformed text (also invalid UTF-8) fails with an error naming the
// line.
Result<StringsTable> parseStringsTable(std::string_view bytes);

// The bundle folder: the environment's localizationBundle when set, else the
// main bundle's (Bundle::main(): $MORVAINES_BUNDLE, else the build's staged
// bundle).
std::filesystem::path localizationBundlePath();

// The .lproj folder names tried for the current preferred languages, in
// order: each language as given, with "-"/"_" swapped, without its region,
// and finally "en".
std::vector<std::string> localizationSearchOrder();

// Drops every cached table (the files are read again on the next lookup).
void clearLocalizationCache();

} // namespace fnd
