#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace net {

// HTTP header fields in their order, names as given. Lookups ignore the
// letter case of names.
using HeaderList = std::vector<std::pair<std::string, std::string>>;

bool headerNameEquals(std::string_view a, std::string_view b);
// The values of every field named `name`, joined by ", "; empty when absent.
std::string headerValue(const HeaderList& headers, std::string_view name);
bool hasHeader(const HeaderList& headers, std::string_view name);

} // namespace net
