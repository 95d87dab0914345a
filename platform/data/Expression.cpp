/*
 * Builds predicate expressions over key paths and evaluates them in two ways: in memory against
 * one object through a KeyPathResolver, or compiled into a SQLite WHERE fragment with a list of
 * bound values. Comparison expressions are validated when they are built. A constant LIKE pattern
 * or MATCHES regular expression is prepared at that point and shared by later evaluations. The
 * in-memory comparisons copy SQLite's storage-class order, column affinities and null handling, so
 * that a predicate gives the same answer whether it runs on a fetched object or inside a query.
 * The same tree can also be printed back as predicate text and searched for the key paths it uses.
 */
#include "platform/data/Expression.h"

#include "platform/foundation/Text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sqlite3.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace data {

// ---------------------------------------------------------------------------
// Operands

Operand Operand::constant(fnd::Value v) {
    Operand o;
    o.kind = Kind::Constant;
    o.value = std::move(v);
    return o;
}

Operand Operand::path(std::vector<std::string> keys) {
    Operand o;
    o.kind = Kind::KeyPath;
    o.keyPath = std::move(keys);
    return o;
}

Operand Operand::self() {
    Operand o;
    o.kind = Kind::Self;
    return o;
}

// ---------------------------------------------------------------------------
// Text folding and matching

namespace {

// Turns the option bits into the foundation's match flags; the bits are kCaseInsensitive and
// kDiacriticInsensitive.
fnd::TextMatch textMatch(unsigned options) {
    fnd::TextMatch m;
    m.caseInsensitive = (options & kCaseInsensitive) != 0;
    m.diacriticInsensitive = (options & kDiacriticInsensitive) != 0;
    return m;
}

// Reads one UTF-8 code point at i and advances i past it. Bad input yields U+FFFD and always
// advances at least one byte, so callers that loop cannot stall. Example: bytes C3 A9 give c =
// 0x03, then (0x03 << 6) | 0x29 = 0xE9.
char32_t decodeUtf8(std::string_view s, std::size_t& i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int extra = 0;
    char32_t c = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        c = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        c = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        c = b0 & 0x07;
        min = 0x10000;
    } else {
        ++i;
        return 0xFFFD;
    }
    // A missing or non-continuation byte stops the sequence there, and i is left at that byte so
    // it is read again as the start of the next character.
    std::size_t k = i + 1;
    for (int n = 0; n < extra; ++n, ++k) {
        if (k >= s.size() || (byte(k) & 0xC0) != 0x80) {
            i = k;
            return 0xFFFD;
        }
        c = (c << 6) | (byte(k) & 0x3F);
    }
    i = k;
    // Rejects overlong forms, values past U+10FFFF and surrogates. Example: C0 80 decodes to 0,
    // which is below min 0x80, so it becomes U+FFFD.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0xFFFD;
    return c;
}

bool isCombiningMark(char32_t c) {
    // Code points below U+0300 are never treated as marks. Above that, any non-zero canonical
    // combining class counts.
    return c >= 0x300 && u_getCombiningClass(static_cast<UChar32>(c)) != 0;
}

// Splits text into characters: a code point with the combining marks after it.
std::vector<std::string_view> characters(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    // Example: "e" followed by U+0301 becomes one element. The pattern and the text are both split
    // this way, so '?' and literal tokens consume a whole accented character.
    while (i < s.size()) {
        std::size_t start = i;
        decodeUtf8(s, i);
        while (i < s.size()) {
            std::size_t next = i;
            if (!isCombiningMark(decodeUtf8(s, next)))
                break;
            i = next;
        }
        out.push_back(s.substr(start, i - start));
    }
    return out;
}

} // namespace

std::string foldText(std::string_view s, unsigned options) {
    // With no options the text is returned unchanged, which skips the foldForSearch call.
    if (options == 0)
        return std::string(s);
    return fnd::foldForSearch(s, (options & kCaseInsensitive) != 0, (options & kDiacriticInsensitive) != 0);
}

// Tokenizes a LIKE pattern. Literal runs are folded with the same options that matches() later
// uses on the text, then split into characters. Example: "a**b?" gives tokens a, AnyRun, b,
// AnyOne.
LikePattern::LikePattern(std::string_view pattern, unsigned options) : options_(options) {
    fnd::TextMatch m = textMatch(options);
    std::string literal;
    auto flush = [&] {
        if (literal.empty())
            return;
        std::string folded = fnd::foldForSearch(literal, m.caseInsensitive, m.diacriticInsensitive);
        for (std::string_view ch : characters(folded))
            tokens_.push_back(Token{Token::Kind::Literal, std::string(ch)});
        literal.clear();
    };
    for (std::size_t i = 0; i < pattern.size();) {
        char c = pattern[i];
        if (c == '*' || c == '?') {
            flush();
            Token::Kind kind = c == '*' ? Token::Kind::AnyRun : Token::Kind::AnyOne;
            // Adjacent '*' wildcards collapse into one AnyRun. They match the same texts, and the
            // single back-track point in matches() only needs one.
            if (!(kind == Token::Kind::AnyRun && !tokens_.empty() &&
                  tokens_.back().kind == Token::Kind::AnyRun))
                tokens_.push_back(Token{kind, {}});
            ++i;
        } else if (c == '\\' && i + 1 < pattern.size()) {
            std::size_t start = ++i;
            decodeUtf8(pattern, i);
            literal.append(pattern.substr(start, i - start));
        } else {
            std::size_t start = i;
            decodeUtf8(pattern, i);
            literal.append(pattern.substr(start, i - start));
        }
    }
    flush();
}

bool LikePattern::matches(std::string_view text) const {
    fnd::TextMatch m = textMatch(options_);
    std::string folded = fnd::foldForSearch(text, m.caseInsensitive, m.diacriticInsensitive);
    std::vector<std::string_view> chars = characters(folded);
    // Greedy matching with one back-track point at the last '*': linear in
    // practice, quadratic at worst, never exponential.
    std::size_t t = 0, p = 0;
    std::size_t starP = std::string::npos, starT = 0;
    // Trace of "a*c" against "abc". 'a' matches. The star records starP = 1 and starT = 1. Then
    // 'b' fails against 'c', so p returns to 2 and t to 2. 'c' matches, both indexes reach the
    // end, and the result is true.
    while (t < chars.size()) {
        if (p < tokens_.size() && tokens_[p].kind == Token::Kind::AnyRun) {
            starP = p++;
            starT = t;
        } else if (p < tokens_.size() &&
                   (tokens_[p].kind == Token::Kind::AnyOne || tokens_[p].text == chars[t])) {
            ++p;
            ++t;
        } else if (starP != std::string::npos) {
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    // Text is used up. Only trailing stars may remain, because each one can match nothing.
    while (p < tokens_.size() && tokens_[p].kind == Token::Kind::AnyRun)
        ++p;
    return p == tokens_.size();
}

// BEGINSWITH, ENDSWITH and CONTAINS use the foundation's folded matchers. LIKE builds a pattern
// for each call. Any other operator gives false.
bool matchText(Operator op, unsigned options, std::string_view text, std::string_view pattern) {
    fnd::TextMatch m = textMatch(options);
    switch (op) {
    case Operator::BeginsWith:
        return fnd::beginsWithFolded(text, pattern, m);
    case Operator::EndsWith:
        return fnd::endsWithFolded(text, pattern, m);
    case Operator::Contains:
        return fnd::containsFolded(text, pattern, m);
    case Operator::Like:
        return LikePattern(pattern, options).matches(text);
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------
// Regular expressions

struct Regex::Impl {
    // Owned compiled ICU pattern. Its source was already diacritic-folded when the options asked
    // for it.
    std::unique_ptr<icu::RegexPattern> pattern;
    // Kept so matches() folds the text the same way the pattern was folded.
    unsigned options = 0;
};

Regex::Regex(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Regex::~Regex() = default;

// Diacritic folding is done by rewriting the pattern text. Case folding is left to ICU's
// case-insensitive flag, so the pattern's syntax is not lowercased.
fnd::Result<std::shared_ptr<const Regex>> Regex::compile(std::string_view pattern, unsigned options) {
    std::string text =
        (options & kDiacriticInsensitive) ? fnd::foldForSearch(pattern, false, true) : std::string(pattern);
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    uint32_t flags = (options & kCaseInsensitive) ? UREGEX_CASE_INSENSITIVE : 0;
    auto impl = std::make_unique<Impl>();
    impl->options = options;
    impl->pattern.reset(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(text), flags, parseError, status));
    // A compile failure, or a null pattern with a success status, is reported as an argument error
    // that carries ICU's error name.
    if (U_FAILURE(status) || !impl->pattern)
        return fnd::Error(kPredicateErrorDomain, PredicateArgumentError,
                          std::string("invalid regular expression (") + u_errorName(status) + ")");
    return std::shared_ptr<const Regex>(new Regex(std::move(impl)));
}

bool Regex::matches(std::string_view text) const {
    std::string folded;
    if (impl_->options & kDiacriticInsensitive) {
        folded = fnd::foldForSearch(text, false, true);
        text = folded;
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // A new matcher is made for each call, so one shared const Regex can be used by concurrent
    // evaluations without shared matcher state.
    std::unique_ptr<icu::RegexMatcher> matcher(impl_->pattern->matcher(u, status));
    if (U_FAILURE(status) || !matcher)
        return false;
    // A bound on the match engine's work: a pathological pattern over long
    // text fails the match instead of hanging a fetch.
    matcher->setTimeLimit(100, status);
    // RegexMatcher::matches needs the whole text to match, not only a substring. A timeout or
    // other failure leaves status failed and gives false.
    bool result = matcher->matches(status);
    return U_SUCCESS(status) && result;
}

// ---------------------------------------------------------------------------
// Value comparison with SQLite's rules

namespace {

// The numeric values give SQLite's cross-class order: null before numbers, numbers before text,
// text before blobs.
enum class StorageClass { Null = 0, Number = 1, Text = 2, Blob = 3 };

// Bools and dates count as numbers, matching how they compare as stored. Arrays, dictionaries and
// anything unlisted fall to Null.
StorageClass storageClass(const fnd::Value& v) {
    switch (v.type()) {
    case fnd::Value::Type::Bool:
    case fnd::Value::Type::Integer:
    case fnd::Value::Type::Real:
    case fnd::Value::Type::Decimal:
    case fnd::Value::Type::Date:
        return StorageClass::Number;
    case fnd::Value::Type::String:
        return StorageClass::Text;
    case fnd::Value::Type::Data:
        return StorageClass::Blob;
    default:
        return StorageClass::Null;
    }
}

bool isIntegral(const fnd::Value& v) {
    return v.isBool() || v.isInteger();
}

// A date compares by its seconds since the reference date; every other number by its real value.
double numberOf(const fnd::Value& v) {
    if (v.isDate())
        return v.asDate().timeIntervalSinceReferenceDate();
    return v.asReal();
}

int compareNumbers(const fnd::Value& a, const fnd::Value& b) {
    // Two integral values compare as 64-bit integers, so large integers that doubles cannot tell
    // apart still order correctly.
    if (isIntegral(a) && isIntegral(b)) {
        std::int64_t x = a.asInteger(), y = b.asInteger();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    double x = numberOf(a), y = numberOf(b);
    if (std::isnan(x) || std::isnan(y)) // SQLite stores NaN as NULL; order it first among numbers
        return std::isnan(x) ? (std::isnan(y) ? 0 : -1) : 1;
    return x < y ? -1 : (x > y ? 1 : 0);
}

// The value NUMERIC affinity makes of text: an integer or a real when the
// whole text (spaces around allowed) is a decimal number, else the text.
fnd::Value numericAffinity(const fnd::Value& v) {
    if (!v.isString())
        return v;
    const std::string_view s = v.stringView();
    // Trims surrounding whitespace, then accepts an optional sign, digits with an optional
    // fraction, and an optional exponent. Examples: " 12 " gives integer 12, ".5" gives 0.5, "1e5"
    // gives 100000.0, while "1e", "abc" and "12x" stay text.
    std::size_t b = 0, e = s.size();
    auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (b < e && space(s[b]))
        ++b;
    while (e > b && space(s[e - 1]))
        --e;
    std::size_t i = b;
    if (i < e && (s[i] == '+' || s[i] == '-'))
        ++i;
    std::size_t digits = 0;
    bool real = false;
    while (i < e && s[i] >= '0' && s[i] <= '9')
        ++i, ++digits;
    if (i < e && s[i] == '.') {
        real = true;
        ++i;
        while (i < e && s[i] >= '0' && s[i] <= '9')
            ++i, ++digits;
    }
    // A sign or point with no digits, such as "-" or ".", is not a number.
    if (digits == 0)
        return v;
    if (i < e && (s[i] == 'e' || s[i] == 'E')) {
        real = true;
        ++i;
        if (i < e && (s[i] == '+' || s[i] == '-'))
            ++i;
        std::size_t expDigits = 0;
        while (i < e && s[i] >= '0' && s[i] <= '9')
            ++i, ++expDigits;
        if (expDigits == 0)
            return v;
    }
    if (i != e)
        return v;
    std::string number(s.substr(b, e - b));
    if (!real) {
        // An integer that overflows long long sets errno to ERANGE and falls through to strtod.
        // Example: "9223372036854775808" becomes a real.
        errno = 0;
        char* end = nullptr;
        long long n = std::strtoll(number.c_str(), &end, 10);
        if (errno == 0)
            return fnd::Value(n);
    }
    return fnd::Value(std::strtod(number.c_str(), nullptr));
}

// Number-class values are rewritten as the text SQLite would produce for them. Any other value
// passes unchanged.
fnd::Value textAffinity(const fnd::Value& v) {
    if (storageClass(v) != StorageClass::Number)
        return v;
    return fnd::Value(sqliteNumberText(v));
}

enum class Affinity { None, Numeric, Text };

// Only operands that come from a column carry an affinity. Constants get None and are converted to
// suit the column they meet.
Affinity affinityOf(const fnd::Value& v, bool column) {
    if (!column)
        return Affinity::None;
    switch (storageClass(v)) {
    case StorageClass::Number:
        return Affinity::Numeric;
    case StorageClass::Text:
        return Affinity::Text;
    default:
        return Affinity::None;
    }
}

} // namespace

std::string sqliteNumberText(const fnd::Value& v) {
    // Bools and integers print as plain integers, so true becomes "1". Other numbers, dates
    // included, go through SQLite's own formatter with 15 significant digits.
    if (isIntegral(v))
        return std::to_string(v.asInteger());
    char buffer[64];
    sqlite3_snprintf(sizeof buffer, buffer, "%!.15g", numberOf(v));
    return buffer;
}

// Compares storage class first. Within a class: numbers numerically, text by byte order of the
// UTF-8, blobs byte by byte.
int compareStorageOrder(const fnd::Value& a, const fnd::Value& b) {
    StorageClass ca = storageClass(a), cb = storageClass(b);
    if (ca != cb)
        return static_cast<int>(ca) < static_cast<int>(cb) ? -1 : 1;
    switch (ca) {
    case StorageClass::Null:
        return 0;
    case StorageClass::Number:
        return compareNumbers(a, b);
    case StorageClass::Text: {
        int r = a.stringView().compare(b.stringView());
        return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    case StorageClass::Blob: {
        const fnd::Data& x = a.asData();
        const fnd::Data& y = b.asData();
        if (std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end()))
            return -1;
        return std::lexicographical_compare(y.begin(), y.end(), x.begin(), x.end()) ? 1 : 0;
    }
    }
    return 0;
}

// Applies affinity as SQLite does before comparing. Numeric affinity on one side converts the
// other side. Otherwise text affinity converts an operand with no affinity. Example: a column
// holding 5 against the constant "5" gives 5 against 5, so they are equal. A text column "5"
// against the constant 5 gives "5" against "5".
int compareStored(const fnd::Value& a, bool aIsColumn, const fnd::Value& b, bool bIsColumn) {
    Affinity aa = affinityOf(a, aIsColumn), ba = affinityOf(b, bIsColumn);
    if (aa == Affinity::Numeric && ba != Affinity::Numeric)
        return compareStorageOrder(a, numericAffinity(b));
    if (ba == Affinity::Numeric && aa != Affinity::Numeric)
        return compareStorageOrder(numericAffinity(a), b);
    if (aa == Affinity::Text && ba == Affinity::None)
        return compareStorageOrder(a, textAffinity(b));
    if (ba == Affinity::Text && aa == Affinity::None)
        return compareStorageOrder(textAffinity(a), b);
    return compareStorageOrder(a, b);
}

// ---------------------------------------------------------------------------
// Construction

std::shared_ptr<const Expression> Expression::constant(bool value) {
    // True and False are leaf kinds with no children and no operands.
    return std::make_shared<const Expression>(value ? Kind::True : Kind::False);
}

// The kind is not checked here. evaluate, compile and describe read children_ only for And, Or and
// Not.
std::shared_ptr<const Expression>
Expression::compound(Kind kind, std::vector<std::shared_ptr<const Expression>> children) {
    auto e = std::make_shared<Expression>(kind);
    e->children_ = std::move(children);
    return e;
}

namespace {

bool isScalar(const fnd::Value& v) {
    return !v.isArray() && !v.isDictionary();
}

} // namespace

fnd::Result<std::shared_ptr<const Expression>> Expression::comparison(Operator op, unsigned options,
                                                                      Operand lhs, Operand rhs) {
    // Every rejection is a PredicateArgumentError in kPredicateErrorDomain, so callers see
    // construction problems in one domain.
    auto fail = [](const char* text) {
        return fnd::Error(kPredicateErrorDomain, PredicateArgumentError, std::string(text));
    };
    if (lhs.kind == Operand::Kind::Constant && !isScalar(lhs.value))
        return fail("a list is only allowed on the right of IN or BETWEEN");
    // IN and BETWEEN need a constant array of scalars on the right, and BETWEEN exactly two of
    // them. The evaluation and SQL code index bounds[0] and bounds[1] relying on this.
    if (op == Operator::In || op == Operator::Between) {
        if (rhs.kind != Operand::Kind::Constant || !rhs.value.isArray())
            return fail(op == Operator::In ? "IN needs a list: {a, b} or an array argument"
                                           : "BETWEEN needs a list of two bounds: {low, high}");
        for (const fnd::Value& v : rhs.value.asArray())
            if (!isScalar(v))
                return fail("list elements must be single values");
        if (op == Operator::Between && rhs.value.asArray().size() != 2)
            return fail("BETWEEN needs a list of two bounds: {low, high}");
    } else if (rhs.kind == Operand::Kind::Constant && !isScalar(rhs.value)) {
        return fail("a list is only allowed on the right of IN or BETWEEN");
    }
    auto e = std::make_shared<Expression>(Kind::Comparison);
    e->op_ = op;
    e->options_ = options;
    // A constant pattern is prepared once here. An invalid constant regular expression fails
    // construction, while a pattern that comes from a key path is compiled at each evaluation
    // instead.
    if (op == Operator::Matches && rhs.kind == Operand::Kind::Constant && rhs.value.isString())
        e->regex_ = FND_TRY(Regex::compile(rhs.value.stringView(), options));
    if (op == Operator::Like && rhs.kind == Operand::Kind::Constant && rhs.value.isString())
        e->likePattern_ = std::make_shared<const LikePattern>(rhs.value.stringView(), options);
    e->lhs_ = std::move(lhs);
    e->rhs_ = std::move(rhs);
    return std::shared_ptr<const Expression>(std::move(e));
}

// ---------------------------------------------------------------------------
// Evaluation

namespace {

// Constants are returned as they are. Self asks the resolver for the empty key path. A resolved
// array or dictionary becomes null, so collection-valued key paths compare like a missing value.
fnd::Value resolve(const Operand& o, const KeyPathResolver& object) {
    if (o.kind == Operand::Kind::Constant)
        return o.value;
    static const std::vector<std::string> selfPath;
    fnd::Value v = object.valueForKeyPath(o.kind == Operand::Kind::Self ? selfPath : o.keyPath);
    if (!isScalar(v))
        return {};
    return v;
}

} // namespace

// Empty And is true and empty Or is false, the identities of their operators. A Not with no child
// is true. compileCompound and describe give the same three results.
bool Expression::evaluate(const KeyPathResolver& object) const {
    switch (kind_) {
    case Kind::True:
        return true;
    case Kind::False:
        return false;
    case Kind::And:
        for (const auto& c : children_)
            if (!c->evaluate(object))
                return false;
        return true;
    case Kind::Or:
        for (const auto& c : children_)
            if (c->evaluate(object))
                return true;
        return false;
    case Kind::Not:
        // Only the first child of a Not is evaluated; any others are ignored.
        return children_.empty() || !children_.front()->evaluate(object);
    case Kind::Comparison:
        return compareValues(resolve(lhs_, object), resolve(rhs_, object));
    }
    return false;
}

bool Expression::compareValues(const fnd::Value& l, const fnd::Value& r) const {
    // Ordering of two non-null values under this comparison's options:
    // folded text without affinities (as morvaines_fold's results in SQL),
    // else the stored comparison.
    auto order = [&](const fnd::Value& a, bool aColumn, const fnd::Value& b, bool bColumn) {
        // With options set, strings are folded and compared by plain storage order, with no
        // affinities applied.
        if (options_ != 0) {
            fnd::Value fa = a.isString() ? fnd::Value(foldText(a.stringView(), options_)) : a;
            fnd::Value fb = b.isString() ? fnd::Value(foldText(b.stringView(), options_)) : b;
            return compareStorageOrder(fa, fb);
        }
        return compareStored(a, aColumn, b, bColumn);
    };
    bool lc = lhs_.isColumn(), rc = rhs_.isColumn();
    switch (op_) {
    case Operator::Equal:
    case Operator::NotEqual: {
        // Null equals only null, as in SQL's IS. This matches the IS / IS NULL forms produced by
        // ComparisonSql::equality.
        bool equal = (l.isNull() || r.isNull()) ? (l.isNull() && r.isNull()) : order(l, lc, r, rc) == 0;
        return op_ == Operator::Equal ? equal : !equal;
    }
    case Operator::Less:
    case Operator::LessOrEqual:
    case Operator::Greater:
    case Operator::GreaterOrEqual: {
        // Any null operand makes an ordering false, matching the "0" and IS NOT NULL guards in the
        // SQL.
        if (l.isNull() || r.isNull())
            return false;
        int c = order(l, lc, r, rc);
        switch (op_) {
        case Operator::Less:
            return c < 0;
        case Operator::LessOrEqual:
            return c <= 0;
        case Operator::Greater:
            return c > 0;
        default:
            return c >= 0;
        }
    }
    case Operator::Between: {
        const fnd::Array& bounds = r.asArray();
        if (l.isNull() || bounds.size() != 2 || bounds[0].isNull() || bounds[1].isNull())
            return false;
        // Bounds are constants, so they get no affinity. Example: with a column value 5 and bounds
        // {1, 10}, 5 >= 1 and 5 <= 10 give true.
        return order(l, lc, bounds[0], false) >= 0 && order(l, lc, bounds[1], false) <= 0;
    }
    case Operator::In: {
        // A null left side is true only when the list holds a null; null elements never equal a
        // non-null value.
        for (const fnd::Value& v : r.asArray()) {
            if (l.isNull() || v.isNull()) {
                if (l.isNull() && v.isNull())
                    return true;
                continue;
            }
            if (order(l, lc, v, false) == 0)
                return true;
        }
        return false;
    }
    case Operator::BeginsWith:
    case Operator::EndsWith:
    case Operator::Contains:
    case Operator::Like:
        if (!l.isString() || !r.isString())
            return false;
        // likePattern_ is only set for a LIKE with a constant pattern, so the other text operators
        // always reach matchText.
        if (likePattern_)
            return likePattern_->matches(l.stringView());
        return matchText(op_, options_, l.stringView(), r.stringView());
    case Operator::Matches: {
        if (!l.isString() || !r.isString())
            return false;
        if (regex_)
            return regex_->matches(l.stringView());
        // A pattern from a key path is compiled at each call, and an invalid one gives false
        // rather than an error.
        auto regex = Regex::compile(r.stringView(), options_);
        return regex && (*regex)->matches(l.stringView());
    }
    }
    return false;
}

// ---------------------------------------------------------------------------
// SQL compilation

namespace {

// A piece of SQL with the values for its placeholders, in order.
struct Sql {
    // SQL text in which each '?' corresponds, in order, to one entry of binds. Appending with <<
    // keeps the two in step.
    std::string text;
    fnd::Array binds;

    Sql& operator<<(std::string_view s) {
        text.append(s);
        return *this;
    }
    Sql& operator<<(const Sql& other) {
        text.append(other.text);
        binds.insert(binds.end(), other.binds.begin(), other.binds.end());
        return *this;
    }
    static Sql bind(fnd::Value v) {
        Sql s;
        s.text.push_back('?');
        s.binds.push_back(std::move(v));
        return s;
    }
};

// Self maps to the mapper's whole-object expression. Any other non-constant operand maps through
// its key path, and mapper errors propagate.
fnd::Result<std::string> columnSql(const Operand& o, SqlMapper& mapper) {
    if (o.kind == Operand::Kind::Self)
        return mapper.selfExpression();
    return mapper.columnForKeyPath(o.keyPath);
}

const char* comparisonSql(Operator op) {
    switch (op) {
    case Operator::Less:
        return " < ";
    case Operator::LessOrEqual:
        return " <= ";
    case Operator::Greater:
        return " > ";
    case Operator::GreaterOrEqual:
        return " >= ";
    default:
        return " = ";
    }
}

// Selector codes passed as the first argument to morvaines_match. LIKE and any other operator get
// 4.
int matchCode(Operator op) {
    switch (op) {
    case Operator::BeginsWith:
        return 1;
    case Operator::EndsWith:
        return 2;
    case Operator::Contains:
        return 3;
    default:
        return 4;
    }
}

// And, Or and Not: the children's SQL joined, in parentheses.
fnd::Status compileCompound(const Expression& e, SqlMapper& mapper, std::string& sqlOut,
                            fnd::Array& bindsOut) {
    const Expression::Kind kind = e.kind();
    const auto& children = e.children();
    // Empty compounds compile to the same truth values evaluate gives: Or to 0, And and Not to 1.
    if (children.empty()) {
        sqlOut += (kind == Expression::Kind::Or) ? "0" : "1";
        return {};
    }
    // Children are built into local buffers so a failing child, which returns through FND_TRY,
    // leaves sqlOut and bindsOut unchanged.
    std::string text;
    fnd::Array binds;
    text += kind == Expression::Kind::Not ? "(NOT " : "(";
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (i)
            text += kind == Expression::Kind::And ? " AND " : " OR ";
        FND_TRY(children[i]->compile(mapper, text, binds));
    }
    text += ")";
    sqlOut += text;
    bindsOut.insert(bindsOut.end(), binds.begin(), binds.end());
    return {};
}

// The SQL of one comparison whose operands are not both constants, once
// its columns are known: a step for each family of operators.
class ComparisonSql {
public:
    // Keeps references to the expression's operands, so it must not outlive the Expression.
    // compile uses it only as a temporary.
    ComparisonSql(const Expression& e, std::string lColumn, std::string rColumn)
        : op_(e.op()), options_(e.options()), lhs_(e.lhs()), rhs_(e.rhs()),
          lConst_(lhs_.kind == Operand::Kind::Constant), rConst_(rhs_.kind == Operand::Kind::Constant),
          lColumn_(std::move(lColumn)), rColumn_(std::move(rColumn)) {}

    Sql sql() const {
        switch (op_) {
        case Operator::Equal:
        case Operator::NotEqual:
            return equality();
        case Operator::Less:
        case Operator::LessOrEqual:
        case Operator::Greater:
        case Operator::GreaterOrEqual:
            return ordering();
        case Operator::Between:
            return between();
        case Operator::In:
            return in();
        case Operator::BeginsWith:
        case Operator::EndsWith:
        case Operator::Contains:
        case Operator::Like:
        case Operator::Matches:
            return textMatch();
        }
        return {};
    }

private:
    // An operand as a compared value: a bound constant (folded ahead when
    // the options ask) or the column, folded in SQL.
    Sql value(const Operand& o, const std::string& column, bool fold) const {
        // A constant that is a string is folded before binding, so the SQL compares it with
        // morvaines_fold applied to the column using the same options.
        if (o.kind == Operand::Kind::Constant) {
            if (fold && options_ && o.value.isString())
                return Sql::bind(fnd::Value(foldText(o.value.stringView(), options_)));
            return Sql::bind(o.value);
        }
        Sql s;
        if (fold && options_)
            s << "morvaines_fold(" << column << ", " << std::to_string(options_) << ")";
        else
            s << column;
        return s;
    }
    // Folds list elements and bounds in the same way value() folds a constant operand.
    Sql constantValue(const fnd::Value& v) const {
        if (options_ && v.isString())
            return Sql::bind(fnd::Value(foldText(v.stringView(), options_)));
        return Sql::bind(v);
    }

    Sql equality() const {
        Sql sql;
        const char* isNull = op_ == Operator::Equal ? " IS NULL)" : " IS NOT NULL)";
        // A null constant becomes an IS NULL or IS NOT NULL test on the other operand's column.
        if (rConst_ && rhs_.value.isNull()) {
            sql << "(" << lColumn_ << isNull;
        } else if (lConst_ && lhs_.value.isNull()) {
            sql << "(" << rColumn_ << isNull;
        } else if (op_ == Operator::Equal && !options_ && lConst_ != rConst_) {
            // A column equal to a value: "=" (never true for a null column,
            // as "IS" with a value is not) lets SQLite use an index that
            // leaves out the null rows; the null test keeps the result 0
            // or 1, so a NOT around it still counts a null column in.
            const std::string& column = lConst_ ? rColumn_ : lColumn_;
            sql << "(" << column << " = " << Sql::bind(lConst_ ? lhs_.value : rhs_.value) << " AND " << column
                << " IS NOT NULL)";
        } else {
            // "IS" and "IS NOT" treat two nulls as equal, as compareValues does. They cover
            // options, NotEqual, and column-against-column.
            sql << "(" << value(lhs_, lColumn_, true) << (op_ == Operator::Equal ? " IS " : " IS NOT ")
                << value(rhs_, rColumn_, true) << ")";
        }
        return sql;
    }

    Sql ordering() const {
        Sql sql;
        // A null constant can never order, so the whole comparison is the literal 0.
        if ((lConst_ && lhs_.value.isNull()) || (rConst_ && rhs_.value.isNull())) {
            sql << "0";
            return sql;
        }
        sql << "(" << value(lhs_, lColumn_, true) << comparisonSql(op_) << value(rhs_, rColumn_, true);
        // Without these null tests, an ordering against a null column would yield NULL instead of
        // 0. A NOT around it would then also be NULL and drop the row, where evaluate gives true.
        if (!lConst_)
            sql << " AND " << lColumn_ << " IS NOT NULL";
        if (!rConst_)
            sql << " AND " << rColumn_ << " IS NOT NULL";
        sql << ")";
        return sql;
    }

    Sql between() const {
        Sql sql;
        // rhs_ is always a constant two-element list here, so lhs_ is a column: comparisons with
        // two constants are decided in compile and never reach this class.
        const fnd::Array& bounds = rhs_.value.asArray();
        if (bounds[0].isNull() || bounds[1].isNull()) {
            sql << "0";
            return sql;
        }
        Sql l = value(lhs_, lColumn_, true);
        // The column expression is written twice, once for each bound.
        sql << "(" << l << " >= " << constantValue(bounds[0]) << " AND " << l
            << " <= " << constantValue(bounds[1]) << " AND " << lColumn_ << " IS NOT NULL)";
        return sql;
    }

    Sql in() const {
        Sql sql;
        Sql list;
        bool hasNull = false;
        // Nulls are taken out of the list because SQL IN never matches null. They come back as an
        // OR'd IS NULL test. Example: {1, nil} gives ((col IN (?) AND col IS NOT NULL) OR col IS
        // NULL).
        for (const fnd::Value& v : rhs_.value.asArray()) {
            if (v.isNull()) {
                hasNull = true;
                continue;
            }
            list << (list.text.empty() ? "" : ", ") << constantValue(v);
        }
        // An empty list matches nothing, and "IN ()" is avoided by emitting 0.
        if (list.text.empty() && !hasNull) {
            sql << "0";
            return sql;
        }
        sql << "(";
        if (!list.text.empty())
            sql << "(" << value(lhs_, lColumn_, true) << " IN (" << list << ") AND " << lColumn_
                << " IS NOT NULL)";
        if (hasNull)
            sql << (list.text.empty() ? "" : " OR ") << lColumn_ << " IS NULL";
        sql << ")";
        return sql;
    }

    // BEGINSWITH, ENDSWITH, CONTAINS, LIKE and MATCHES, through the store's
    // own SQL functions.
    Sql textMatch() const {
        Sql sql;
        // A non-string constant operand makes the match false, as compareValues returns false for
        // it.
        if ((lConst_ && !lhs_.value.isString()) || (rConst_ && !rhs_.value.isString())) {
            sql << "0";
            return sql;
        }
        // Operands are passed unfolded; the options travel as an integer argument so the SQL
        // function can fold.
        if (op_ == Operator::Matches)
            sql << "morvaines_regexp(" << value(lhs_, lColumn_, false) << ", " << value(rhs_, rColumn_, false)
                << ", " << std::to_string(options_) << ")";
        else
            sql << "morvaines_match(" << std::to_string(matchCode(op_)) << ", " << std::to_string(options_)
                << ", " << value(lhs_, lColumn_, false) << ", " << value(rhs_, rColumn_, false) << ")";
        return sql;
    }

    const Operator op_;
    const unsigned options_;
    // References into the Expression being compiled; see the constructor.
    const Operand& lhs_;
    const Operand& rhs_;
    const bool lConst_;
    const bool rConst_;
    const std::string lColumn_;
    const std::string rColumn_;
};

} // namespace

fnd::Status Expression::compile(SqlMapper& mapper, std::string& sqlOut,
                                fnd::Array& bindsOut) const {
    switch (kind_) {
    case Kind::True:
        sqlOut += "1";
        return {};
    case Kind::False:
        sqlOut += "0";
        return {};
    case Kind::And:
    case Kind::Or:
    case Kind::Not:
        return compileCompound(*this, mapper, sqlOut, bindsOut);
    case Kind::Comparison:
        break;
    }

    bool lConst = lhs_.kind == Operand::Kind::Constant;
    bool rConst = rhs_.kind == Operand::Kind::Constant;
    // Two constants are decided now by the in-memory comparison and become the literal 1 or 0,
    // with no binds.
    if (lConst && rConst) {
        sqlOut += compareValues(lhs_.value, rhs_.value) ? "1" : "0";
        return {};
    }
    std::string lColumn, rColumn;
    // Only non-constant operands are mapped to columns. A mapping failure returns before any
    // output is appended.
    if (!lConst)
        lColumn = FND_TRY(columnSql(lhs_, mapper));
    if (!rConst)
        rColumn = FND_TRY(columnSql(rhs_, mapper));
    const Sql sql = ComparisonSql(*this, std::move(lColumn), std::move(rColumn)).sql();
    sqlOut += sql.text;
    bindsOut.insert(bindsOut.end(), sql.binds.begin(), sql.binds.end());
    return {};
}

// ---------------------------------------------------------------------------
// Description

namespace {

bool isReservedWord(std::string_view key) {
    // Compared case-insensitively. Example: a key named "in" or "Self" is printed as #in or #Self
    // so the text does not read as a keyword.
    static const char* const words[] = {"AND",           "OR",
                                        "NOT",           "IN",
                                        "LIKE",          "MATCHES",
                                        "BEGINSWITH",    "ENDSWITH",
                                        "CONTAINS",      "BETWEEN",
                                        "NIL",           "NULL",
                                        "YES",           "NO",
                                        "TRUE",          "FALSE",
                                        "SELF",          "ANY",
                                        "ALL",           "SOME",
                                        "NONE",          "TRUEPREDICATE",
                                        "FALSEPREDICATE"};
    for (const char* w : words) {
        std::string_view sv(w);
        if (sv.size() == key.size() && std::equal(sv.begin(), sv.end(), key.begin(), [](char a, char b) {
                return a == std::toupper((unsigned char)b);
            }))
            return true;
    }
    return false;
}

void describeValue(std::string& out, const fnd::Value& v) {
    switch (v.type()) {
    case fnd::Value::Type::Null:
        out += "nil";
        break;
    case fnd::Value::Type::Bool:
        out += v.asBool() ? "YES" : "NO";
        break;
    case fnd::Value::Type::Integer:
    case fnd::Value::Type::Real:
    case fnd::Value::Type::Decimal:
        out += v.description();
        break;
    case fnd::Value::Type::Date: {
        char buffer[64];
        // A date prints as a CAST of its reference-date seconds. %.17g keeps enough digits to give
        // back the same double.
        std::snprintf(buffer, sizeof buffer, "CAST(%.17g, \"NSDate\")",
                      v.asDate().timeIntervalSinceReferenceDate());
        out += buffer;
        break;
    }
    case fnd::Value::Type::String:
        out += '"';
        // Quotes, backslashes, newlines, tabs and carriage returns are escaped. Other bytes,
        // including multi-byte UTF-8, are copied unchanged.
        for (char c : v.stringView()) {
            switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
            }
        }
        out += '"';
        break;
    case fnd::Value::Type::Data: {
        static const char hex[] = "0123456789abcdef";
        out += '<';
        // Each byte becomes two lowercase hex digits. Example: 0xAB becomes "ab".
        for (std::uint8_t b : v.asData()) {
            out += hex[b >> 4];
            out += hex[b & 15];
        }
        out += '>';
        break;
    }
    // Arrays print in braces with their elements described recursively. IN and BETWEEN lists
    // appear in this form.
    case fnd::Value::Type::Array: {
        out += '{';
        bool first = true;
        for (const fnd::Value& e : v.asArray()) {
            if (!first)
                out += ", ";
            first = false;
            describeValue(out, e);
        }
        out += '}';
        break;
    }
    case fnd::Value::Type::Dictionary:
        out += v.description();
        break;
    }
}

void describeOperand(std::string& out, const Operand& o) {
    switch (o.kind) {
    case Operand::Kind::Constant:
        describeValue(out, o.value);
        break;
    case Operand::Kind::Self:
        out += "SELF";
        break;
    case Operand::Kind::KeyPath:
        // Components are joined with dots, and each reserved word gets its own '#'.
        for (std::size_t i = 0; i < o.keyPath.size(); ++i) {
            if (i)
                out += '.';
            if (isReservedWord(o.keyPath[i]))
                out += '#';
            out += o.keyPath[i];
        }
        break;
    }
}

const char* operatorText(Operator op) {
    switch (op) {
    case Operator::Equal:
        return "==";
    case Operator::NotEqual:
        return "!=";
    case Operator::Less:
        return "<";
    case Operator::LessOrEqual:
        return "<=";
    case Operator::Greater:
        return ">";
    case Operator::GreaterOrEqual:
        return ">=";
    case Operator::BeginsWith:
        return "BEGINSWITH";
    case Operator::EndsWith:
        return "ENDSWITH";
    case Operator::Contains:
        return "CONTAINS";
    case Operator::Like:
        return "LIKE";
    case Operator::Matches:
        return "MATCHES";
    case Operator::In:
        return "IN";
    case Operator::Between:
        return "BETWEEN";
    }
    return "?";
}

} // namespace

// Prints the tree as predicate text. parentKind is the kind of the enclosing node and decides when
// parentheses are needed.
void Expression::describe(std::string& out, Kind parentKind) const {
    switch (kind_) {
    case Kind::True:
        out += "TRUEPREDICATE";
        return;
    case Kind::False:
        out += "FALSEPREDICATE";
        return;
    case Kind::Not:
        out += "NOT ";
        // A Not with no child prints as NOT FALSEPREDICATE, which is true, matching evaluate.
        if (children_.empty())
            out += "FALSEPREDICATE";
        else
            children_.front()->describe(out, Kind::Not);
        return;
    case Kind::And:
    case Kind::Or: {
        if (children_.empty()) {
            out += kind_ == Kind::And ? "TRUEPREDICATE" : "FALSEPREDICATE";
            return;
        }
        // Parentheses are added under a Not, or under a compound of the other kind. Example: an Or
        // inside an And prints as "(a OR b)". A parentKind of the same kind or of Comparison
        // prints without them.
        bool parens = parentKind == Kind::Not || (parentKind != kind_ && parentKind != Kind::Comparison);
        if (parens)
            out += '(';
        for (std::size_t i = 0; i < children_.size(); ++i) {
            if (i)
                out += kind_ == Kind::And ? " AND " : " OR ";
            children_[i]->describe(out, kind_);
        }
        if (parens)
            out += ')';
        return;
    }
    case Kind::Comparison:
        break;
    }
    describeOperand(out, lhs_);
    out += ' ';
    out += operatorText(op_);
    // Options print as a bracket suffix on the operator. Example: both bits give "LIKE[cd]".
    if (options_) {
        out += '[';
        if (options_ & kCaseInsensitive)
            out += 'c';
        if (options_ & kDiacriticInsensitive)
            out += 'd';
        out += ']';
    }
    out += ' ';
    describeOperand(out, rhs_);
}

// Walks the tree depth first and appends each distinct key path once, in the order first met.
// Constants and Self add nothing.
void Expression::collectKeyPaths(std::vector<std::vector<std::string>>& out) const {
    if (kind_ != Kind::Comparison) {
        for (const auto& c : children_)
            c->collectKeyPaths(out);
        return;
    }
    for (const Operand* o : {&lhs_, &rhs_})
        if (o->kind == Operand::Kind::KeyPath && std::find(out.begin(), out.end(), o->keyPath) == out.end())
            out.push_back(o->keyPath);
}

} // namespace data
