#include "platform/foundation/KeyedArchive.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fnd::Data bytes(data, data + size);
    fnd::KeyedUnarchiverLimits limits;
    limits.maxObjects = 100'000;
    fnd::KeyedUnarchiver unarchiver(bytes, {"MorvaineRecord", "MorvaineABMetadata"}, limits);
    (void)unarchiver.decodeObjectArray("Custom Entries");
    (void)unarchiver.decodeItem("root");
    return 0;
}
