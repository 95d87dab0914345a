#include "tests/system/SystemTestSupport.h"

#include <algorithm>

namespace systest {

sys::LoadedImages& trackedImages() {
    auto& images = sys::LoadedImages::shared();
    images.startTracking(sys::LoadedImages::SymbolReading::Now);
    return images;
}

std::vector<std::string> walkNames(const sys::RegisterState& start, int limit) {
    std::vector<std::string> names;
    auto& images = trackedImages();
    sys::FrameCursor cursor(start, &images);
    for (int i = 0; i < limit && cursor.step() == sys::FrameCursor::Step::Success; ++i) {
        sys::LoadedImages::SymbolMatch match;
        const std::uint64_t lookup = cursor.pcIsExact() ? cursor.pc() : cursor.pc() - 1;
        names.push_back(images.lookupSymbol(lookup, match) == sys::LoadedImages::kSymbolFound
                            ? std::string(match.name, match.nameLength)
                            : std::string());
    }
    return names;
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace systest
