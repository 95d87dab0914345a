#include "platform/foundation/PropertyList.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fnd::Data bytes(data, data + size);
    fnd::PropertyListLimits limits;
    limits.maxObjects = 100'000;
    if (auto value = fnd::PropertyList::read(bytes, nullptr, limits)) {
        // What was read must write back in both forms without failing hard.
        (void)fnd::PropertyList::write(*value, fnd::PropertyListFormat::Binary);
        (void)fnd::PropertyList::write(*value, fnd::PropertyListFormat::Xml);
    }
    return 0;
}
