#pragma once

#include "platform/foundation/Error.h"

#include <array>
#include <string>
#include <vector>

namespace kinlink {

// The JSON codec's error domain: the library's prefix with ".JSON.ErrorDomain".
const std::string& klJsonErrorDomain();

enum class JSONCodecErrorCode : int {
    Unsupported = 1,      // a value the writer can't write
    BadNumber = 2,        // a malformed number
    Parse = 3,            // a malformed value
    NotJSON = 4,          // a top level that is neither an object nor an array
    ControlCharacter = 5, // a raw control character in a string
    Unicode = 6,          // a bad \u escape
    Depth = 7,            // nesting deeper than maxDepth
    Escape = 8,           // an escape letter that is not in the list
    TrailingComma = 9,    // a comma right before a closing bracket
    Garbage = 10,         // text after the value
    EndOfInput = 11,      // input that ends early
    NilInput = 12,        // no input at all
};

namespace jsondetail {

// Bytes that end a plain run of string text, for the parser and the writer
// alike: the double quote, the backslash and the control bytes 0 to 31.
constexpr std::array<bool, 256> makeStringStopSet() {
    std::array<bool, 256> stop{};
    for (int b = 0; b < 32; ++b)
        stop[static_cast<std::size_t>(b)] = true;
    stop['"'] = true;
    stop['\\'] = true;
    return stop;
}
inline constexpr std::array<bool, 256> kStringStop = makeStringStopSet();

} // namespace jsondetail

// What the parser and the writer share: the nesting limit and the error
// trace. Every failure appends an error; each error after the first carries
// the one before it as its underlying error, so the last error leads back
// through the whole trace.
class KLJsonBase {
public:
    static constexpr unsigned kDefaultMaxDepth = 512;

    // The errors of the last parse or write, oldest first (empty when it worked).
    const std::vector<fnd::Error>& errorTrace() const { return errorTrace_; }
    // Current nesting while scanning or writing (the outermost container is 1).
    unsigned depth() const { return depth_; }
    // The deepest nesting accepted; 0 means unlimited.
    unsigned maxDepth() const { return maxDepth_; }
    void setMaxDepth(unsigned maxDepth) { maxDepth_ = maxDepth; }

    void addErrorWithCode(JSONCodecErrorCode code, std::string description);
    void clearErrorTrace() { errorTrace_.clear(); }

protected:
    std::vector<fnd::Error> errorTrace_;
    unsigned depth_ = 0;
    unsigned maxDepth_ = kDefaultMaxDepth;
};

} // namespace kinlink
