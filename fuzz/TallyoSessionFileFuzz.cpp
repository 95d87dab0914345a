// The analytics agent's session files are read back at every start: the
// current-session archive (a session a killed process left) and the image
// cache's archive. Whatever they hold, reading them must not crash.

#include "analytics/TallyoImageCache.h"
#include "analytics/TallyoSession.h"
#include "platform/foundation/KeyedArchive.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fnd::Data bytes(data, data + size);
    if (auto session = analytics::TallyoSession::fromArchivedData(bytes)) {
        (void)(*session)->data();
        (void)(*session)->archivedData();
    }
    if (const auto item = fnd::KeyedUnarchiver::unarchive(bytes, {analytics::TallyoImageCache::kClassName}))
        if (item->object())
            (void)analytics::TallyoImageCache::fromArchive(*item->object(), nullptr);
    return 0;
}
