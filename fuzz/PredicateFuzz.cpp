#include "platform/data/Predicate.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

struct NullResolver : data::KeyPathResolver {
    fnd::Value valueForKeyPath(const std::vector<std::string>& path) const override {
        return path.empty() ? fnd::Value("self") : fnd::Value(static_cast<int>(path.size()));
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view format(reinterpret_cast<const char*>(data), size);
    auto predicate = data::Predicate::parse(format, {fnd::Value("a'b%_\\"), fnd::Value(3), fnd::Value("key")});
    if (predicate) {
        (*predicate)->evaluate(NullResolver{});
        (*predicate)->description();
    }
    return 0;
}
