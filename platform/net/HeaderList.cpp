#include "platform/net/HeaderList.h"

#include <cctype>

namespace net {

bool headerNameEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

std::string headerValue(const HeaderList& headers, std::string_view name) {
    std::string out;
    bool found = false;
    for (const auto& [field, value] : headers) {
        if (!headerNameEquals(field, name))
            continue;
        if (found)
            out += ", ";
        out += value;
        found = true;
    }
    return out;
}

bool hasHeader(const HeaderList& headers, std::string_view name) {
    for (const auto& entry : headers) {
        if (headerNameEquals(entry.first, name))
            return true;
    }
    return false;
}

} // namespace net
