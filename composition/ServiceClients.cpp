/*
 * Masks an identifier for logs, keeping at most four leading characters and its length.
 */
#include "composition/ServiceClients.h"

#include "platform/foundation/Text.h"

namespace morvaines {

std::string maskedIdentifier(const std::string& identifier) {
    if (identifier.empty())
        return "(none)";
    constexpr std::size_t kShown = 4;
    // An identifier of four or fewer characters shows none of them, e.g. "ABCD" gives "… (4
    // characters)".
    const std::string shown = identifier.size() > kShown ? identifier.substr(0, kShown) : std::string();
    return shown + "\u2026 (" + std::to_string(identifier.size()) + " characters)";
}

} // namespace morvaines
