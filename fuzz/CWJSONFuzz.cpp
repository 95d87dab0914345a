#include "calendarlib/CWViewCategory.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fnd::Data bytes(data, data + size);
    for (unsigned options : {0u, static_cast<unsigned>(cw::CWJSONReadingAllowFragments)}) {
        if (auto value = cw::parseJSON(bytes, options)) {
            (void)value->type();
        }
    }
    return 0;
}
