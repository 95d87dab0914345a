#include "analytics/TallyoFileCache.h"

#include "analytics/TallyoUtil.h"
#include "platform/foundation/FileManager.h"

namespace analytics {

namespace {

bool isPlainName(std::string_view text) {
    return text.find('/') == std::string_view::npos && text.find('\0') == std::string_view::npos;
}

} // namespace

std::shared_ptr<TallyoFileCache> TallyoFileCache::createInstanceWithApiKey(const std::string& apiKey,
                                                                           const std::string& agentVersion) {
    std::lock_guard lock(instanceMutex_);
    if (!instance_)
        instance_ = std::make_shared<TallyoFileCache>(apiKey, agentVersion);
    return instance_;
}

std::shared_ptr<TallyoFileCache> TallyoFileCache::instance() {
    std::lock_guard lock(instanceMutex_);
    return instance_;
}

TallyoFileCache::TallyoFileCache(std::string apiKey, std::string agentVersion)
    : apiKey_(std::move(apiKey)), agentVersion_(std::move(agentVersion)) {}

std::filesystem::path TallyoFileCache::createDirectoryPath() const {
    if (!fnd::AppHome::isSet())
        return {};
    std::filesystem::path directory = fnd::AppHome::caches() / "Tallyo";
    return fnd::FileManager::createDirectory(directory) ? directory : std::filesystem::path();
}

std::filesystem::path TallyoFileCache::createFilePath(std::string_view prefix,
                                                      bool forCurrentAgentVersion) const {
    if (!isPlainName(prefix) || !isPlainName(apiKey_) || !isPlainName(agentVersion_))
        return {};
    const std::filesystem::path directory = createDirectoryPath();
    if (directory.empty())
        return {};
    return directory / ("tallyoCache_" + std::string(prefix) + "_" + apiKey_ + "_" +
                        (forCurrentAgentVersion ? agentVersion_ : std::string()) + ".archive");
}

std::optional<std::filesystem::path> TallyoFileCache::save(const fnd::ArchiveItem& object,
                                                           std::string_view prefix,
                                                           bool forCurrentAgentVersion) const {
    const std::filesystem::path path = createFilePath(prefix, forCurrentAgentVersion);
    const auto bytes = fnd::KeyedArchiver::archivedData(object);
    if (path.empty() || !bytes || !fnd::FileManager::atomicWrite(path, *bytes)) {
        TallyoUtil::debugLog("TallyoFileCache: object[", prefix, "] cannot be saved to disk");
        return std::nullopt;
    }
    return path;
}

std::optional<fnd::ArchiveItem> TallyoFileCache::get(std::string_view prefix,
                                                     const std::vector<std::string>& allowedClasses,
                                                     bool forCurrentAgentVersion) const {
    const std::filesystem::path path = createFilePath(prefix, forCurrentAgentVersion);
    if (path.empty() || !fnd::FileManager::exists(path))
        return std::nullopt;
    const auto bytes = fnd::FileManager::readFile(path);
    if (!bytes)
        return std::nullopt;
    fnd::Result<fnd::ArchiveItem> item = fnd::KeyedUnarchiver::unarchive(*bytes, allowedClasses);
    if (!item)
        return std::nullopt;
    return std::move(item).value();
}

bool TallyoFileCache::remove(std::string_view prefix, bool forCurrentAgentVersion) const {
    const std::filesystem::path path = createFilePath(prefix, forCurrentAgentVersion);
    return !path.empty() && fnd::FileManager::remove(path);
}

bool TallyoFileCache::removeCache() const {
    if (!fnd::AppHome::isSet())
        return false;
    const std::filesystem::path directory = fnd::AppHome::caches() / "Tallyo";
    return fnd::FileManager::exists(directory) && fnd::FileManager::remove(directory);
}

} // namespace analytics
