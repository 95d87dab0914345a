/*
 * Keeps one process-wide map from name to transformer behind a mutex. Registering stores or
 * replaces an entry, and a lookup returns the shared transformer, or null for an unknown name.
 */
#include "platform/data/ValueTransformer.h"

#include <map>
#include <mutex>

namespace data {

namespace {
std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}
// The transparent comparator lets find take a string_view without building a std::string.
std::map<std::string, std::shared_ptr<const ValueTransformer>, std::less<>>& registry() {
    static std::map<std::string, std::shared_ptr<const ValueTransformer>, std::less<>> r;
    return r;
}
} // namespace

void ValueTransformer::setValueTransformer(std::string name, std::shared_ptr<const ValueTransformer> transformer) {
    std::lock_guard lock(registryMutex());
    registry()[std::move(name)] = std::move(transformer);
}

std::shared_ptr<const ValueTransformer> ValueTransformer::valueTransformerForName(std::string_view name) {
    std::lock_guard lock(registryMutex());
    auto it = registry().find(name);
    return it == registry().end() ? nullptr : it->second;
}

} // namespace data
