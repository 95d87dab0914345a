#include "platform/foundation/StringFormat.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// A translated format from a localisation table must never crash the program,
// whatever arguments the code hands it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<fnd::Value> args = {fnd::Value(42), fnd::Value("text"), fnd::Value(2.5),
                                                 fnd::Value(fnd::Array{1, 2})};
    fnd::formatString(std::string_view(reinterpret_cast<const char*>(data), size), args);
    return 0;
}
