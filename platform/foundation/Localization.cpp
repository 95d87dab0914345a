/*
 * Loads ".strings" translation tables from a bundle's "<lproj>.lproj" folders and looks up
 * localized texts along a per-thread language search order. File bytes are first turned into UTF-8
 * by decodeText, then StringsParser reads `key = value;` entries. Tables are cached process-wide
 * under a shared mutex: a missing file is cached as null and a malformed one as an empty table.
 * Translated tables lose entries whose format arguments differ from the English table's. Lookups
 * fall back to the English default or the key, format helpers fall back to English when a
 * translation does not fit its arguments, and plural texts pick an ICU plural category as a key
 * suffix.
 */
#include "platform/foundation/Localization.h"

#include "platform/foundation/AsciiText.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <sstream>
#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

namespace fnd {

namespace {

void logWarning(const std::string& message) {
    log(LogLevel::Warning, "Localization: " + message);
}

// ---------------------------------------------------------------- parsing

class StringsParser {
public:
    explicit StringsParser(std::string_view text) : text_(text) {}

    // Reads entries until the text ends or a problem stops it. A key followed directly by ';' maps
    // to itself, so `OK;` gives "OK" -> "OK". A repeated key keeps its last value because of
    // insert_or_assign.
    Result<StringsTable> parse() {
        StringsTable table;
        skipSpaceAndComments();
        while (ok_ && pos_ < text_.size()) {
            std::string key = readToken("a key");
            skipSpaceAndComments();
            if (!ok_)
                break;
            std::string value;
            // peek gives '\0' past the end, so a key that ends the text takes the failing branch.
            if (peek() == ';') {
                value = key;
            } else if (peek() == '=') {
                ++pos_;
                skipSpaceAndComments();
                value = readToken("a value");
                skipSpaceAndComments();
            } else {
                fail("expected \"=\" or \";\" after a key");
                break;
            }
            if (ok_ && peek() != ';')
                fail("expected \";\" after an entry");
            if (!ok_)
                break;
            // Consumes the ';' that closes the entry.
            ++pos_;
            table.insert_or_assign(std::move(key), std::move(value));
            skipSpaceAndComments();
        }
        // Code 1 marks malformed text; parseStringsTable uses code 2 for bytes that are not text.
        if (!ok_)
            return Error(kLocalizationErrorDomain, 1,
                         "Malformed strings table at line " + std::to_string(line()) + ": " + problem_);
        return table;
    }

private:
    char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }

    // Keeps only the first problem and where it happened, so later calls made while parsing winds
    // down do not overwrite it.
    void fail(std::string problem) {
        if (ok_) {
            ok_ = false;
            problem_ = std::move(problem);
            failPos_ = pos_;
        }
    }

    std::size_t line() const {
        std::size_t n = 1;
        for (std::size_t i = 0; i < failPos_ && i < text_.size(); ++i)
            n += text_[i] == '\n';
        return n;
    }

    // A block comment must be closed or parsing fails. A line comment may run to the end of the
    // text.
    void skipSpaceAndComments() {
        while (ok_ && pos_ < text_.size()) {
            char c = text_[pos_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                ++pos_;
            } else if (text_.compare(pos_, 2, "/*") == 0) {
                std::size_t end = text_.find("*/", pos_ + 2);
                if (end == std::string_view::npos) {
                    fail("unterminated comment");
                    return;
                }
                pos_ = end + 2;
            } else if (text_.compare(pos_, 2, "//") == 0) {
                std::size_t end = text_.find('\n', pos_);
                pos_ = end == std::string_view::npos ? text_.size() : end + 1;
            } else {
                return;
            }
        }
    }

    static bool isUnquotedChar(char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '$' || c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
    }

    // An unquoted token may hold only letters, digits and _$+/:.- characters. An empty one fails,
    // naming what was expected, and its empty result is ignored because ok_ is then false.
    std::string readToken(const char* what) {
        if (peek() == '"')
            return readQuoted();
        std::size_t start = pos_;
        while (pos_ < text_.size() && isUnquotedChar(text_[pos_]))
            ++pos_;
        if (pos_ == start)
            fail(std::string("expected ") + what);
        return std::string(text_.substr(start, pos_ - start));
    }

    // The character a backslash escape stands for; \" \\ \' and any other
    // character stand for themselves.
    static char controlEscape(char e) {
        switch (e) {
        case 'n':
            return '\n';
        case 't':
            return '\t';
        case 'r':
            return '\r';
        case 'a':
            return '\a';
        case 'b':
            return '\b';
        case 'f':
            return '\f';
        case 'v':
            return '\v';
        default:
            return e;
        }
    }

    // A high surrogate that no low surrogate followed is written as U+FFFD.
    void flushHighSurrogate(std::string& out) {
        if (pendingHigh_) {
            appendUtf8(out, 0xFFFD);
            pendingHigh_ = 0;
        }
    }

    // \U escapes give UTF-16 code units, so a high surrogate waits for the next unit. For example,
    // \UD83D\UDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A low surrogate with nothing
    // pending becomes U+FFFD.
    void appendUnit(std::string& out, char32_t unit) {
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            flushHighSurrogate(out);
            pendingHigh_ = unit;
            return;
        }
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            if (pendingHigh_) {
                appendUtf8(out, 0x10000 + ((pendingHigh_ - 0xD800) << 10) + (unit - 0xDC00));
                pendingHigh_ = 0;
            } else {
                appendUtf8(out, 0xFFFD);
            }
            return;
        }
        flushHighSurrogate(out);
        appendUtf8(out, unit);
    }

    std::string readQuoted() {
        ++pos_; // opening quote
        std::string out;
        pendingHigh_ = 0;
        while (true) {
            if (pos_ >= text_.size()) {
                fail("unterminated string");
                return out;
            }
            // The text up to the next quote or backslash, taken whole.
            std::size_t end = pos_;
            while (end < text_.size() && text_[end] != '"' && text_[end] != '\\')
                ++end;
            if (end > pos_) {
                flushHighSurrogate(out);
                out.append(text_, pos_, end - pos_);
                pos_ = end;
                continue;
            }
            char c = text_[pos_++];
            if (c == '"')
                break;
            // A backslash as the last byte leaves the string unterminated.
            if (pos_ >= text_.size()) {
                fail("unterminated string");
                return out;
            }
            char e = text_[pos_++];
            if (e == 'U' || e == 'u') {
                char32_t unit = 0;
                int digits = 0;
                // Reading stops at the first non-hex character, so \U41x takes 0x41 and leaves 'x'
                // as text.
                for (; digits < 4 && pos_ < text_.size() && hexDigitValue(text_[pos_]) >= 0; ++digits)
                    unit = unit * 16 + static_cast<char32_t>(hexDigitValue(text_[pos_++]));
                if (digits == 0) {
                    fail("\\U without hexadecimal digits");
                    return out;
                }
                appendUnit(out, unit);
            } else if (e >= '0' && e <= '7') {
                char32_t value = static_cast<char32_t>(e - '0');
                for (int digits = 1;
                     digits < 3 && pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '7'; ++digits)
                    value = value * 8 + static_cast<char32_t>(text_[pos_++] - '0');
                appendUnit(out, value);
            } else {
                flushHighSurrogate(out);
                out += controlEscape(e);
            }
        }
        flushHighSurrogate(out);
        return out;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    bool ok_ = true;
    std::string problem_;
    std::size_t failPos_ = 0;
    char32_t pendingHigh_ = 0;
};

// Text of a file in UTF-8: a UTF-8 byte-order mark is dropped, UTF-16 with a
// byte-order mark is converted. Nullopt for invalid UTF-8 or odd UTF-16.
std::optional<std::string> decodeText(std::string_view bytes) {
    auto starts = [&](const char* bom, std::size_t n) {
        return bytes.size() >= n && bytes.compare(0, n, bom, n) == 0;
    };
    if (starts("\xEF\xBB\xBF", 3))
        bytes.remove_prefix(3);
    // The UTF-16 marks are tested after any UTF-8 mark has been removed.
    bool little = starts("\xFF\xFE", 2);
    bool big = starts("\xFE\xFF", 2);
    if (little || big) {
        bytes.remove_prefix(2);
        if (bytes.size() % 2)
            return std::nullopt;
        std::u16string units(bytes.size() / 2, u'\0');
        for (std::size_t i = 0; i < units.size(); ++i) {
            // Each byte pair forms one code unit, with the low byte first for little-endian. For
            // example, after FF FE, the bytes 41 00 give U+0041.
            auto lo = static_cast<unsigned char>(bytes[2 * i + (little ? 0 : 1)]);
            auto hi = static_cast<unsigned char>(bytes[2 * i + (little ? 1 : 0)]);
            units[i] = static_cast<char16_t>(hi << 8 | lo);
        }
        return utf16ToUtf8(units);
    }
    if (!isValidUtf8(bytes))
        return std::nullopt;
    return std::string(bytes);
}

// ---------------------------------------------------------------- tables

struct Cache {
    std::shared_mutex mutex;
    // "<bundle>\0<lproj>\0<table>" -> the table; null when there is no file.
    std::unordered_map<std::string, std::shared_ptr<const StringsTable>> tables;
};

Cache& cache() {
    static Cache* instance = new Cache; // never destroyed: lookups may run during exit
    return *instance;
}

// An absent or unreadable file gives null, which table() caches as "no table". A malformed file
// logs a warning and gives an empty table, so lookups move on to the next language without reading
// the file again.
std::shared_ptr<const StringsTable> loadTable(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return nullptr;
    std::stringstream ss;
    ss << in.rdbuf();
    Result<StringsTable> table = parseStringsTable(ss.str());
    if (!table) {
        logWarning("ignoring " + file.string() + ": " + table.error().localizedDescription());
        return std::make_shared<const StringsTable>();
    }
    return std::make_shared<const StringsTable>(std::move(*table));
}

// The language the texts are written in first: its tables hold the English
// defaults the translations follow.
const std::string kDevelopmentLanguage = "en";

// The translated table without the entries whose format reads other
// arguments than the English entry's (another conversion, one more or one
// fewer): a lookup of such a key falls back to the English text, so a faulty
// translation can never make a text read an argument the wrong way.
std::shared_ptr<const StringsTable> withoutMisfitFormats(std::shared_ptr<const StringsTable> translated,
                                                         const std::shared_ptr<const StringsTable>& english,
                                                         const std::filesystem::path& file) {
    // With no English table there is nothing to compare against, so the translation is kept whole.
    if (!english)
        return translated;
    std::vector<std::string> misfits;
    for (const auto& [key, value] : *translated) {
        const auto original = english->find(key);
        // Keys missing from the English table, and pairs where neither text holds a '%', are not
        // compared.
        if (original == english->end() ||
            (value.find('%') == std::string::npos && original->second.find('%') == std::string::npos))
            continue;
        if (formatArgumentKinds(value) != formatArgumentKinds(original->second))
            misfits.push_back(key);
    }
    if (misfits.empty())
        return translated;
    // The table is copied only when something is removed, so a shared table is never changed in
    // place.
    auto kept = std::make_shared<StringsTable>(*translated);
    for (const std::string& key : misfits) {
        logWarning("ignoring \"" + key + "\" in " + file.string() +
                   ": its placeholders differ from the English text's");
        kept->erase(key);
    }
    return kept;
}

// Returns the cached table for bundle, lproj and name, reading the file on first use. NUL bytes
// separate the three parts of the key so they cannot run together. Loading happens outside the
// lock, so two threads may load the same table; try_emplace keeps whichever was stored first, and
// every caller gets that one pointer.
std::shared_ptr<const StringsTable> table(const std::filesystem::path& bundle, const std::string& lproj,
                                          std::string_view name) {
    std::string key = bundle.native();
    key += '\0';
    key += lproj;
    key += '\0';
    key += name;
    Cache& c = cache();
    {
        std::shared_lock lock(c.mutex);
        if (auto it = c.tables.find(key); it != c.tables.end())
            return it->second;
    }
    // Table names come from the code, but keep them to one path component.
    std::shared_ptr<const StringsTable> loaded;
    // Names that are empty, hold '/' or are "." or ".." are cached as null without touching the
    // disk.
    if (!name.empty() && name.find('/') == std::string_view::npos && name != "." && name != "..") {
        const std::filesystem::path file = bundle / (lproj + ".lproj") / (std::string(name) + ".strings");
        loaded = loadTable(file);
        if (loaded && lproj != kDevelopmentLanguage)
            loaded = withoutMisfitFormats(std::move(loaded), table(bundle, kDevelopmentLanguage, name), file);
    }
    std::unique_lock lock(c.mutex);
    return c.tables.try_emplace(std::move(key), std::move(loaded)).first->second;
}

// The search order, rebuilt per thread when the environment changes.
const std::vector<std::string>& searchOrder() {
    struct PerThread {
        std::uint64_t generation = 0;
        std::vector<std::string> order;
    };
    thread_local PerThread state;
    // A changed generation rebuilds the order. The returned reference belongs to this thread and
    // holds the new list after the next rebuild.
    std::uint64_t generation = environmentGeneration();
    if (state.generation != generation) {
        state.generation = generation;
        state.order = localizationSearchOrder();
    }
    return state.order;
}

// A text the user's language lacks is shown in English: said once per key
// and language, so a missing translation shows in the log.
void noteMissingTranslation(const std::string& language, std::string_view key, std::string_view tableName) {
    static std::mutex mutex;
    static std::set<std::string> said;
    // NUL separators keep language, table and key apart. The set grows by one entry for each
    // distinct combination reported.
    std::string entry = language + '\0' + std::string(tableName) + '\0' + std::string(key);
    {
        std::lock_guard lock(mutex);
        if (!said.insert(std::move(entry)).second)
            return;
    }
    logWarning("no " + language + " text for \"" + std::string(key) + "\" in table " +
               std::string(tableName) + "; the English one is shown");
}

std::string lookup(const std::filesystem::path& bundle, std::string_view key, std::string_view englishDefault,
                   std::string_view tableName) {
    // localizationSearchOrder always adds "en", so front() has an element.
    const std::vector<std::string>& order = searchOrder();
    // English in any region reads the English texts as its own.
    const std::string& first = order.front();
    // "en", "en-GB" and "en_US" count as English; "eng" does not.
    const bool english =
        first.rfind("en", 0) == 0 && (first.size() == 2 || first[2] == '-' || first[2] == '_');
    for (const std::string& lproj : order) {
        // Reaching "en" means no earlier language had a non-empty text. The note is made even if
        // the English table lacks the key too.
        if (lproj == "en" && !english)
            noteMissingTranslation(first, key, tableName);
        auto t = table(bundle, lproj, tableName);
        if (!t)
            continue;
        // An empty value counts as missing, so the search goes on.
        if (auto it = t->find(key); it != t->end() && !it->second.empty())
            return it->second;
    }
    // With no text in any table, the English default is returned, or the key itself when there is
    // no default.
    return std::string(englishDefault.empty() ? key : englishDefault);
}

// Allows only letters, digits, '-' and '_', up to 32 characters, so "<name>.lproj" stays a single
// path component.
bool isSafeLanguageName(std::string_view name) {
    if (name.empty() || name.size() > 32)
        return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '_'))
            return false;
    return true;
}

} // namespace

Result<StringsTable> parseStringsTable(std::string_view bytes) {
    std::optional<std::string> text = decodeText(bytes);
    if (!text)
        return Error(kLocalizationErrorDomain, 2, "Strings table is not UTF-8 or UTF-16 text");
    return StringsParser(*text).parse();
}

std::filesystem::path localizationBundlePath() {
    const auto env = environment();
    if (!env->localizationBundle.empty())
        return env->localizationBundle;
    return Bundle::main().path();
}

// For each preferred language, adds the name, the name with '-' and '_' swapped, and the part
// before either. For example, "pt-BR" gives "pt-BR", "pt_BR" and "pt". Duplicates and names that
// fail isSafeLanguageName are skipped, and "en" closes the list unless it is already there.
std::vector<std::string> localizationSearchOrder() {
    std::vector<std::string> order;
    auto add = [&](std::string name) {
        if (isSafeLanguageName(name) && std::find(order.begin(), order.end(), name) == order.end())
            order.push_back(std::move(name));
    };
    for (const std::string& language : preferredLanguages()) {
        add(language);
        std::string swapped = language;
        for (char& ch : swapped)
            ch = ch == '-' ? '_' : ch == '_' ? '-' : ch;
        add(swapped);
        add(language.substr(0, language.find_first_of("-_")));
    }
    add("en");
    return order;
}

std::string localizedString(std::string_view key, std::string_view englishDefault, std::string_view table) {
    return lookup(localizationBundlePath(), key, englishDefault, table);
}

std::string localizedStringInBundle(const std::filesystem::path& bundle, std::string_view key,
                                    std::string_view englishDefault, std::string_view table) {
    return lookup(bundle, key, englishDefault, table);
}

// When the translated format does not fit the arguments but the English default does, the problem
// is logged and the English result is returned. Otherwise the first result is returned with its
// problem.
FormattedString formatLocalizedChecked(std::string_view key, std::string_view englishDefault,
                                       std::string_view table, const fnd::Array& args) {
    std::string format = localizedString(key, englishDefault, table);
    FormattedString formatted = formatStringChecked(format, args);
    if (!formatted.problem)
        return formatted;
    // Skipped when there is no default, or when the lookup already returned the English default.
    if (!englishDefault.empty() && format != englishDefault) {
        FormattedString fallback = formatStringChecked(englishDefault, args);
        if (!fallback.problem) {
            logWarning("translation of \"" + std::string(key) + "\" in table " + std::string(table) +
                       " does not fit its arguments (" + formatted.problem->localizedDescription() +
                       "); using the English text");
            return fallback;
        }
    }
    return formatted;
}

std::string formatLocalized(std::string_view key, std::string_view englishDefault, std::string_view table,
                            const fnd::Array& args) {
    return formatLocalizedChecked(key, englishDefault, table, args).text;
}

// Asks ICU for the plural category of `count` in `language`, for example "one" for 1 in "en". A
// failure or an empty answer gives "other". Lproj names such as "pt_BR" are passed as ICU locale
// IDs.
std::string pluralCategory(std::string_view language, std::int64_t count) {
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::PluralRules> rules(
        icu::PluralRules::forLocale(icu::Locale(std::string(language).c_str()), status));
    if (U_FAILURE(status) || !rules)
        return "other";
    std::string category;
    rules->select(static_cast<double>(count)).toUTF8String(category);
    return category.empty() ? "other" : category;
}

// In each table of the search order, tries "<key>_<category>" and then "<key>_other". For key
// "files" and count 3 in "en", that is "files_other". A found form key is looked up again through
// formatLocalized, with the English form as default. When no table has a form, the English text is
// formatted directly.
std::string formatLocalizedCount(std::string_view key, std::int64_t count, std::string_view englishOne,
                                 std::string_view englishOther, std::string_view tableName,
                                 const fnd::Array& args) {
    // The English text is singular only for exactly 1; translated tables go by the ICU category
    // instead.
    const std::string_view english = count == 1 ? englishOne : englishOther;
    const std::filesystem::path bundle = localizationBundlePath();
    for (const std::string& lproj : searchOrder()) {
        auto t = table(bundle, lproj, tableName);
        if (!t)
            continue;
        for (const std::string& category : {pluralCategory(lproj, count), std::string("other")}) {
            const std::string formKey = std::string(key) + "_" + category;
            if (auto it = t->find(formKey); it != t->end() && !it->second.empty())
                return formatLocalized(formKey, english, tableName, args);
        }
    }
    return formatString(english, args);
}

// Drops every cached table, including the nulls for missing files, so files are read again.
// Per-thread search orders and the missing-translation notes are kept.
void clearLocalizationCache() {
    Cache& c = cache();
    std::unique_lock lock(c.mutex);
    c.tables.clear();
}

} // namespace fnd
