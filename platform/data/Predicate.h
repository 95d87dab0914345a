#pragma once

#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace data {

// Error domain of predicate parsing and compilation.
inline constexpr const char* kPredicateErrorDomain = "MorvainesPredicateErrorDomain";
// User-info key of a syntax error: the byte offset in the format text.
inline constexpr const char* kPredicateErrorPositionKey = "position";

enum PredicateError : int {
    PredicateSyntaxError = 1, // the format text does not parse (position in user info)
    PredicateArgumentError =
        2, // missing argument, or one of the wrong kind (%d with text, %K not a key path)
    PredicateUnknownKeyError = 3,  // a key path the entity does not have (from the SqlMapper)
    PredicateUnsupportedError = 4, // a construct this store cannot evaluate
};

// Reads values for key paths of one object during in-memory evaluation and
// sorting. An empty path means the object itself (SELF). Following to-one
// relations is the resolver's job; a nil link along the way gives null.
struct KeyPathResolver {
    virtual ~KeyPathResolver() = default;
    virtual fnd::Value valueForKeyPath(const std::vector<std::string>& path) const = 0;
};

// Maps key paths to SQL expressions of the fetch being built; the store
// implements it per fetch.
struct SqlMapper {
    virtual ~SqlMapper() = default;
    // An SQL expression for the value at `path` (e.g. "t0.ZSORTDATE", or
    // "j1.ZSOURCE" after adding the LEFT JOINs the to-one hops need); an
    // error (PredicateUnknownKeyError) for a key the entity does not have.
    // Never called with an empty path.
    virtual fnd::Result<std::string> columnForKeyPath(const std::vector<std::string>& path) = 0;
    // The SQL expression standing for SELF (e.g. the primary key).
    virtual std::string selfExpression() = 0;
};

class Expression;

// A parsed predicate in the object store's format language. Immutable once
// built: share it freely between threads and fetches.
//
// Language: comparisons ==, =, !=, <>, <, <=, =<, >, >=, => and the string
// operators BEGINSWITH, ENDSWITH, CONTAINS, LIKE (* and ? wildcards, a
// backslash escapes them), MATCHES (ICU regular expression over the whole string), IN
// (an array argument or a literal {a, b} list), BETWEEN {low, high}; options
// [c] (case-insensitive), [d] (diacritic-insensitive), [cd] after any
// comparison operator; AND/&&, OR/||, NOT/!, parentheses, TRUEPREDICATE,
// FALSEPREDICATE. Operands: key paths (a.b.c), SELF, nil/NULL,
// YES/NO/TRUE/FALSE, 'text' or "text" (with \ escapes), numbers, {lists} and
// the arguments %@ (any value), %d %i %ld %lld %u %lu (integers), %f %lf
// (reals) and %K (a key path given as a string). Reserved words are
// case-insensitive. Text inside quotes is never substituted: '%@' is the two
// characters "%@". Arguments left over after parsing are ignored.
//
// Nil semantics (same in memory and in SQL): x == nil is true for null x;
// x != v is true for null x when v is not nil; <, <=, >, >=, BETWEEN and the
// string operators are false when either side is null; x IN list is false for
// null x unless the list contains nil.
class Predicate {
public:
    // Parses `format` with `args` bound as values; the error of text that
    // does not parse carries the position of the fault.
    static fnd::Result<std::shared_ptr<const Predicate>> parse(std::string_view format,
                                                               fnd::Array args = {});

    // Compound predicates; null entries are skipped. An empty AND is true,
    // an empty OR is false.
    static std::shared_ptr<const Predicate>
    andPredicate(std::vector<std::shared_ptr<const Predicate>> predicates);
    static std::shared_ptr<const Predicate>
    orPredicate(std::vector<std::shared_ptr<const Predicate>> predicates);
    static std::shared_ptr<const Predicate> notPredicate(std::shared_ptr<const Predicate> predicate);
    static std::shared_ptr<const Predicate> truePredicate();
    static std::shared_ptr<const Predicate> falsePredicate();

    // Evaluates against one object.
    bool evaluate(const KeyPathResolver& object) const;

    // Appends nothing on failure. On success `sqlOut` is a boolean SQL
    // expression (never NULL-valued) whose "?" placeholders take `bindsOut`
    // in order (appended to what is there).
    fnd::Status compile(SqlMapper& mapper, std::string& sqlOut, fnd::Array& bindsOut) const;

    // Every key path the predicate reads (SELF excluded), in order of
    // appearance, without duplicates; lets the store check keys before an
    // in-memory evaluation.
    std::vector<std::vector<std::string>> keyPaths() const;

    // The predicate in format language, arguments written in as literals.
    std::string description() const;

    explicit Predicate(std::shared_ptr<const Expression> root);
    const Expression& root() const { return *root_; }

private:
    std::shared_ptr<const Expression> root_;
};

using PredicatePtr = std::shared_ptr<const Predicate>;

} // namespace data
