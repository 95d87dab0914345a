#include "platform/data/PredicateParser.h"

#include "platform/data/SortDescriptor.h"
#include "platform/foundation/AsciiText.h"
#include "platform/foundation/Text.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace data {

namespace {

// Nesting beyond this is refused, so hostile text cannot exhaust the stack.
constexpr int kMaxDepth = 100;

bool isWordStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool isWordChar(char c) {
    return isWordStart(c) || (c >= '0' && c <= '9');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A word, or a word escaped with '#', starts at `i`.
bool startsWord(std::string_view s, std::size_t i) {
    const char c = s[i];
    return isWordStart(c) || (c == '#' && i + 1 < s.size() && isWordStart(s[i + 1]));
}

// A number starts at `i`: a digit, or '.' or '-' before one ("-.5" too).
bool startsNumber(std::string_view s, std::size_t i) {
    const char c = s[i];
    return isDigit(c) || (c == '.' && i + 1 < s.size() && isDigit(s[i + 1])) ||
           (c == '-' && i + 1 < s.size() &&
            (isDigit(s[i + 1]) || (s[i + 1] == '.' && i + 2 < s.size() && isDigit(s[i + 2]))));
}

// Moves `i` past a decimal number's digits, fraction and exponent; answers
// whether it is a real number (has either of the last two).
bool skipDecimalNumber(std::string_view s, std::size_t& i) {
    bool real = false;
    while (i < s.size() && isDigit(s[i]))
        ++i;
    if (i < s.size() && s[i] == '.' && !(i + 1 < s.size() && s[i + 1] == '.')) {
        real = true;
        ++i;
        while (i < s.size() && isDigit(s[i]))
            ++i;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t e = i + 1;
        if (e < s.size() && (s[e] == '+' || s[e] == '-'))
            ++e;
        if (e < s.size() && isDigit(s[e])) {
            real = true;
            i = e;
            while (i < s.size() && isDigit(s[i]))
                ++i;
        }
    }
    return real;
}

const char* const kReserved[] = {"AND",
                                 "OR",
                                 "NOT",
                                 "IN",
                                 "LIKE",
                                 "MATCHES",
                                 "BEGINSWITH",
                                 "ENDSWITH",
                                 "CONTAINS",
                                 "BETWEEN",
                                 "NIL",
                                 "NULL",
                                 "YES",
                                 "NO",
                                 "TRUE",
                                 "FALSE",
                                 "SELF",
                                 "ANY",
                                 "ALL",
                                 "SOME",
                                 "NONE",
                                 "TRUEPREDICATE",
                                 "FALSEPREDICATE",
                                 "FIRST",
                                 "LAST",
                                 "SIZE",
                                 "SUBQUERY",
                                 "FUNCTION",
                                 "CAST"};

bool isReserved(std::string_view word) {
    for (const char* r : kReserved)
        if (fnd::equalsIgnoringAsciiCase(word, r))
            return true;
    return false;
}

std::string describeToken(const PredicateParser::Token& t) {
    switch (t.kind) {
    case PredicateParser::Token::Kind::End:
        return "the end";
    case PredicateParser::Token::Kind::String:
        return "a quoted text";
    case PredicateParser::Token::Kind::Number:
        return "a number";
    case PredicateParser::Token::Kind::Argument:
        return "'%" + t.text + "'";
    default:
        return "'" + t.text + "'";
    }
}

} // namespace

PredicateParser::PredicateParser(std::string_view format, const fnd::Array& args)
    : format_(format), args_(args) {}

bool PredicateParser::fail(std::size_t position, std::string message, int code) {
    if (failed_)
        return false;
    failed_ = true;
    fnd::Dictionary info;
    info.set(fnd::kLocalizedDescriptionKey, fnd::Value(message + " at position " + std::to_string(position)));
    info.set(kPredicateErrorPositionKey, fnd::Value(static_cast<long long>(position)));
    error_ = fnd::Error(kPredicateErrorDomain, code, std::move(info));
    return false;
}

bool PredicateParser::tokenize() {
    const std::string_view s = format_;
    std::size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            ++i;
            continue;
        }
        Token t;
        t.position = i;
        bool read = false;
        if (startsWord(s, i))
            read = readWord(i, t);
        else if (startsNumber(s, i))
            read = readNumber(i, t);
        else if (c == '\'' || c == '"')
            read = readQuoted(i, t);
        else if (c == '%')
            read = readArgument(i, t);
        else
            read = readSymbol(i, t);
        if (!read)
            return false;
        tokens_.push_back(std::move(t));
    }
    Token end;
    end.position = s.size();
    tokens_.push_back(end);
    return true;
}

bool PredicateParser::readWord(std::size_t& i, Token& t) {
    const std::string_view s = format_;
    if (s[i] == '#') {
        t.escaped = true;
        ++i;
    }
    std::size_t start = i;
    while (i < s.size() && isWordChar(s[i]))
        ++i;
    t.kind = Token::Kind::Word;
    t.text = std::string(s.substr(start, i - start));
    return true;
}

bool PredicateParser::readNumber(std::size_t& i, Token& t) {
    const std::string_view s = format_;
    const char c = s[i];
    std::size_t start = i;
    if (c == '-')
        ++i;
    bool real = false;
    bool hex = false;
    if (s[i] == '0' && i + 1 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        hex = true;
        i += 2;
        while (i < s.size() && fnd::hexDigitValue(s[i]) >= 0)
            ++i;
    } else {
        real = skipDecimalNumber(s, i);
    }
    if (i < s.size() && isWordChar(s[i]))
        return fail(i, "malformed number");
    std::string text(s.substr(start, i - start));
    t.kind = Token::Kind::Number;
    t.text = text;
    errno = 0;
    if (real) {
        t.number = fnd::Value(std::strtod(text.c_str(), nullptr));
    } else {
        char* end = nullptr;
        long long n = std::strtoll(text.c_str(), &end, hex ? 16 : 10);
        if (errno == ERANGE || (hex && text.size() <= (c == '-' ? 3u : 2u)))
            return fail(start, "number out of range or malformed");
        t.number = fnd::Value(n);
    }
    return true;
}

bool PredicateParser::readQuoted(std::size_t& i, Token& t) {
    const std::string_view s = format_;
    char quote = s[i];
    std::size_t start = i++;
    std::string text;
    bool closed = false;
    while (i < s.size()) {
        char d = s[i++];
        if (d == quote) {
            closed = true;
            break;
        }
        if (d != '\\') {
            text += d;
            continue;
        }
        if (i >= s.size())
            break;
        if (!readEscape(i, text))
            return false;
    }
    if (!closed)
        return fail(start, "unterminated quoted text");
    t.kind = Token::Kind::String;
    t.text = std::move(text);
    return true;
}

bool PredicateParser::readEscape(std::size_t& i, std::string& text) {
    char e = format_[i++];
    switch (e) {
    case 'n':
        text += '\n';
        break;
    case 't':
        text += '\t';
        break;
    case 'r':
        text += '\r';
        break;
    case '0':
        text += '\0';
        break;
    case 'u':
        return readUnicodeEscape(i, text);
    default:
        text += e;
    }
    return true;
}

bool PredicateParser::readUnicodeEscape(std::size_t& i, std::string& text) {
    const std::string_view s = format_;
    char32_t code = 0;
    for (int k = 0; k < 4; ++k) {
        if (i >= s.size() || fnd::hexDigitValue(s[i]) < 0)
            return fail(i, "malformed \\u escape");
        code = code * 16 + static_cast<char32_t>(fnd::hexDigitValue(s[i++]));
    }
    // A high surrogate takes the low one of a \u escape that follows.
    if (code >= 0xD800 && code <= 0xDBFF && i + 5 < s.size() && s[i] == '\\' && s[i + 1] == 'u') {
        char32_t low = 0;
        bool ok = true;
        for (int k = 0; k < 4; ++k) {
            int h = fnd::hexDigitValue(s[i + 2 + k]);
            if (h < 0) {
                ok = false;
                break;
            }
            low = low * 16 + static_cast<char32_t>(h);
        }
        if (ok && low >= 0xDC00 && low <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            i += 6;
        }
    }
    if (code >= 0xD800 && code <= 0xDFFF)
        code = 0xFFFD;
    fnd::appendUtf8(text, code);
    return true;
}

bool PredicateParser::readArgument(std::size_t& i, Token& t) {
    const std::string_view s = format_;
    std::size_t start = i++;
    std::string spec;
    while (i < s.size() && (s[i] == 'l' || s[i] == 'h' || s[i] == 'q' || s[i] == 'z'))
        spec += s[i++];
    if (i >= s.size())
        return fail(start, "incomplete argument specifier");
    char conv = s[i++];
    if (std::strchr("diuxXofeg@K", conv) == nullptr || spec.size() > 2)
        return fail(start, std::string("unknown argument specifier '%") + spec + conv + "'");
    spec += conv;
    t.kind = Token::Kind::Argument;
    t.text = spec;
    return true;
}

bool PredicateParser::readSymbol(std::size_t& i, Token& t) {
    const std::string_view s = format_;
    const char c = s[i];
    static const char* const symbols[] = {"==", "!=", "<>", "<=", "=<", ">=", "=>", "&&", "||", "=", "<",
                                          ">",  "!",  "(",  ")",  "{",  "}",  ",",  "[",  "]",  "."};
    const char* match = nullptr;
    for (const char* sym : symbols) {
        std::size_t n = std::strlen(sym);
        if (s.substr(i, n) == sym) {
            match = sym;
            break;
        }
    }
    if (!match) {
        return fail(i, std::string("unexpected character '") +
                           (static_cast<unsigned char>(c) < 0x80 && c >= 0x20
                                ? std::string(1, c)
                                : std::string("\\x") + "0123456789abcdef"[(c >> 4) & 15] +
                                      "0123456789abcdef"[c & 15]) +
                           "'");
    }
    t.kind = Token::Kind::Symbol;
    t.text = match;
    i += t.text.size();
    return true;
}

const PredicateParser::Token& PredicateParser::peek(std::size_t ahead) const {
    std::size_t k = std::min(index_ + ahead, tokens_.size() - 1);
    return tokens_[k];
}

bool PredicateParser::isWord(const Token& t, const char* word) const {
    return t.kind == Token::Kind::Word && !t.escaped && fnd::equalsIgnoringAsciiCase(t.text, word);
}

bool PredicateParser::isSymbol(const Token& t, const char* symbol) const {
    return t.kind == Token::Kind::Symbol && t.text == symbol;
}

fnd::Result<std::shared_ptr<const Expression>> PredicateParser::parse() {
    std::shared_ptr<const Expression> root;
    if (tokenize()) {
        if (peek().kind == Token::Kind::End)
            fail(0, "empty predicate");
        else
            root = parseOr();
        if (root && peek().kind != Token::Kind::End) {
            fail(peek().position, "unexpected " + describeToken(peek()));
            root = nullptr;
        }
    }
    if (failed_ || !root) {
        if (!failed_)
            fail(peek().position, "syntax error");
        return error_;
    }
    return root;
}

std::shared_ptr<const Expression> PredicateParser::parseOr() {
    if (++depth_ > kMaxDepth) {
        fail(peek().position, "predicate nested too deeply");
        return nullptr;
    }
    std::vector<std::shared_ptr<const Expression>> terms;
    auto first = parseAnd();
    if (!first)
        return nullptr;
    terms.push_back(first);
    while (isWord(peek(), "OR") || isSymbol(peek(), "||")) {
        ++index_;
        auto next = parseAnd();
        if (!next)
            return nullptr;
        terms.push_back(next);
    }
    --depth_;
    return terms.size() == 1 ? terms.front() : Expression::compound(Expression::Kind::Or, std::move(terms));
}

std::shared_ptr<const Expression> PredicateParser::parseAnd() {
    std::vector<std::shared_ptr<const Expression>> terms;
    auto first = parseNot();
    if (!first)
        return nullptr;
    terms.push_back(first);
    while (isWord(peek(), "AND") || isSymbol(peek(), "&&")) {
        ++index_;
        auto next = parseNot();
        if (!next)
            return nullptr;
        terms.push_back(next);
    }
    return terms.size() == 1 ? terms.front() : Expression::compound(Expression::Kind::And, std::move(terms));
}

std::shared_ptr<const Expression> PredicateParser::parseNot() {
    if (isWord(peek(), "NOT") || isSymbol(peek(), "!")) {
        ++index_;
        if (++depth_ > kMaxDepth) {
            fail(peek().position, "predicate nested too deeply");
            return nullptr;
        }
        auto inner = parseNot();
        --depth_;
        if (!inner)
            return nullptr;
        return Expression::compound(Expression::Kind::Not, {inner});
    }
    return parsePrimary();
}

std::shared_ptr<const Expression> PredicateParser::parsePrimary() {
    const Token& t = peek();
    if (isSymbol(t, "(")) {
        ++index_;
        auto inner = parseOr();
        if (!inner)
            return nullptr;
        if (!isSymbol(peek(), ")")) {
            fail(peek().position, "expected ')' but found " + describeToken(peek()));
            return nullptr;
        }
        ++index_;
        return inner;
    }
    if (isWord(t, "TRUEPREDICATE")) {
        ++index_;
        return Expression::constant(true);
    }
    if (isWord(t, "FALSEPREDICATE")) {
        ++index_;
        return Expression::constant(false);
    }
    return parseComparison();
}

bool PredicateParser::takeArgument(const Token& token, Operand& out) {
    if (nextArg_ >= args_.size())
        return fail(token.position, "missing argument for '%" + token.text + "'", PredicateArgumentError);
    const fnd::Value& arg = args_[nextArg_++];
    char conv = token.text.back();
    switch (conv) {
    case '@':
        out = Operand::constant(arg);
        return true;
    case 'K': {
        std::vector<std::string> keys =
            arg.isString() ? splitKeyPath(arg.stringView()) : std::vector<std::string>{};
        if (keys.empty())
            return fail(token.position, "argument for '%K' is not a key path", PredicateArgumentError);
        out = Operand::path(std::move(keys));
        return true;
    }
    case 'f':
    case 'e':
    case 'g':
        if (!arg.isNumber())
            return fail(token.position, "argument for '%" + token.text + "' is not a number",
                        PredicateArgumentError);
        out = Operand::constant(fnd::Value(arg.asReal()));
        return true;
    default:
        if (!arg.isNumber())
            return fail(token.position, "argument for '%" + token.text + "' is not a number",
                        PredicateArgumentError);
        out = Operand::constant(fnd::Value(static_cast<long long>(arg.asInteger())));
        return true;
    }
}

bool PredicateParser::parseKeyPathRest(std::vector<std::string>& keys) {
    while (isSymbol(peek(), ".")) {
        ++index_;
        const Token& k = peek();
        if (k.kind != Token::Kind::Word || (!k.escaped && isReserved(k.text)))
            return fail(k.position, "expected a key after '.' but found " + describeToken(k));
        keys.push_back(k.text);
        ++index_;
    }
    return true;
}

bool PredicateParser::parseOperand(Operand& out, bool allowList) {
    const Token& t = peek();
    switch (t.kind) {
    case Token::Kind::String:
        out = Operand::constant(fnd::Value(t.text));
        ++index_;
        return true;
    case Token::Kind::Number:
        out = Operand::constant(t.number);
        ++index_;
        return true;
    case Token::Kind::Argument: {
        ++index_;
        if (!takeArgument(t, out))
            return false;
        if (out.kind == Operand::Kind::KeyPath)
            return parseKeyPathRest(out.keyPath);
        return true;
    }
    case Token::Kind::Word: {
        ++index_;
        if (t.escaped || !isReserved(t.text)) {
            out = Operand::path({t.text});
            return parseKeyPathRest(out.keyPath);
        }
        if (isWord(t, "NIL") || isWord(t, "NULL")) {
            out = Operand::constant(fnd::Value());
            return true;
        }
        if (isWord(t, "YES") || isWord(t, "TRUE")) {
            out = Operand::constant(fnd::Value(true));
            return true;
        }
        if (isWord(t, "NO") || isWord(t, "FALSE")) {
            out = Operand::constant(fnd::Value(false));
            return true;
        }
        if (isWord(t, "SELF")) {
            if (isSymbol(peek(), ".")) {
                out = Operand::path({});
                if (!parseKeyPathRest(out.keyPath))
                    return false;
                return true;
            }
            out = Operand::self();
            return true;
        }
        if (isWord(t, "ANY") || isWord(t, "ALL") || isWord(t, "SOME") || isWord(t, "NONE") ||
            isWord(t, "SUBQUERY") || isWord(t, "FUNCTION") || isWord(t, "CAST"))
            return fail(t.position, "'" + t.text + "' is not supported", PredicateUnsupportedError);
        return fail(t.position, "expected a value but found " + describeToken(t));
    }
    case Token::Kind::Symbol:
        if (isSymbol(t, "{")) {
            if (!allowList)
                return fail(t.position, "a list is only allowed on the right of IN or BETWEEN");
            ++index_;
            fnd::Array items;
            if (isSymbol(peek(), "}")) {
                ++index_;
                out = Operand::constant(fnd::Value(std::move(items)));
                return true;
            }
            for (;;) {
                const Token& itemToken = peek();
                Operand item;
                if (!parseOperand(item, false))
                    return false;
                if (item.kind != Operand::Kind::Constant)
                    return fail(itemToken.position, "list elements must be values, not key paths");
                items.push_back(std::move(item.value));
                if (isSymbol(peek(), ",")) {
                    ++index_;
                    continue;
                }
                if (isSymbol(peek(), "}")) {
                    ++index_;
                    break;
                }
                return fail(peek().position, "expected ',' or '}' but found " + describeToken(peek()));
            }
            out = Operand::constant(fnd::Value(std::move(items)));
            return true;
        }
        return fail(t.position, "expected a value but found " + describeToken(t));
    case Token::Kind::End:
        return fail(t.position, "expected a value but found the end");
    }
    return false;
}

std::shared_ptr<const Expression> PredicateParser::parseComparison() {
    Operand lhs;
    if (!parseOperand(lhs, false))
        return nullptr;
    const Token& opToken = peek();
    Operator op;
    if (opToken.kind == Token::Kind::Symbol) {
        const std::string& s = opToken.text;
        if (s == "==" || s == "=")
            op = Operator::Equal;
        else if (s == "!=" || s == "<>")
            op = Operator::NotEqual;
        else if (s == "<")
            op = Operator::Less;
        else if (s == "<=" || s == "=<")
            op = Operator::LessOrEqual;
        else if (s == ">")
            op = Operator::Greater;
        else if (s == ">=" || s == "=>")
            op = Operator::GreaterOrEqual;
        else {
            fail(opToken.position, "expected a comparison operator but found " + describeToken(opToken));
            return nullptr;
        }
    } else if (isWord(opToken, "BEGINSWITH")) {
        op = Operator::BeginsWith;
    } else if (isWord(opToken, "ENDSWITH")) {
        op = Operator::EndsWith;
    } else if (isWord(opToken, "CONTAINS")) {
        op = Operator::Contains;
    } else if (isWord(opToken, "LIKE")) {
        op = Operator::Like;
    } else if (isWord(opToken, "MATCHES")) {
        op = Operator::Matches;
    } else if (isWord(opToken, "IN")) {
        op = Operator::In;
    } else if (isWord(opToken, "BETWEEN")) {
        op = Operator::Between;
    } else {
        fail(opToken.position, "expected a comparison operator but found " + describeToken(opToken));
        return nullptr;
    }
    ++index_;

    unsigned options = 0;
    if (isSymbol(peek(), "[")) {
        const Token& open = peek();
        ++index_;
        const Token& letters = peek();
        if (letters.kind != Token::Kind::Word || letters.escaped) {
            fail(letters.position, "expected options such as [cd]");
            return nullptr;
        }
        for (char c : letters.text) {
            if (c == 'c' || c == 'C')
                options |= kCaseInsensitive;
            else if (c == 'd' || c == 'D')
                options |= kDiacriticInsensitive;
            else {
                fail(letters.position, std::string("unknown option '") + c + "'");
                return nullptr;
            }
        }
        ++index_;
        if (!isSymbol(peek(), "]")) {
            fail(open.position, "unclosed option list");
            return nullptr;
        }
        ++index_;
    }

    const Token& rhsToken = peek();
    Operand rhs;
    if (!parseOperand(rhs, op == Operator::In || op == Operator::Between))
        return nullptr;
    auto e = Expression::comparison(op, options, std::move(lhs), std::move(rhs));
    if (!e) {
        fail(rhsToken.position, e.error().localizedDescription());
        return nullptr;
    }
    return *std::move(e);
}

} // namespace data
