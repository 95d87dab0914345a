#include "platform/foundation/StringFormat.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// A translated format from a localisation table must never crash the program,
// whatever arguments the code hands it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<fnd::Value> args = {fnd::Value(42), fnd::Value("text"), fnd::Value(2.5),
                                                 fnd::Value(fnd::Array{1, 2})};
    const std::string_view format(reinterpret_cast<const char*>(data), size);
    // The checked form reports problems but makes the same text.
    if (fnd::formatStringChecked(format, args).text != fnd::formatString(format, args))
        __builtin_trap();
    return 0;
}
