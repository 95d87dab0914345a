#pragma once

#include "platform/data/Predicate.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The predicate tree and the comparison rules shared by in-memory evaluation
// and the SQL functions, so both give the same answers.
namespace data {

enum class Operator {
    Equal,
    NotEqual,
    Less,
    LessOrEqual,
    Greater,
    GreaterOrEqual,
    BeginsWith,
    EndsWith,
    Contains,
    Like,
    Matches,
    In,
    Between,
};

// Comparison options: [c] and [d].
enum : unsigned {
    kCaseInsensitive = 1,
    kDiacriticInsensitive = 2,
};

// One side of a comparison: a value, a key path or SELF.
struct Operand {
    enum class Kind { Constant, KeyPath, Self };
    Kind kind = Kind::Constant;
    fnd::Value value;
    std::vector<std::string> keyPath;

    static Operand constant(fnd::Value v);
    static Operand path(std::vector<std::string> keys);
    static Operand self();
    // Key paths and SELF read a stored column (which has a type affinity in SQL).
    bool isColumn() const { return kind != Kind::Constant; }
};

// An ICU regular expression compiled once; safe to use from many threads.
class Regex {
public:
    // An error (PredicateArgumentError) when the pattern does not compile.
    static fnd::Result<std::shared_ptr<const Regex>> compile(std::string_view pattern, unsigned options);
    ~Regex();
    // Whole-string match ([d] folds the text first); false when the match
    // engine gives up (runaway backtracking).
    bool matches(std::string_view text) const;

private:
    struct Impl;
    explicit Regex(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// A LIKE pattern: * any run of characters, ? one character (a base with its
// combining marks), \ takes the next character literally.
class LikePattern {
public:
    LikePattern(std::string_view pattern, unsigned options);
    bool matches(std::string_view text) const;

private:
    struct Token {
        enum class Kind { Literal, AnyOne, AnyRun } kind;
        std::string text; // one character, folded
    };
    std::vector<Token> tokens_;
    unsigned options_;
};

// The text folded for [c]/[d] (NFD, case folding, marks removed); with no
// options the text as it is.
std::string foldText(std::string_view s, unsigned options);

// BEGINSWITH, ENDSWITH, CONTAINS and LIKE on two texts.
bool matchText(Operator op, unsigned options, std::string_view text, std::string_view pattern);

// Orders two non-null values the way SQLite compares them in a WHERE clause:
// a column's affinity converts the other side first (a number against a text
// column compares as text; numeric text against a number column as a
// number), then numbers < text < data, numbers by value, text and data
// byte-wise. Never called with null.
int compareStored(const fnd::Value& a, bool aIsColumn, const fnd::Value& b, bool bIsColumn);

// Storage order without conversions: null < numbers < text < data.
int compareStorageOrder(const fnd::Value& a, const fnd::Value& b);

// The SQLite text of a number ("%!.15g" for reals), as a TEXT affinity
// conversion would give.
std::string sqliteNumberText(const fnd::Value& v);

class Expression {
public:
    enum class Kind { True, False, And, Or, Not, Comparison };

    static std::shared_ptr<const Expression> constant(bool value);
    static std::shared_ptr<const Expression>
    compound(Kind kind, std::vector<std::shared_ptr<const Expression>> children);
    // Checks the operands (IN needs a list, BETWEEN two bounds, MATCHES a
    // valid pattern); an error (PredicateArgumentError) otherwise.
    static fnd::Result<std::shared_ptr<const Expression>> comparison(Operator op, unsigned options,
                                                                     Operand lhs, Operand rhs);

    Kind kind() const { return kind_; }
    const std::vector<std::shared_ptr<const Expression>>& children() const { return children_; }
    Operator op() const { return op_; }
    unsigned options() const { return options_; }
    const Operand& lhs() const { return lhs_; }
    const Operand& rhs() const { return rhs_; }

    bool evaluate(const KeyPathResolver& object) const;
    fnd::Status compile(SqlMapper& mapper, std::string& sql, fnd::Array& binds) const;
    // `parentKind` decides the parentheses.
    void describe(std::string& out, Kind parentKind) const;
    void collectKeyPaths(std::vector<std::vector<std::string>>& out) const;

    Expression(Kind kind) : kind_(kind) {}

private:
    bool compareValues(const fnd::Value& l, const fnd::Value& r) const;

    Kind kind_;
    std::vector<std::shared_ptr<const Expression>> children_;
    Operator op_ = Operator::Equal;
    unsigned options_ = 0;
    Operand lhs_;
    Operand rhs_;
    std::shared_ptr<const Regex> regex_;             // constant MATCHES pattern
    std::shared_ptr<const LikePattern> likePattern_; // constant LIKE pattern
};

} // namespace data
