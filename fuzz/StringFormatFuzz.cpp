#include "platform/foundation/StringFormat.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// A translated format from a localisation table must never crash the program,
// whatever arguments the code hands it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fnd::Array args = {fnd::Value(42), fnd::Value("text"), fnd::Value(2.5),
                                                 fnd::Value(fnd::Array{1, 2})};
    const std::string_view format(reinterpret_cast<const char*>(data), size);
    // The checked form reports problems but makes the same text.
    const fnd::FormattedString checked = fnd::formatStringChecked(format, args);
    if (checked.text != fnd::formatString(format, args))
        __builtin_trap();
    // A format whose arguments can be read so reads no argument beyond them
    // and each as its kind: formatted with arguments of those kinds, it
    // reports no problem.
    if (const auto kinds = fnd::formatArgumentKinds(format)) {
        fnd::Array fitting;
        for (char kind : *kinds)
            fitting.push_back(kind == 'd' ? fnd::Value(7) : kind == 'f' ? fnd::Value(1.5) : fnd::Value("s"));
        if (fnd::formatStringChecked(format, fitting).problem)
            __builtin_trap();
    }
    return 0;
}
