#pragma once

#include "platform/data/Expression.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace data {

// Turns predicate format text with its arguments into an expression tree
// (the language is described in Predicate.h). One parser per parse.
class PredicateParser {
public:
    PredicateParser(std::string_view format, const fnd::Array& args);
    // The expression, or an error with kPredicateErrorPositionKey.
    fnd::Result<std::shared_ptr<const Expression>> parse();

    struct Token {
        enum class Kind { End, Word, String, Number, Argument, Symbol };
        Kind kind = Kind::End;
        std::string text;     // word, symbol, argument spec ("d", "ld", "@", "K"), or string contents
        bool escaped = false; // a word written with '#' (never a reserved word)
        fnd::Value number;
        std::size_t position = 0;
    };

private:
    bool tokenize();
    // The steps of tokenize(): each reads the token of its kind that starts
    // at `i` into `t` and moves `i` past it; false when it fails (after fail()).
    bool readWord(std::size_t& i, Token& t);
    bool readNumber(std::size_t& i, Token& t);
    bool readQuoted(std::size_t& i, Token& t);
    bool readArgument(std::size_t& i, Token& t);
    bool readSymbol(std::size_t& i, Token& t);
    // After a backslash in quoted text: appends what the escape at `i` stands for.
    bool readEscape(std::size_t& i, std::string& text);
    bool readUnicodeEscape(std::size_t& i, std::string& text);
    std::shared_ptr<const Expression> parseOr();
    std::shared_ptr<const Expression> parseAnd();
    std::shared_ptr<const Expression> parseNot();
    std::shared_ptr<const Expression> parsePrimary();
    std::shared_ptr<const Expression> parseComparison();
    bool parseOperand(Operand& out, bool allowList);
    bool parseKeyPathRest(std::vector<std::string>& keys);
    bool takeArgument(const Token& token, Operand& out);

    const Token& peek(std::size_t ahead = 0) const;
    bool isWord(const Token& t, const char* word) const;
    bool isSymbol(const Token& t, const char* symbol) const;
    bool fail(std::size_t position, std::string message, int code = PredicateSyntaxError);

    std::string_view format_;
    const fnd::Array& args_;
    std::size_t nextArg_ = 0;
    std::vector<Token> tokens_;
    std::size_t index_ = 0;
    int depth_ = 0;
    bool failed_ = false;
    fnd::Error error_;
};

} // namespace data
