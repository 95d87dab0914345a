#include "kinlink/src/JSON/KLJSON.h"

namespace kinlink {

KLJSON::KLJSON() {
    setMaxDepth(kDefaultMaxDepth);
}

void KLJSON::setMaxDepth(unsigned maxDepth) {
    maxDepth_ = maxDepth;
    parser_.setMaxDepth(maxDepth);
    writer_.setMaxDepth(maxDepth);
}

fnd::Error KLJSON::takeTrace(const KLJsonBase& from) {
    errorTrace_ = from.errorTrace();
    return errorTrace_.back();
}

fnd::Result<fnd::Value> KLJSON::objectWithString(std::optional<std::string_view> text, bool allowScalar) {
    clearErrorTrace();
    std::optional<fnd::Value> value =
        allowScalar ? parser_.fragmentWithString(text) : parser_.objectWithString(text);
    if (!value)
        return takeTrace(parser_);
    return std::move(*value);
}

fnd::Result<fnd::Value> KLJSON::objectWithString(std::optional<std::string_view> text) {
    return objectWithString(text, false);
}

fnd::Result<fnd::Value> KLJSON::fragmentWithString(std::optional<std::string_view> text) {
    return objectWithString(text, true);
}

fnd::Result<std::string> KLJSON::stringWithObject(const fnd::Value& value, bool allowScalar) {
    clearErrorTrace();
    std::optional<std::string> text =
        allowScalar ? writer_.stringWithFragment(value) : writer_.stringWithObject(value);
    if (!text)
        return takeTrace(writer_);
    return std::move(*text);
}

fnd::Result<std::string> KLJSON::stringWithObject(const fnd::Value& value) {
    return stringWithObject(value, false);
}

fnd::Result<std::string> KLJSON::stringWithFragment(const fnd::Value& value) {
    return stringWithObject(value, true);
}

fnd::Result<std::string> KLJSON::stringWithObject(const KLJsonProxy& proxy) {
    clearErrorTrace();
    std::optional<std::string> text = writer_.stringWithObject(proxy);
    if (!text)
        return takeTrace(writer_);
    return std::move(*text);
}

} // namespace kinlink
