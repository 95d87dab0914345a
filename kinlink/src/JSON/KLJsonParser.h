#pragma once

#include "kinlink/src/JSON/KLJsonBase.h"
#include "platform/foundation/Value.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kinlink {

// A recursive-descent JSON parser over the UTF-8 bytes of a text, into
// fnd::Value: objects become insertion-ordered dictionaries (a repeated key
// keeps its last value), every number a decimal with all of its digits
// (canonical text, so 19-digit ids and numbers of more than 38 significant
// digits stay exact; one of magnitude 1e165 or more, or nonzero below
// 1e-128, fails), true and false booleans, null the null value.
//
// What it accepts beyond strict JSON, as the library always has: the first
// NUL byte ends the input; white space includes \v and \f; elements and
// entries may be separated by white space alone ("[1 2]"). Malformed UTF-8
// inside strings reads as U+FFFD. Every failure adds to the error trace and
// the result is nullopt.
class KLJsonParser : public KLJsonBase {
public:
    // Any value at the top level; nullopt input is the nil input.
    std::optional<fnd::Value> fragmentWithString(std::optional<std::string_view> text);
    // Only an object or an array at the top level.
    std::optional<fnd::Value> objectWithString(std::optional<std::string_view> text);

    // The scanners, each at the read position; false after adding an error.
    bool scanValue(fnd::Value& out);
    bool scanRestOfTrue(fnd::Value& out);
    bool scanRestOfFalse(fnd::Value& out);
    bool scanRestOfNull(fnd::Value& out);
    bool scanRestOfArray(fnd::Value& out);
    bool scanRestOfDictionary(fnd::Value& out);
    bool scanRestOfString(std::string& out);
    // The rest of a string, after its opening quote. Plain: a string
    // without escapes whose characters are valid UTF-8, read in place
    // (`plain`); Escaped: any other string, its characters in `escaped`;
    // Failed after adding an error. The read position is after the closing
    // quote.
    enum class StringRead { Plain, Escaped, Failed };
    StringRead scanString(std::string_view& plain, std::string& escaped);
    bool scanUnicodeChar(std::string& out);
    bool scanHexQuad(unsigned& out);
    bool scanNumber(fnd::Value& out);
    bool scanIsAtEnd();

private:
    // Objects of up to this many keys have them checked for repeats as they
    // are read.
    static constexpr std::size_t kCheckedKeys = 12;
    // Numbers of up to this many characters (sign and point included) with
    // a fraction and no exponent are read without the decimal parser.
    static constexpr std::size_t kDirectFractionDigits = 38;

    // The byte at the read position; 0 at the end of the input.
    char peek() const { return c_ < end_ ? *c_ : '\0'; }
    // Compact JSON has no white space between tokens: most calls return
    // at the first byte (every white-space byte is at most a blank).
    void skipWhitespace() {
        if (c_<end_&& static_cast<unsigned char>(*c_)> ' ')
            return;
        skipWhitespaceRun();
    }
    void skipWhitespaceRun();
    template <std::size_t N> bool scanLiteral(const char (&rest)[N], const char* message);

    const char* c_ = nullptr;
    const char* end_ = nullptr;
    // Elements and entries of the containers being scanned, innermost last.
    fnd::Array valueStack_;
    // Their keys are views of the input, or for a key with escapes of its
    // string in the region, held in keyHolds_ until its object is made.
    std::vector<std::pair<std::string_view, fnd::Value>> entryStack_;
    fnd::Array keyHolds_;
    // Where the strings and containers of one document are made.
    fnd::ValueArena arena_;
    // The characters of a string with escapes, reused from string to string.
    std::string scratch_;
};

} // namespace kinlink
