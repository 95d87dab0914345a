// A stored passcode record comes back from the keychain, which another
// program may have written: the record parser must take any bytes.
#include "platform/security/PasswordHash.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (sec::PasswordHash::isRecord(text)) {
        // Only cheap records are derived, so the fuzzer keeps its pace.
        const auto first = text.find('$');
        const auto second = text.find('$', first + 1);
        if (second - first - 1 <= 3)
            (void)sec::PasswordHash::verify("1234", text);
    }
    return 0;
}
