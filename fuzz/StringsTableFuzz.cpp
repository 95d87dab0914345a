#include "platform/foundation/Localization.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)fnd::parseStringsTable(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
