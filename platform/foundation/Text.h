#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Unicode text helpers over UTF-8 strings: normalisation, case mapping,
// case- and diacritic-insensitive matching, grapheme clusters, trimming,
// locale-aware comparison and percent-encoding. Invalid UTF-8 is read as
// U+FFFD, never past the end of the input.
namespace fnd {

// Canonical decomposition (NFD) and composition (NFC).
std::string normalizeNFD(std::string_view s);
std::string normalizeNFC(std::string_view s);

// Locale-independent lower-casing followed by canonical decomposition: the
// form names are stored in for sorting, indexing and prefix search. Accents
// stay as combining marks ("É" -> "e" U+0301).
std::string decomposedLowercase(std::string_view s);

// The key for case- and/or diacritic-insensitive matching: NFD, full case
// folding when `caseInsensitive` ("ß" -> "ss", "İ" -> "i" U+0307), and removal
// of the non-spacing combining marks when `diacriticInsensitive`
// ("Příliš" -> "prilis" with both). Neutral locale: dotless "ı" stays "ı".
// The result is in NFD, so composed and decomposed inputs give the same key.
// Pure ASCII takes a fast path without ICU.
std::string foldForSearch(std::string_view s, bool caseInsensitive, bool diacriticInsensitive);
// The same, written into `out` (replaced), so loops can reuse one buffer.
void foldForSearch(std::string_view s, bool caseInsensitive, bool diacriticInsensitive, std::string& out);

// Options of the string operators: "[c]", "[d]", "[cd]".
struct TextMatch {
    bool caseInsensitive = false;
    bool diacriticInsensitive = false;
};

// Code-point order of the folded keys (<0, 0, >0). With no options this is
// still canonical: composed and decomposed forms compare equal.
int compareFolded(std::string_view a, std::string_view b, TextMatch options);
bool equalsFolded(std::string_view a, std::string_view b, TextMatch options);
bool beginsWithFolded(std::string_view s, std::string_view prefix, TextMatch options);
bool endsWithFolded(std::string_view s, std::string_view suffix, TextMatch options);
bool containsFolded(std::string_view s, std::string_view needle, TextMatch options);

// Grapheme clusters (user-perceived characters): a base with its combining
// marks, an emoji with its modifiers and joiners, a flag.
std::string firstGrapheme(std::string_view s);
std::size_t graphemeCount(std::string_view s);
// The first `count` grapheme clusters (all of `s` when it has fewer).
std::string prefixByGraphemes(std::string_view s, std::size_t count);

// Case mapping in a locale (ICU identifier such as "tr_TR"); an empty locale
// means the locale-independent mapping.
std::string uppercased(std::string_view s, std::string_view locale = {});
std::string lowercased(std::string_view s, std::string_view locale = {});
// Each word's first letter upper-case (title case) and the rest lower-case.
std::string capitalizedWords(std::string_view s, std::string_view locale = {});
// The first character (grapheme) in title case, the rest unchanged; "" stays "".
std::string firstLetterUppercase(std::string_view s, std::string_view locale = {});

// Whether the text can change the direction of what stands beside it on a
// line: it has right-to-left letters or digits, or controls of direction
// (embeddings, overrides, isolates, their ends) outside a piece that is
// already isolated whole.
bool affectsTextDirection(std::string_view s);
// The text as a piece of a line of other text: between FIRST STRONG ISOLATE
// and POP DIRECTIONAL ISOLATE when it affects the direction, so that it
// takes its own direction and never turns the rest of the line; otherwise
// as it is. Ends of isolates the text has without their beginning are left
// out, and isolates it leaves open are closed, so the isolate holds it whole.
std::string directionIsolated(std::string_view s);

// Unicode white space: spaces and tabs; with newlines also LF, VT, FF, CR,
// NEL, LS and PS.
bool isWhitespace(char32_t c);
bool isWhitespaceOrNewline(char32_t c);
std::string trimWhitespace(std::string_view s);
std::string trimWhitespaceAndNewlines(std::string_view s);
// The non-empty runs between white space and newlines.
std::vector<std::string> splitByWhitespace(std::string_view s);
// Pieces between occurrences of `separator`, empty pieces included ("a\n\nb"
// split at "\n" gives "a", "", "b"); an empty separator gives the whole string.
std::vector<std::string> splitString(std::string_view s, std::string_view separator);

// Collation in the current environment's locale (or the given one): names in
// the order a person of that language expects ("C" < "Č" < "D" in Czech).
int localizedCompare(std::string_view a, std::string_view b, std::string_view locale = {});
// Letter case does not count; accents do.
int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b, std::string_view locale = {});
// A key whose bytewise order (std::string's <) is the order
// localizedCaseInsensitiveCompare gives its text: for sorting many texts,
// each key made once instead of collating at every comparison.
std::string localizedCaseInsensitiveSortKey(std::string_view s, std::string_view locale = {});

// n as an ordinal the locale writes it on its own, in digits: "15th" in
// English, "15." in Czech and German. An empty locale means the
// environment's; without the locale's rules, the digits alone.
std::string ordinalNumber(long n, std::string_view locale = {});

// UTF-16 length of a UTF-8 string, and the longest prefix of at most
// `maxUnits` UTF-16 units that ends on a code-point boundary (a surrogate
// pair is never split).
std::size_t utf16Length(std::string_view s);
std::string prefixByUtf16Units(std::string_view s, std::size_t maxUnits);
// Cuts `s` to that prefix; true when it was longer (the cost stops at the
// prefix, however long `s` is).
bool truncateToUtf16Units(std::string& s, std::size_t maxUnits);
std::u16string utf8ToUtf16(std::string_view s);
// Lone surrogates become U+FFFD.
std::string utf16ToUtf8(std::u16string_view s);
// Appends the UTF-8 form of a code point (surrogates and values beyond
// U+10FFFF become U+FFFD).
void appendUtf8(std::string& out, char32_t c);
bool isValidUtf8(std::string_view s);
// The text as it is when it is valid UTF-8; otherwise with every malformed
// sequence replaced by U+FFFD.
std::string makeValidUtf8(std::string_view s);
// Bytes in a named character set ("Shift_JIS", "windows-1250", "ISO-8859-2"
// ... any that ICU's converters know) as UTF-8; bytes the set does not
// define become U+FFFD. Nullopt for a set ICU does not know.
std::optional<std::string> convertToUtf8(std::string_view bytes, std::string_view charset);

// Percent-encoding of URL components: every byte except the unreserved
// characters (A-Z a-z 0-9 - . _ ~) and those in `alsoAllowed` becomes %XX
// ("a b/c" -> "a%20b%2Fc").
std::string percentEncode(std::string_view s, std::string_view alsoAllowed = {});
// Decodes %XX; a malformed escape ("%4", "%zz") leaves the text as it is and
// makes `ok` false.
std::string percentDecode(std::string_view s, bool* ok = nullptr);

} // namespace fnd
