/*
 * Provides Unicode text helpers over UTF-8 strings, built on ICU. They cover decoding and encoding
 * code points, normalization, search folding, walking graphemes, case mapping, collation, bidi
 * isolation, trimming and splitting, UTF-16 lengths, percent coding and charset conversion. Many
 * public functions first try an ASCII shortcut and convert to an ICU UnicodeString only when
 * non-ASCII bytes appear. The folded comparisons share foldForSearch and two per-thread buffers.
 * The grapheme functions share one per-thread break iterator through forEachGrapheme, and
 * collations come from a per-thread cache that is refreshed when environmentGeneration() changes.
 * Ill-formed UTF-8 is decoded as U+FFFD rather than rejected; only isValidUtf8 reports it.
 */
#include "platform/foundation/Text.h"

#include "platform/foundation/AsciiText.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/IcuText.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/rbnf.h>
#include <unicode/stringoptions.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace fnd {

namespace {

// U+FFFD, the replacement character. It is substituted for ill-formed input and for values that
// are not Unicode scalar values.
constexpr char32_t kReplacement = 0xFFFD;

// Decodes the code point at `i` and advances; ill-formed input gives U+FFFD.
char32_t nextCodePoint(std::string_view s, std::size_t& i) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
    auto length = static_cast<std::int32_t>(s.size());
    auto pos = static_cast<std::int32_t>(i);
    UChar32 c;
    // U8_NEXT advances past one whole sequence, or past the ill-formed bytes, and sets c negative
    // on error. For example, "é" (C3 A9) at 0 gives 0xE9 with i = 2, while a lone 0x80 gives
    // U+FFFD with i = 1.
    U8_NEXT(p, pos, length, c);
    i = static_cast<std::size_t>(pos);
    return c < 0 ? kReplacement : static_cast<char32_t>(c);
}

char32_t previousCodePoint(std::string_view s, std::size_t& i) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
    auto pos = static_cast<std::int32_t>(i);
    UChar32 c;
    // Steps back from i to the start of the preceding sequence, never before offset 0.
    U8_PREV(p, 0, pos, c);
    i = static_cast<std::size_t>(pos);
    return c < 0 ? kReplacement : static_cast<char32_t>(c);
}

const icu::Normalizer2& nfd() {
    // A function-local static is initialized once, even when threads race. The instance belongs to
    // ICU and is never deleted here.
    static const icu::Normalizer2* instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        return icu::Normalizer2::getNFDInstance(status);
    }();
    return *instance;
}

const icu::Normalizer2& nfc() {
    static const icu::Normalizer2* instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        return icu::Normalizer2::getNFCInstance(status);
    }();
    return *instance;
}

icu::UnicodeString normalized(const icu::Normalizer2& form, const icu::UnicodeString& u) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out = form.normalize(u, status);
    // On failure the input is returned unchanged.
    return U_SUCCESS(status) ? out : u;
}

icu::Locale icuLocale(std::string_view id) {
    // An empty id means the root locale's language-neutral rules, not the current locale.
    if (id.empty())
        return icu::Locale::getRoot();
    return icu::Locale(std::string(id).c_str());
}

// Whether a code point continues the character before it, so a match may not
// end just before it.
bool isCombining(char32_t c) {
    // Every code point below U+0300 has combining class 0, so the property lookup is skipped for
    // them.
    return c >= 0x300 && u_getCombiningClass(static_cast<UChar32>(c)) != 0;
}

// A match may end only where no combining mark follows. For example, when diacritics count, "cafe"
// lies in the folded bytes of "café" ("cafe" U+0301), but the U+0301 after it makes this return
// false.
bool endsOnCharacterBoundary(std::string_view folded, std::size_t end) {
    if (end >= folded.size())
        return true;
    if (static_cast<unsigned char>(folded[end]) < 0x80)
        return true;
    std::size_t i = end;
    return !isCombining(nextCodePoint(folded, i));
}

// Two fold buffers per thread so the comparisons allocate only when a
// string outgrows what the thread has seen before.
struct FoldBuffers {
    std::string a;
    std::string b;
};

FoldBuffers& foldBuffers() {
    // thread_local, so each thread folds into its own pair and concurrent comparisons never share
    // a buffer.
    thread_local FoldBuffers buffers;
    return buffers;
}

int asciiCompare(std::string_view a, std::string_view b, bool caseInsensitive) {
    std::size_t n = std::min(a.size(), b.size());
    // Compares bytes as unsigned, lowered when case-insensitive, then by length: "abc" against
    // "ab" gives 1. This matches what the folded path gives for ASCII.
    for (std::size_t i = 0; i < n; ++i) {
        char x = caseInsensitive ? toAsciiLower(a[i]) : a[i];
        char y = caseInsensitive ? toAsciiLower(b[i]) : b[i];
        if (x != y)
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y) ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The caller guarantees that at + needle.size() <= s.size().
bool asciiEqualAt(std::string_view s, std::size_t at, std::string_view needle, bool caseInsensitive) {
    for (std::size_t i = 0; i < needle.size(); ++i) {
        char x = s[at + i], y = needle[i];
        if (caseInsensitive ? toAsciiLower(x) != toAsciiLower(y) : x != y)
            return false;
    }
    return true;
}

// One character-break iterator per thread.
icu::BreakIterator* characterBreaker() {
    // If creation fails, the thread keeps null, and forEachGrapheme falls back to code points for
    // good.
    thread_local std::unique_ptr<icu::BreakIterator> breaker = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> bi(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status))
            bi.reset();
        return bi;
    }();
    return breaker.get();
}

// Walks the grapheme boundaries of `s`; `visit(end)` returns false to stop.
template <class Visit> void forEachGrapheme(std::string_view s, Visit visit) {
    icu::BreakIterator* bi = characterBreaker();
    if (!bi) {
        // No break data: code points stand in for characters.
        for (std::size_t i = 0; i < s.size();) {
            nextCodePoint(s, i);
            if (!visit(i))
                return;
        }
        return;
    }
    UErrorCode status = U_ZERO_ERROR;
    UText text = UTEXT_INITIALIZER;
    // The UText wraps the bytes without copying, so the boundaries come back as byte offsets into
    // s.
    utext_openUTF8(&text, s.data(), static_cast<std::int64_t>(s.size()), &status);
    bi->setText(&text, status);
    if (U_SUCCESS(status)) {
        // Boundaries after the start are visited, so visit gets the end offset of each grapheme
        // and never 0. For example, "e" U+0301 "x" gives 3, then 4.
        for (std::int32_t end = bi->next(); end != icu::BreakIterator::DONE; end = bi->next())
            if (!visit(static_cast<std::size_t>(end)))
                break;
    }
    // Leave the iterator on an empty text so it keeps no reference to `s`.
    UText empty = UTEXT_INITIALIZER;
    UErrorCode ignored = U_ZERO_ERROR;
    utext_openUTF8(&empty, "", 0, &ignored);
    bi->setText(&empty, ignored);
    utext_close(&empty);
    utext_close(&text);
}

// Collators per thread, by locale and strength, rebuilt when the
// environment (and so perhaps the locale) changes.
icu::Collator* collator(std::string_view localeId, icu::Collator::ECollationStrength strength) {
    struct Cache {
        std::uint64_t generation = 0;
        std::string currentLocale;
        std::map<std::pair<std::string, int>, std::unique_ptr<icu::Collator>> collators;
    };
    thread_local Cache cache;
    std::uint64_t generation = environmentGeneration();
    // The current locale is read again only when the environment changed. Collators cached under
    // explicit ids stay valid.
    if (cache.generation != generation) {
        cache.generation = generation;
        cache.currentLocale = currentLocaleIdentifier();
    }
    // The cache key holds the resolved id, so a change of the current locale selects another entry
    // instead of reusing a stale collator.
    std::string id(localeId.empty() ? std::string_view(cache.currentLocale) : localeId);
    auto key = std::make_pair(id, static_cast<int>(strength));
    auto it = cache.collators.find(key);
    if (it == cache.collators.end()) {
        UErrorCode status = U_ZERO_ERROR;
        // A failed creation is cached as null, so it isn't retried and collate() falls back to
        // comparing bytes.
        std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(icuLocale(id), status));
        if (U_FAILURE(status))
            c.reset();
        else
            c->setStrength(strength);
        it = cache.collators.emplace(key, std::move(c)).first;
    }
    return it->second.get();
}

int collate(std::string_view a, std::string_view b, std::string_view locale,
            icu::Collator::ECollationStrength strength) {
    icu::Collator* c = collator(locale, strength);
    if (!c) {
        // std::string_view::compare may return any sign-carrying value; it is reduced to -1, 0 or
        // 1 as the collator path returns.
        int r = a.compare(b);
        return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult r =
        c->compareUTF8(icu::StringPiece(a.data(), static_cast<std::int32_t>(a.size())),
                       icu::StringPiece(b.data(), static_cast<std::int32_t>(b.size())), status);
    return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

bool isNewline(char32_t c) {
    // LF, VT, FF, CR, NEL, LINE SEPARATOR and PARAGRAPH SEPARATOR.
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Walks forward from the start and back from the end, one code point at a time. The back loop
// stops at begin, so an all-space string gives an empty one.
template <class Predicate> std::string trimIf(std::string_view s, Predicate isSpace) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        std::size_t next = begin;
        if (!isSpace(nextCodePoint(s, next)))
            break;
        begin = next;
    }
    std::size_t end = s.size();
    while (end > begin) {
        std::size_t previous = end;
        if (!isSpace(previousCodePoint(s, previous)))
            break;
        end = previous;
    }
    return std::string(s.substr(begin, end - begin));
}

} // namespace

void appendUtf8(std::string& out, char32_t c) {
    // Surrogates and values above U+10FFFF can't be encoded, so they become U+FFFD.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = kReplacement;
    if (c < 0x80) {
        out += static_cast<char>(c);
        return;
    }
    // One append of the whole sequence, not one per byte.
    char bytes[4];
    std::size_t n;
    if (c < 0x800) {
        // Example: U+00E9 gives 0xC0 | (0xE9 >> 6) = C3, and the final byte below gives 0x80 |
        // (0xE9 & 0x3F) = A9.
        bytes[0] = static_cast<char>(0xC0 | (c >> 6));
        n = 2;
    } else if (c < 0x10000) {
        bytes[0] = static_cast<char>(0xE0 | (c >> 12));
        bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        n = 3;
    } else {
        bytes[0] = static_cast<char>(0xF0 | (c >> 18));
        bytes[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        bytes[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        n = 4;
    }
    // The last byte of every multi-byte form holds the low six bits.
    bytes[n - 1] = static_cast<char>(0x80 | (c & 0x3F));
    out.append(bytes, n);
}

bool isValidUtf8(std::string_view s) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
    auto length = static_cast<std::int32_t>(s.size());
    for (std::int32_t i = 0; i < length;) {
        // Plain ASCII, most of every text read, eight bytes at a time.
        std::uint64_t word = 0;
        // The mask tests the top bit of all eight bytes. If any byte is non-ASCII, one code point
        // is checked with U8_NEXT instead.
        if (length - i >= 8 && (std::memcpy(&word, p + i, 8), (word & 0x8080808080808080ULL) == 0)) {
            i += 8;
            continue;
        }
        UChar32 c;
        U8_NEXT(p, i, length, c);
        // Any ill-formed sequence makes the whole text invalid.
        if (c < 0)
            return false;
    }
    return true;
}

std::string makeValidUtf8(std::string_view s) {
    if (isValidUtf8(s))
        return std::string(s);
    return utf16ToUtf8(utf8ToUtf16(s));
}

std::string normalizeNFD(std::string_view s) {
    // ASCII text is already in every normal form, so it is copied without going through ICU.
    if (isAscii(s))
        return std::string(s);
    return toUtf8(normalized(nfd(), toUnicode(s)));
}

std::string normalizeNFC(std::string_view s) {
    if (isAscii(s))
        return std::string(s);
    return toUtf8(normalized(nfc(), toUnicode(s)));
}

std::string decomposedLowercase(std::string_view s) {
    if (isAscii(s)) {
        std::string out(s);
        for (char& c : out)
            c = toAsciiLower(c);
        return out;
    }
    icu::UnicodeString u = toUnicode(s);
    // Lowered with root rules before decomposing, so the result is decomposed even where lowering
    // produced precomposed letters.
    u.toLower(icu::Locale::getRoot());
    return toUtf8(normalized(nfd(), u));
}

void foldForSearch(std::string_view s, bool caseInsensitive, bool diacriticInsensitive, std::string& out) {
    out.clear();
    if (isAscii(s)) {
        out.assign(s);
        if (caseInsensitive)
            for (char& c : out)
                c = toAsciiLower(c);
        return;
    }
    // Decomposing first splits accents into separate marks that the diacritic-insensitive case can
    // drop. For example, "É" becomes "E" U+0301, is folded to "e" U+0301, and becomes "e" once the
    // mark is dropped.
    icu::UnicodeString u = normalized(nfd(), toUnicode(s));
    if (caseInsensitive) {
        u.foldCase(U_FOLD_CASE_DEFAULT);
        // Folding can leave marks out of canonical order ("İ" -> "i" U+0307).
        u = normalized(nfd(), u);
    }
    // Folded text is usually about as long as the input, so one reservation mostly suffices.
    out.reserve(s.size());
    for (std::int32_t i = 0; i < u.length();) {
        UChar32 c = u.char32At(i);
        i += U16_LENGTH(c);
        // Only nonspacing marks are dropped; spacing marks and enclosing marks stay.
        if (diacriticInsensitive && u_charType(c) == U_NON_SPACING_MARK)
            continue;
        appendUtf8(out, static_cast<char32_t>(c));
    }
}

std::string foldForSearch(std::string_view s, bool caseInsensitive, bool diacriticInsensitive) {
    std::string out;
    foldForSearch(s, caseInsensitive, diacriticInsensitive, out);
    return out;
}

int compareFolded(std::string_view a, std::string_view b, TextMatch options) {
    // For ASCII, folding only lowers letters, so this byte comparison gives the same result as the
    // folded one.
    if (isAscii(a) && isAscii(b))
        return asciiCompare(a, b, options.caseInsensitive);
    // Both folded texts go into this thread's buffers. The result is read before returning, while
    // nothing else can overwrite them.
    FoldBuffers& buf = foldBuffers();
    foldForSearch(a, options.caseInsensitive, options.diacriticInsensitive, buf.a);
    foldForSearch(b, options.caseInsensitive, options.diacriticInsensitive, buf.b);
    int r = buf.a.compare(buf.b);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

bool equalsFolded(std::string_view a, std::string_view b, TextMatch options) {
    if (isAscii(a) && isAscii(b))
        return a.size() == b.size() && asciiEqualAt(a, 0, b, options.caseInsensitive);
    return compareFolded(a, b, options) == 0;
}

bool beginsWithFolded(std::string_view s, std::string_view prefix, TextMatch options) {
    if (isAscii(s) && isAscii(prefix))
        return prefix.size() <= s.size() && asciiEqualAt(s, 0, prefix, options.caseInsensitive);
    FoldBuffers& buf = foldBuffers();
    foldForSearch(s, options.caseInsensitive, options.diacriticInsensitive, buf.a);
    foldForSearch(prefix, options.caseInsensitive, options.diacriticInsensitive, buf.b);
    // The prefix must end where a character of s ends. When diacritics count, "e" does not begin
    // "é", because a combining mark follows it.
    return buf.a.compare(0, buf.b.size(), buf.b) == 0 && endsOnCharacterBoundary(buf.a, buf.b.size());
}

bool endsWithFolded(std::string_view s, std::string_view suffix, TextMatch options) {
    if (isAscii(s) && isAscii(suffix))
        return suffix.size() <= s.size() &&
               asciiEqualAt(s, s.size() - suffix.size(), suffix, options.caseInsensitive);
    FoldBuffers& buf = foldBuffers();
    foldForSearch(s, options.caseInsensitive, options.diacriticInsensitive, buf.a);
    foldForSearch(suffix, options.caseInsensitive, options.diacriticInsensitive, buf.b);
    if (buf.b.size() > buf.a.size())
        return false;
    std::size_t start = buf.a.size() - buf.b.size();
    if (buf.a.compare(start, buf.b.size(), buf.b) != 0)
        return false;
    // The suffix must not begin with marks that belong to a letter of `s`.
    if (buf.b.empty() || start == 0)
        return true;
    std::size_t i = 0;
    return !isCombining(nextCodePoint(buf.b, i));
}

bool containsFolded(std::string_view s, std::string_view needle, TextMatch options) {
    // An empty needle is found in any text, including an empty one.
    if (needle.empty())
        return true;
    if (isAscii(s) && isAscii(needle)) {
        if (needle.size() > s.size())
            return false;
        for (std::size_t at = 0; at + needle.size() <= s.size(); ++at)
            if (asciiEqualAt(s, at, needle, options.caseInsensitive))
                return true;
        return false;
    }
    FoldBuffers& buf = foldBuffers();
    foldForSearch(s, options.caseInsensitive, options.diacriticInsensitive, buf.a);
    foldForSearch(needle, options.caseInsensitive, options.diacriticInsensitive, buf.b);
    if (buf.b.empty())
        return true;
    // Tries every occurrence, stepping one byte on, so a match cut off by a following mark doesn't
    // hide a later valid one.
    for (std::size_t at = buf.a.find(buf.b); at != std::string::npos; at = buf.a.find(buf.b, at + 1))
        if (endsOnCharacterBoundary(buf.a, at + buf.b.size()))
            return true;
    return false;
}

std::string firstGrapheme(std::string_view s) {
    if (s.empty())
        return {};
    auto c0 = static_cast<unsigned char>(s[0]);
    // A single ASCII byte is its own grapheme unless a non-ASCII byte follows (it may be a
    // combining mark) or it is the CR of a CR LF pair, which is one grapheme.
    if (c0 < 0x80 &&
        (s.size() == 1 || (static_cast<unsigned char>(s[1]) < 0x80 && !(c0 == '\r' && s[1] == '\n'))))
        return std::string(s.substr(0, 1));
    std::size_t end = s.size();
    forEachGrapheme(s, [&](std::size_t boundary) {
        end = boundary;
        return false;
    });
    return std::string(s.substr(0, end));
}

std::size_t graphemeCount(std::string_view s) {
    if (isAscii(s)) {
        std::size_t n = s.size();
        // In ASCII only CR LF joins two bytes into one grapheme: "a\r\nb" gives 4 - 1 = 3.
        for (std::size_t i = 0; i + 1 < s.size(); ++i)
            if (s[i] == '\r' && s[i + 1] == '\n')
                --n;
        return n;
    }
    std::size_t n = 0;
    forEachGrapheme(s, [&](std::size_t) {
        ++n;
        return true;
    });
    return n;
}

std::string prefixByGraphemes(std::string_view s, std::size_t count) {
    // Stops at the count-th boundary; text with fewer graphemes is returned whole. For example,
    // count 2 on "e" U+0301 "xy" visits 3, then 4, giving "e" U+0301 "x".
    if (count == 0)
        return {};
    std::size_t seen = 0, end = s.size();
    forEachGrapheme(s, [&](std::size_t boundary) {
        if (++seen < count)
            return true;
        end = boundary;
        return false;
    });
    return std::string(s.substr(0, end));
}

std::string uppercased(std::string_view s, std::string_view locale) {
    // With a named locale even ASCII goes through ICU, since languages such as Turkish map "i"
    // differently.
    if (locale.empty() && isAscii(s)) {
        std::string out(s);
        for (char& c : out)
            c = toAsciiUpper(c);
        return out;
    }
    icu::UnicodeString u = toUnicode(s);
    u.toUpper(icuLocale(locale));
    return toUtf8(u);
}

std::string lowercased(std::string_view s, std::string_view locale) {
    if (locale.empty() && isAscii(s)) {
        std::string out(s);
        for (char& c : out)
            c = toAsciiLower(c);
        return out;
    }
    icu::UnicodeString u = toUnicode(s);
    u.toLower(icuLocale(locale));
    return toUtf8(u);
}

std::string capitalizedWords(std::string_view s, std::string_view locale) {
    icu::UnicodeString u = toUnicode(s);
    // A null break iterator makes ICU find the word starts with its default word breaker.
    u.toTitle(nullptr, icuLocale(locale));
    return toUtf8(u);
}

std::string firstLetterUppercase(std::string_view s, std::string_view locale) {
    if (s.empty())
        return {};
    // An ASCII character followed by another (or by nothing) is a grapheme
    // of its own; of those only "i" title-cases by the language (Turkish "İ").
    const auto c = static_cast<unsigned char>(s[0]);
    // For example, "hello" becomes "Hello" without ICU; "i", or any character followed by
    // non-ASCII bytes, goes through ICU.
    if (c < 0x80 && c != 'i' && (s.size() == 1 || static_cast<unsigned char>(s[1]) < 0x80)) {
        std::string out(s);
        if (c >= 'a' && c <= 'z')
            out[0] = static_cast<char>(c - 'a' + 'A');
        return out;
    }
    std::string first = firstGrapheme(s);
    icu::UnicodeString u = toUnicode(first);
    // NO_LOWERCASE leaves the rest of the grapheme as it is. NO_BREAK_ADJUSTMENT title-cases the
    // grapheme's first character itself rather than looking ahead for a cased letter.
    u.toTitle(nullptr, icuLocale(locale), U_TITLECASE_NO_LOWERCASE | U_TITLECASE_NO_BREAK_ADJUSTMENT);
    return toUtf8(u) + std::string(s.substr(first.size()));
}

bool isWhitespaceOrNewline(char32_t c) {
    // Space, tab, LF, VT, FF and CR.
    if (c < 0x80)
        return c == ' ' || (c >= 0x09 && c <= 0x0D);
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool affectsTextDirection(std::string_view s) {
    // A piece already isolated (an isolate with its end) stands as one
    // neutral character to what is around it, whatever it holds.
    int isolates = 0;
    for (std::size_t i = 0; i < s.size();) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i; // ASCII has none
            continue;
        }
        const UCharDirection direction = u_charDirection(static_cast<UChar32>(nextCodePoint(s, i)));
        switch (direction) {
        case U_LEFT_TO_RIGHT_ISOLATE:
        case U_RIGHT_TO_LEFT_ISOLATE:
        case U_FIRST_STRONG_ISOLATE:
            ++isolates;
            break;
        case U_POP_DIRECTIONAL_ISOLATE:
            if (isolates == 0)
                return true; // it would end an isolate of the line around it
            --isolates;
            break;
        case U_RIGHT_TO_LEFT:
        case U_RIGHT_TO_LEFT_ARABIC:
        case U_ARABIC_NUMBER:
        case U_LEFT_TO_RIGHT_EMBEDDING:
        case U_LEFT_TO_RIGHT_OVERRIDE:
        case U_RIGHT_TO_LEFT_EMBEDDING:
        case U_RIGHT_TO_LEFT_OVERRIDE:
        case U_POP_DIRECTIONAL_FORMAT:
            // Strong right-to-left characters and the embedding and override controls change the
            // line's direction only when they stand outside any isolate the text opened.
            if (isolates == 0)
                return true;
            break;
        default:
            break;
        }
    }
    return isolates != 0; // an isolate left open takes the rest of the line
}

std::string directionIsolated(std::string_view s) {
    if (!affectsTextDirection(s))
        return std::string(s);
    // An end of isolate the text never opened would end this isolate
    // early, so it is left out; one the text opened and left open is
    // closed before this isolate's end, which would close it instead.
    std::string out = "\u2068";
    out.reserve(s.size() + 8);
    int isolates = 0;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t start = i;
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            out += s[i++];
            continue;
        }
        const UCharDirection direction = u_charDirection(static_cast<UChar32>(nextCodePoint(s, i)));
        if (direction == U_LEFT_TO_RIGHT_ISOLATE || direction == U_RIGHT_TO_LEFT_ISOLATE ||
            direction == U_FIRST_STRONG_ISOLATE)
            ++isolates;
        else if (direction == U_POP_DIRECTIONAL_ISOLATE) {
            if (isolates == 0)
                continue;
            --isolates;
        }
        // Copies the code point's original bytes, so ill-formed input is kept as it was rather
        // than replaced.
        out.append(s.substr(start, i - start));
    }
    for (; isolates > 0; --isolates)
        out += "\u2069";
    return out + "\u2069";
}

bool isWhitespace(char32_t c) {
    // Horizontal space only: newline characters are excluded.
    return isWhitespaceOrNewline(c) && !isNewline(c);
}

std::string trimWhitespace(std::string_view s) {
    return trimIf(s, [](char32_t c) { return isWhitespace(c); });
}

std::string trimWhitespaceAndNewlines(std::string_view s) {
    return trimIf(s, [](char32_t c) { return isWhitespaceOrNewline(c); });
}

std::vector<std::string> splitByWhitespace(std::string_view s) {
    std::vector<std::string> words;
    // Runs of whitespace separate words, and no empty words are produced: "  a  b\n" gives ["a",
    // "b"].
    std::size_t wordStart = std::string_view::npos;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t at = i;
        bool space = isWhitespaceOrNewline(nextCodePoint(s, i));
        if (space && wordStart != std::string_view::npos) {
            words.emplace_back(s.substr(wordStart, at - wordStart));
            wordStart = std::string_view::npos;
        } else if (!space && wordStart == std::string_view::npos) {
            wordStart = at;
        }
    }
    if (wordStart != std::string_view::npos)
        words.emplace_back(s.substr(wordStart));
    return words;
}

std::vector<std::string> splitString(std::string_view s, std::string_view separator) {
    // An empty separator can't split, so the whole text comes back as one piece.
    if (separator.empty())
        return {std::string(s)};
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // Adjacent separators yield empty pieces: "a,,b" split by "," gives ["a", "", "b"], and ","
    // gives ["", ""].
    for (std::size_t at = s.find(separator); at != std::string_view::npos; at = s.find(separator, start)) {
        pieces.emplace_back(s.substr(start, at - start));
        start = at + separator.size();
    }
    pieces.emplace_back(s.substr(start));
    return pieces;
}

int localizedCompare(std::string_view a, std::string_view b, std::string_view locale) {
    // TERTIARY strength tells case apart; the SECONDARY strength below ignores case but still
    // tells accents apart.
    return collate(a, b, locale, icu::Collator::TERTIARY);
}

int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b, std::string_view locale) {
    return collate(a, b, locale, icu::Collator::SECONDARY);
}

std::string localizedCaseInsensitiveSortKey(std::string_view s, std::string_view locale) {
    icu::Collator* c = collator(locale, icu::Collator::SECONDARY);
    if (!c)
        return std::string(s); // collate() compares the bytes then
    const icu::UnicodeString text = toUnicode(s);
    // The key ends in a zero byte, the only one it holds: left out, the
    // keys still order as the collator does (a shorter key that begins
    // another sorts first either way).
    std::uint8_t buffer[256];
    // getSortKey returns the full length even when the buffer is too small. A longer key is then
    // made again into a string of exactly that size.
    std::int32_t length = c->getSortKey(text, buffer, static_cast<std::int32_t>(sizeof buffer));
    if (length <= static_cast<std::int32_t>(sizeof buffer))
        return std::string(reinterpret_cast<const char*>(buffer), length > 0 ? length - 1 : 0);
    std::string key(static_cast<std::size_t>(length), '\0');
    length = c->getSortKey(text, reinterpret_cast<std::uint8_t*>(key.data()), length);
    key.resize(length > 0 ? static_cast<std::size_t>(length - 1) : 0);
    return key;
}

std::string ordinalNumber(long n, std::string_view locale) {
    // Rule-based formatters per thread, by locale.
    thread_local std::map<std::string, std::unique_ptr<icu::RuleBasedNumberFormat>> formatters;
    // Formatters are cached under the resolved id, so a change of the current locale selects
    // another formatter.
    const std::string id = locale.empty() ? currentLocaleIdentifier() : std::string(locale);
    auto it = formatters.find(id);
    if (it == formatters.end()) {
        UErrorCode status = U_ZERO_ERROR;
        auto format = std::make_unique<icu::RuleBasedNumberFormat>(icu::URBNF_ORDINAL, icuLocale(id), status);
        if (U_FAILURE(status))
            format.reset();
        it = formatters.emplace(id, std::move(format)).first;
    }
    // A locale without ordinal rules gives plain decimal digits.
    if (!it->second)
        return std::to_string(n);
    icu::UnicodeString out;
    it->second->format(static_cast<int64_t>(n), out);
    return toUtf8(out);
}

std::size_t utf16Length(std::string_view s) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < s.size();)
        units += nextCodePoint(s, i) > 0xFFFF ? 2 : 1;
    return units;
}

std::string prefixByUtf16Units(std::string_view s, std::size_t maxUnits) {
    std::size_t units = 0, end = 0;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t next = i;
        // Stops before any code point that would exceed the limit, so a surrogate pair is never
        // split. For example, a limit of 2 on "a" U+1F600 gives "a".
        std::size_t n = nextCodePoint(s, next) > 0xFFFF ? 2 : 1;
        if (units + n > maxUnits)
            break;
        units += n;
        end = i = next;
    }
    return std::string(s.substr(0, end));
}

bool truncateToUtf16Units(std::string& s, std::size_t maxUnits) {
    // A text of at most that many bytes has at most that many units.
    if (s.size() <= maxUnits)
        return false;
    std::string prefix = prefixByUtf16Units(s, maxUnits);
    // If every code point fits, s is left as it is and false is returned.
    if (prefix.size() == s.size())
        return false;
    s = std::move(prefix);
    return true;
}

std::u16string utf8ToUtf16(std::string_view s) {
    icu::UnicodeString u = toUnicode(s);
    return std::u16string(u.getBuffer(), static_cast<std::size_t>(u.length()));
}

std::string utf16ToUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    auto length = static_cast<std::int32_t>(s.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        U16_NEXT(s.data(), i, length, c);
        // U16_NEXT returns an unpaired surrogate as it is; it is replaced because it can't be
        // encoded as UTF-8.
        appendUtf8(out, U_IS_SURROGATE(c) ? kReplacement : static_cast<char32_t>(c));
    }
    return out;
}

std::string percentEncode(std::string_view s, std::string_view alsoAllowed) {
    // Each byte is escaped on its own with uppercase digits, so "é" becomes "%C3%A9".
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) {
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          c == '-' || c == '.' || c == '_' || c == '~';
        // Only ASCII characters can be allowed extra; bytes of multi-byte sequences are always
        // escaped.
        if (unreserved || (c < 0x80 && alsoAllowed.find(static_cast<char>(c)) != std::string_view::npos)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string percentDecode(std::string_view s, bool* ok) {
    bool good = true;
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%') {
            // A malformed escape is kept literally and makes ok false: "%4" stays "%4", while
            // "%41" gives "A".
            int hi = i + 1 < s.size() ? hexDigitValue(s[i + 1]) : -1;
            int lo = i + 2 < s.size() ? hexDigitValue(s[i + 2]) : -1;
            if (hi >= 0 && lo >= 0) {
                // Any byte value can result, including zero and bytes that form invalid UTF-8.
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
            good = false;
        }
        out += s[i];
    }
    if (ok)
        *ok = good;
    return out;
}

std::optional<std::string> convertToUtf8(std::string_view bytes, std::string_view charset) {
    UErrorCode status = U_ZERO_ERROR;
    const std::string name(charset);
    UConverter* converter = ucnv_open(name.c_str(), &status);
    if (U_FAILURE(status) || !converter) {
        if (converter)
            ucnv_close(converter);
        return std::nullopt;
    }
    // Bytes the code page doesn't define become U+FFFD.
    ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &status);
    // Room for two UTF-16 units per input byte plus slack. ucnv_toUChars reports an error when the
    // output would not fit.
    std::u16string units(bytes.size() * 2 + 16, u'\0');
    status = U_ZERO_ERROR;
    const int32_t length = ucnv_toUChars(converter, units.data(), static_cast<int32_t>(units.size()),
                                         bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    ucnv_close(converter);
    if (U_FAILURE(status) || length < 0)
        return std::nullopt;
    units.resize(static_cast<std::size_t>(length));
    for (auto& unit : units)
        if (unit == 0x1A) // some code pages substitute SUB
            unit = 0xFFFD;
    // The units may still hold unpaired surrogates; utf16ToUtf8 turns them into U+FFFD.
    return utf16ToUtf8(units);
}

} // namespace fnd
