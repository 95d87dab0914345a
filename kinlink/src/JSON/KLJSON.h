#pragma once

#include "kinlink/src/JSON/KLJsonParser.h"
#include "kinlink/src/JSON/KLJsonWriter.h"
#include "platform/foundation/Result.h"

namespace kinlink {

// The codec's facade: one parser and one writer with a shared nesting limit.
// A failed call answers the last error of the trace; the whole trace stays
// readable through errorTrace() until the next call.
class KLJSON : public KLJsonBase {
public:
    KLJSON();

    // Only an object or an array at the top level.
    fnd::Result<fnd::Value> objectWithString(std::optional<std::string_view> text);
    // Any value at the top level.
    fnd::Result<fnd::Value> fragmentWithString(std::optional<std::string_view> text);
    fnd::Result<fnd::Value> objectWithString(std::optional<std::string_view> text, bool allowScalar);

    // Only a dictionary or an array (or a proxy) at the top level.
    fnd::Result<std::string> stringWithObject(const fnd::Value& value);
    fnd::Result<std::string> stringWithObject(const KLJsonProxy& proxy);
    // Any value at the top level.
    fnd::Result<std::string> stringWithFragment(const fnd::Value& value);
    fnd::Result<std::string> stringWithObject(const fnd::Value& value, bool allowScalar);

    // Sets the limit of both the parser and the writer; reads the parser's.
    unsigned maxDepth() const { return parser_.maxDepth(); }
    void setMaxDepth(unsigned maxDepth);
    bool humanReadable() const { return writer_.humanReadable(); }
    void setHumanReadable(bool humanReadable) { writer_.setHumanReadable(humanReadable); }
    bool sortKeys() const { return writer_.sortKeys(); }
    void setSortKeys(bool sortKeys) { writer_.setSortKeys(sortKeys); }

private:
    fnd::Error takeTrace(const KLJsonBase& from);

    KLJsonParser parser_;
    KLJsonWriter writer_;
};

} // namespace kinlink
