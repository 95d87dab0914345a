/*
 * Tests the fnd text helpers from outside. It covers ASCII and UTF-8 checks, search folding under
 * the case (c) and diacritic (d) options, folded comparisons, grapheme cutting, locale-aware case
 * mapping, trimming and splitting, collation and sort keys, ordinals, UTF-16 lengths, percent
 * coding and calls from several threads. Tests that depend on a locale copy the current
 * environment, change only its locale and install it with a ScopedEnvironment, so functions called
 * without a locale read it from there. Most tests run a table of cases in a loop and print the
 * input and options on failure.
 */
#include "platform/foundation/Text.h"

#include "platform/foundation/AsciiText.h"
#include "platform/foundation/Environment.h"
#include "tests/support/foundation/ScopedEnvironment.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <thread>

using fnd::TextMatch;

namespace {

// "É" as one code point and as "E" + combining acute.
const std::string kEComposed = "\xC3\x89";
// The two forms are byte-different but canonically equivalent, which the equality, prefix and
// normalization cases below rely on.
const std::string kEDecomposed = "E\xCC\x81";
// The combining mark alone, so "e" + kAcute is the lowercase decomposed form that folding with
// case only is expected to give.
const std::string kAcute = "\xCC\x81";

// The fields are caseInsensitive then diacriticInsensitive, as the failure message at the operator
// table prints them: kC folds case only, kD folds diacritics only, kCD folds both.
constexpr TextMatch kNone{};
constexpr TextMatch kC{true, false};
constexpr TextMatch kD{false, true};
constexpr TextMatch kCD{true, true};

} // namespace

// A byte at or above 0x80 is found wherever it stands: in the eight-byte
// words, in the tail after them, first and last; the same at compile time.
TEST(AsciiTextTest, IsAsciiFindsAHighByteAnywhere) {
    // static_assert makes these calls run at compile time, and both strings are longer than eight
    // bytes, so the word-at-a-time path is checked there too.
    static_assert(fnd::isAscii("plain text, longer than a word"));
    static_assert(!fnd::isAscii("caf\xC3\xA9 and a bit more text"));
    // Lengths 0 to 25 cover the empty text, texts of exactly one, two and three eight-byte words,
    // and every tail size from 1 to 7 around them.
    for (std::size_t length = 0; length <= 25; ++length) {
        std::string text(length, 'a');
        EXPECT_TRUE(fnd::isAscii(text)) << length;
        for (std::size_t at = 0; at < length; ++at)
            for (unsigned char high : {0x80, 0xC3, 0xFF}) {
                std::string marked = text;
                // Each length gets each high byte at every position, so a byte in any word lane or
                // in the tail must be caught.
                marked[at] = static_cast<char>(high);
                EXPECT_FALSE(fnd::isAscii(marked)) << length << " " << at << " " << int(high);
            }
    }
    // A view that starts inside a longer string: words read unaligned.
    const std::string wide = "xx0123456789abcdef\x80";
    // Offset 1, 16 bytes: two unaligned words, all ASCII, ending before the high byte.
    EXPECT_TRUE(fnd::isAscii(std::string_view(wide).substr(1, 16)));
    // From offset 3 the view is 16 bytes whose last byte is the high one, so it is the final byte
    // of the second unaligned word.
    EXPECT_FALSE(fnd::isAscii(std::string_view(wide).substr(3)));
}

// The table shows what each flag does. c alone lowercases and expands ß. d alone strips marks but
// keeps case and ß. Composed É folded with c alone comes out decomposed, with the mark kept.
TEST(TextFold, FoldingTable) {
    struct Case {
        std::string input;
        bool c, d;
        std::string expected;
    };
    const Case cases[] = {
        {"Příliš žluťoučký kůň", true, true, "prilis zlutoucky kun"},
        {"Élodie Françoise", true, true, "elodie francoise"},
        {"Crème Brûlée", false, true, "Creme Brulee"},
        {kEComposed + "mile", true, false, "e" + kAcute + "mile"},
        {kEDecomposed + "mile", true, true, "emile"},
        {"Straße", true, false, "strasse"},
        {"Straße", false, true, "Straße"},
        // Neutral locale: dotted capital I folds to i + dot (dropped with [d]),
        // dotless ı is its own letter.
        {"\xC4\xB0stanbul", true, true, "istanbul"},
        {"\xC4\xB1rmak", true, true, "\xC4\xB1rmak"},
        {"ASCII Only", true, false, "ascii only"},
        {"ASCII Only", false, false, "ASCII Only"},
        {"", true, true, ""},
    };
    // The message prints the input and both flags, so a single loop can report any row that fails.
    for (const Case& c : cases)
        EXPECT_EQ(fnd::foldForSearch(c.input, c.c, c.d), c.expected)
            << c.input << " c=" << c.c << " d=" << c.d;
}

// A two-byte lead cut off at the end becomes the three-byte replacement character rather than
// being dropped or ending the fold.
TEST(TextFold, InvalidUtf8BecomesReplacementCharacter) {
    std::string bad = "a\xC3";
    EXPECT_EQ(fnd::foldForSearch(bad, true, true), "a\xEF\xBF\xBD");
    EXPECT_FALSE(fnd::isValidUtf8(bad));
    EXPECT_TRUE(fnd::isValidUtf8("Žluť"));
    // A fault, or a character of several bytes, after ASCII of every length
    // up to three words, wherever it falls against eight-byte steps.
    for (std::size_t ascii = 0; ascii <= 24; ++ascii) {
        // before grows from 0 to 24 bytes, so each faulty sequence starts at every offset within
        // and across three eight-byte words.
        const std::string before(ascii, 'a');
        for (const char* bad : {"\xC3", "\xFF", "\xC3(", "\xE2\x82", "\xED\xA0\x80", "\x80"}) {
            EXPECT_FALSE(fnd::isValidUtf8(before + bad)) << ascii;
            // The same fault followed by ASCII, so a check that only looks at the end of the text
            // fails here.
            EXPECT_FALSE(fnd::isValidUtf8(before + bad + "tail of ascii")) << ascii;
        }
        // Valid two-byte and four-byte sequences placed after, between and before equal ASCII runs
        // must pass at every run length.
        EXPECT_TRUE(fnd::isValidUtf8(before + "\xC5\xBD" + before + "\xF0\x9F\x98\x80" + before)) << ascii;
    }
}

// decomposedLowercase lowercases and decomposes but keeps the combining mark, and, unlike folding
// with c, leaves ß as it is.
TEST(TextFold, DecomposedLowercaseKeepsAccentsAsMarks) {
    EXPECT_EQ(fnd::decomposedLowercase(kEComposed + "MILE"), "e" + kAcute + "mile");
    EXPECT_EQ(fnd::decomposedLowercase(kEDecomposed), "e" + kAcute);
    EXPECT_EQ(fnd::decomposedLowercase("Straße"), "straße");
    // NFC composes the E + mark pair into one code point, and NFD splits it back again.
    EXPECT_EQ(fnd::normalizeNFC(kEDecomposed), kEComposed);
    EXPECT_EQ(fnd::normalizeNFD(kEComposed), kEDecomposed);
}

// Each row gives an operator name, subject s, needle t, options and the expected result.
TEST(TextMatchTest, OperatorsByOptions) {
    struct Case {
        const char* op;
        std::string s, t;
        TextMatch options;
        bool expected;
    };
    const Case cases[] = {
        {"==", "Šimon", "simon", kCD, true},
        {"==", "Šimon", "simon", kC, false},
        {"==", "Šimon", "Simon", kD, true},
        {"==", "Šimon", "simon", kD, false},
        // Canonically equivalent forms are equal without any option.
        {"==", kEComposed, kEDecomposed, kNone, true},
        {"==", "STRASSE", "straße", kC, true},
        {"begins", "Černý", "cer", kCD, true},
        {"begins", "Černý", "Čer", kNone, true},
        {"begins", "Černý", "Cer", kNone, false},
        // A prefix may not end inside a character: "e" does not begin "é".
        {"begins", kEDecomposed + "mile", "E", kNone, false},
        {"begins", kEDecomposed + "mile", "E", kD, true},
        {"begins", "abc", "", kNone, true},
        {"begins", "ab", "abc", kC, false},
        {"contains", "Jean-Émile", "-emile", kCD, true},
        {"contains", "Anna Marie", " MAR", kC, true},
        {"contains", "Anna Marie", " mar", kNone, false},
        {"contains", "x" + kEDecomposed, "xE", kNone, false},
        {"contains", "abc", "", kNone, true},
        {"ends", "Dvořák", "rak", kCD, true},
        {"ends", "Dvořák", "RAK", kD, false},
        {"ends", "ab", "xab", kNone, false},
    };
    for (const Case& c : cases) {
        std::string op = c.op;
        // Any name other than the three tested here falls through to endsWithFolded.
        bool result = op == "=="         ? fnd::equalsFolded(c.s, c.t, c.options)
                      : op == "begins"   ? fnd::beginsWithFolded(c.s, c.t, c.options)
                      : op == "contains" ? fnd::containsFolded(c.s, c.t, c.options)
                                         : fnd::endsWithFolded(c.s, c.t, c.options);
        EXPECT_EQ(result, c.expected) << c.s << " " << op << " " << c.t << " c=" << c.options.caseInsensitive
                                      << " d=" << c.options.diacriticInsensitive;
    }
}

// compareFolded is expected to return exactly -1, 0 or 1. "b" against "á" with d is 1 because á
// folds to a, and "a" against "ab" shows that a proper prefix sorts first.
TEST(TextMatchTest, CompareFoldedOrdersByFoldedCodePoints) {
    EXPECT_EQ(fnd::compareFolded("abc", "ABD", kC), -1);
    EXPECT_EQ(fnd::compareFolded("Ábc", "abc", kCD), 0);
    EXPECT_EQ(fnd::compareFolded("b", "á", kD), 1);
    EXPECT_EQ(fnd::compareFolded("a", "ab", kNone), -1);
}

// firstGrapheme returns the bytes of the first user-perceived character and graphemeCount the
// number of them. Base plus mark, emoji plus modifier, a flag pair, a joiner sequence and CR LF
// each count as one. The empty text gives "" and 0.
TEST(TextGrapheme, FirstGraphemeKeepsWholeCharacters) {
    struct Case {
        std::string input, expected;
        std::size_t count;
    };
    const Case cases[] = {
        {"", "", 0},
        {"Zoe", "Z", 3},
        {kEDecomposed + "mile", kEDecomposed, 5},
        {"Z\xCC\x8C"
         "aneta",
         "Z\xCC\x8C", 6},                                                             // Ž decomposed
        {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD!", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 2}, // thumbs up + skin tone
        {"\xF0\x9F\x87\xA8\xF0\x9F\x87\xBF\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7",          // flags CZ, FR
         "\xF0\x9F\x87\xA8\xF0\x9F\x87\xBF", 2},
        // family: man ZWJ woman ZWJ girl
        {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7x",
         "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 2},
        {"\r\nx", "\r\n", 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fnd::firstGrapheme(c.input), c.expected) << c.input;
        EXPECT_EQ(fnd::graphemeCount(c.input), c.count) << c.input;
    }
}

TEST(TextCase, LocaleAwareCaseMapping) {
    EXPECT_EQ(fnd::uppercased("istanbul"), "ISTANBUL");
    EXPECT_EQ(fnd::uppercased("istanbul", "tr_TR"), "\xC4\xB0STANBUL");
    EXPECT_EQ(fnd::lowercased("I", "tr_TR"), "\xC4\xB1");
    // ß uppercases to two letters, so the output can be longer than the input.
    EXPECT_EQ(fnd::uppercased("straße"), "STRASSE");
    EXPECT_EQ(fnd::uppercased("žluťoučký"), "ŽLUŤOUČKÝ");
    EXPECT_EQ(fnd::capitalizedWords("hello wORLD čau"), "Hello World Čau");

    // Only the first grapheme changes and the rest is kept as given: "čERVEN" keeps "ERVEN", and
    // decomposed e + mark becomes decomposed E + mark. A leading digit or capital leaves the text
    // unchanged.
    EXPECT_EQ(fnd::firstLetterUppercase(""), "");
    EXPECT_EQ(fnd::firstLetterUppercase("a"), "A");
    EXPECT_EQ(fnd::firstLetterUppercase("birthday tomorrow"), "Birthday tomorrow");
    EXPECT_EQ(fnd::firstLetterUppercase("čERVEN"), "ČERVEN");
    EXPECT_EQ(fnd::firstLetterUppercase("e" + kAcute + "mile"), kEDecomposed + "mile");
    EXPECT_EQ(fnd::firstLetterUppercase("1st anniversary"), "1st anniversary");
    EXPECT_EQ(fnd::firstLetterUppercase("istanbul", "tr_TR"), "\xC4\xB0stanbul");
    EXPECT_EQ(fnd::firstLetterUppercase("istanbul"), "Istanbul");
    EXPECT_EQ(fnd::firstLetterUppercase("Zora"), "Zora");
    // The first grapheme of the initials rule: decomposed, upper-cased.
    EXPECT_EQ(fnd::uppercased(fnd::firstGrapheme(fnd::decomposedLowercase(kEComposed + "va"))), kEDecomposed);
}

TEST(TextWhitespace, TrimAndSplit) {
    const std::string nbsp = "\xC2\xA0", ideographic = "\xE3\x80\x80", lineSeparator = "\xE2\x80\xA8";
    // Non-breaking, ideographic and line-separator spaces are trimmed along with ASCII whitespace
    // and CR LF.
    EXPECT_EQ(fnd::trimWhitespaceAndNewlines(" \t\n" + nbsp + "Main St.\r\n" + ideographic + lineSeparator),
              "Main St.");
    // trimWhitespace leaves the trailing newline, unlike trimWhitespaceAndNewlines.
    EXPECT_EQ(fnd::trimWhitespace(" \tline\n "), "line\n");
    EXPECT_EQ(fnd::trimWhitespaceAndNewlines(" \n\t "), "");
    EXPECT_EQ(fnd::trimWhitespaceAndNewlines("žluť"), "žluť");

    // splitByWhitespace splits at Unicode spaces too and drops empty pieces, while splitString
    // keeps the empty piece between two separators.
    EXPECT_EQ(fnd::splitByWhitespace("  jan\t nov" + nbsp + "ák\n"),
              (std::vector<std::string>{"jan", "nov", "ák"}));
    EXPECT_TRUE(fnd::splitByWhitespace(" \n ").empty());
    EXPECT_EQ(fnd::splitString("a\n\nb", "\n"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(fnd::splitString("abc", "\n"), (std::vector<std::string>{"abc"}));
}

TEST(TextCollation, CzechOrdersHacekAfterBaseLetter) {
    std::vector<std::string> names = {"Dvořák", "Čech", "Cibulka", "Chalupa", "Hora"};
    // The locale is passed explicitly here, so the environment does not matter for this sort.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return fnd::localizedCompare(a, b, "cs_CZ") < 0;
    });
    // Czech: C < Č < D < H < Ch.
    EXPECT_EQ(names, (std::vector<std::string>{"Cibulka", "Čech", "Dvořák", "Hora", "Chalupa"}));

    // ScopedEnvironment puts the former environment back at scope end, so later tests see the
    // default locale again.
    fnd::Environment env = *fnd::environment();
    env.locale = "cs_CZ";
    fnd::ScopedEnvironment scoped(env);
    EXPECT_LT(fnd::localizedCompare("C", "Č"), 0);
    EXPECT_LT(fnd::localizedCompare("Č", "D"), 0);
    EXPECT_EQ(fnd::localizedCaseInsensitiveCompare("čech", "ČECH"), 0);
    // Case-insensitive comparison still separates c from č, because diacritics stay significant.
    EXPECT_NE(fnd::localizedCaseInsensitiveCompare("cech", "čech"), 0);
}

// For every ordered pair in both locales, comparing sort keys as plain byte strings must give the
// same sign as localizedCaseInsensitiveCompare, so callers can sort or index by the key alone.
TEST(TextCollation, SortKeysOrderAsTheCaseInsensitiveComparison) {
    // Case, accents, Czech letters, a prefix, a text whose key outgrows a
    // small buffer, malformed UTF-8 and the empty text.
    const std::string longText(300, 'z');
    const std::vector<std::string> texts = {
        "",          "a",        "A",       "ab",           "Ab",
        "á",         "Á",        "abc",     "Čech",         "čech",
        "cech",      "Cibulka",  "Chalupa", "Hora",         "Zoë",
        "zoe",       "Zoe",      longText,  longText + "a", "Z" + longText,
        "bad \xC3(", "bad \xFF", "bad",
    };
    for (const char* locale : {"en_US", "cs_CZ"}) {
        fnd::Environment env = *fnd::environment();
        env.locale = locale;
        fnd::ScopedEnvironment scoped(env);
        for (const auto& a : texts) {
            for (const auto& b : texts) {
                const int want = fnd::localizedCaseInsensitiveCompare(a, b);
                const std::string ka = fnd::localizedCaseInsensitiveSortKey(a);
                const std::string kb = fnd::localizedCaseInsensitiveSortKey(b);
                // got is exactly -1, 0 or 1, so the test also requires
                // localizedCaseInsensitiveCompare to return only those values.
                const int got = ka < kb ? -1 : (kb < ka ? 1 : 0);
                EXPECT_EQ(got, want) << locale << ": \"" << a << "\" and \"" << b << "\"";
            }
        }
    }
}

TEST(TextCollation, FollowsEnvironmentLocaleChanges) {
    // English puts "Ch" before "D"; Czech after "H". The per-thread collator
    // must follow the environment.
    EXPECT_LT(fnd::localizedCompare("Chalupa", "Hora"), 0);
    fnd::Environment env = *fnd::environment();
    env.locale = "cs_CZ";
    fnd::ScopedEnvironment scoped(env);
    EXPECT_GT(fnd::localizedCompare("Chalupa", "Hora"), 0);
}

// English suffixes follow the last digits, with 11 taking "th", while Czech and German write a
// trailing period.
TEST(TextOrdinal, OrdinalsAsTheLocaleWritesThemAlone) {
    struct Case {
        const char* locale;
        long n;
        const char* text;
    } cases[] = {
        {"en_US", 1, "1st"},   {"en_US", 2, "2nd"},   {"en_US", 3, "3rd"},
        {"en_US", 11, "11th"}, {"en_US", 22, "22nd"}, {"en_US", 31, "31st"},
        {"cs_CZ", 1, "1."},    {"cs_CZ", 15, "15."},  {"de_DE", 3, "3."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fnd::ordinalNumber(c.n, c.locale), c.text) << c.locale << " " << c.n;
    // An empty locale is the environment's.
    fnd::Environment env = *fnd::environment();
    env.locale = "cs_CZ";
    fnd::ScopedEnvironment scoped(env);
    // No locale is passed, so the cs_CZ set by the scoped environment gives "24.".
    EXPECT_EQ(fnd::ordinalNumber(24), "24.");
}

TEST(TextUtf, Utf16LengthsAndCuts) {
    const std::string smile = "\xF0\x9F\x98\x80"; // U+1F600, two UTF-16 units
    // UTF-16 units: 1 for "a", 2 for the smile, 1 for "č", giving 4.
    EXPECT_EQ(fnd::utf16Length("a" + smile + "č"), 4u);
    // Two units would end inside the smile's pair, so the prefix stops before it, at "a".
    EXPECT_EQ(fnd::prefixByUtf16Units("a" + smile + "b", 2), "a");
    EXPECT_EQ(fnd::prefixByUtf16Units("a" + smile + "b", 3), "a" + smile);
    EXPECT_EQ(fnd::utf16ToUtf8(fnd::utf8ToUtf16("ž" + smile)), "ž" + smile);
    // A lone high surrogate becomes the replacement character, and the following x is kept.
    EXPECT_EQ(fnd::utf16ToUtf8(std::u16string(1, u'\xD800') + u"x"), "\xEF\xBF\xBDx");
}

TEST(TextPercent, EncodeAndDecode) {
    // Space and '/' are escaped and non-ASCII is escaped byte by byte; the second argument lists
    // characters to leave as they are.
    EXPECT_EQ(fnd::percentEncode("a b/c"), "a%20b%2Fc");
    EXPECT_EQ(fnd::percentEncode("+420 777/ž", "+"), "+420%20777%2F%C5%BE");
    bool ok = false;
    // Lowercase hex digits decode as well, and ok is set true.
    EXPECT_EQ(fnd::percentDecode("a%20b%2fc%C5%BE", &ok), "a b/cž");
    EXPECT_TRUE(ok);
    // A malformed or cut-off escape sets ok false and, in these cases, returns the input
    // unchanged.
    EXPECT_EQ(fnd::percentDecode("100%", &ok), "100%");
    EXPECT_FALSE(ok);
    EXPECT_EQ(fnd::percentDecode("%zz%4", &ok), "%zz%4");
    EXPECT_FALSE(ok);
}

TEST(TextThreads, FoldAndGraphemesFromSeveralThreads) {
    std::vector<std::thread> threads;
    // Each thread counts failures in its own slot, so no counter is shared, and the join comes
    // before the counts are read.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                // Four threads each make 500 rounds of fold, grapheme and folded-prefix calls at
                // the same time, so any per-thread or shared state these functions keep must give
                // the same results under concurrency.
                if (fnd::foldForSearch("Žofie Nováková", true, true) != "zofie novakova")
                    ++failures[t];
                if (fnd::firstGrapheme("Z\xCC\x8C"
                                       "ofie") != "Z\xCC\x8C")
                    ++failures[t];
                if (!fnd::beginsWithFolded("Šárka", "sar", {true, true}))
                    ++failures[t];
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}
