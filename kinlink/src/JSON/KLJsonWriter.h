#pragma once

#include "kinlink/src/JSON/KLJsonBase.h"
#include "platform/foundation/Value.h"

#include <optional>
#include <string>
#include <string_view>

namespace kinlink {

// An object that is written as JSON through a stand-in value (graph objects
// write the dictionary or array they wrap).
class KLJsonProxy {
public:
    virtual ~KLJsonProxy() = default;
    virtual fnd::Value proxyForJson() const = 0;
};

// Writes fnd::Value as JSON text: dictionaries in their own order (or by key
// when sortKeys), numbers as their canonical decimal text, booleans as true
// and false. Compact by default; humanReadable puts every element on a line
// of its own, indented two spaces per level, with " : " between key and
// value. Only characters that JSON requires escaping are escaped: '/' and
// non-ASCII text are written as they stand (UTF-8). Data, dates and reals
// that are not finite can't be written (error 1).
class KLJsonWriter : public KLJsonBase {
public:
    // Any value at the top level.
    std::optional<std::string> stringWithFragment(const fnd::Value& value);
    // Only a dictionary or an array at the top level.
    std::optional<std::string> stringWithObject(const fnd::Value& value);
    // The proxy's value, whatever it is.
    std::optional<std::string> stringWithObject(const KLJsonProxy& proxy);

    bool humanReadable() const { return humanReadable_; }
    void setHumanReadable(bool humanReadable) { humanReadable_ = humanReadable; }
    bool sortKeys() const { return sortKeys_; }
    void setSortKeys(bool sortKeys) { sortKeys_ = sortKeys; }

    // "\n" and two spaces per level of the current depth.
    void indent(std::string& into) const;
    bool appendValue(const fnd::Value& value, std::string& into);
    bool appendArray(const fnd::Array& array, std::string& into);
    bool appendDictionary(const fnd::Dictionary& dictionary, std::string& into);
    void appendString(std::string_view string, std::string& into) const;

private:
    std::optional<std::string> write(const fnd::Value& value);
    bool enterContainer();

    bool sortKeys_ = false;
    bool humanReadable_ = false;
};

} // namespace kinlink
