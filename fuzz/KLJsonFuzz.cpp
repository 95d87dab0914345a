// Parses outside bytes as JSON; whatever parses must write, parse again to an
// equal value and write again to the same text.
#include "kinlink/src/JSON/KLJSON.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    kinlink::KLJSON json;
    json.setHumanReadable(size % 2 == 1);
    json.setSortKeys(size % 3 == 1);
    auto value = json.fragmentWithString(text);
    if (!value)
        return 0;
    auto written = json.stringWithFragment(*value);
    if (!written)
        std::abort();
    auto again = json.fragmentWithString(*written);
    if (!again || !(*again == *value))
        std::abort();
    auto rewritten = json.stringWithFragment(*again);
    if (!rewritten || *rewritten != *written)
        std::abort();
    return 0;
}
