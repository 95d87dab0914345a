#pragma once

#include "platform/foundation/KeyedArchive.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace analytics {

// Archived objects kept under a prefix in the "Tallyo" folder of the
// application's Caches, per API key and either for the current agent version
// or for any ("tallyoCache_<prefix>_<key>_<version or empty>.archive"). One
// instance per process.
class TallyoFileCache {
public:
    // The instance, made on the first call only (later arguments are ignored).
    static std::shared_ptr<TallyoFileCache> createInstanceWithApiKey(const std::string& apiKey,
                                                                     const std::string& agentVersion);
    static std::shared_ptr<TallyoFileCache> instance();

    TallyoFileCache(std::string apiKey, std::string agentVersion);

    const std::string& apiKey() const { return apiKey_; }
    const std::string& agentVersion() const { return agentVersion_; }

    // The cache folder, created when missing (empty without a home).
    std::filesystem::path createDirectoryPath() const;
    // Empty when the prefix or the key would leave the folder.
    std::filesystem::path createFilePath(std::string_view prefix, bool forCurrentAgentVersion = true) const;
    // The path written, or nullopt when the object could not be saved.
    std::optional<std::filesystem::path> save(const fnd::ArchiveItem& object, std::string_view prefix,
                                              bool forCurrentAgentVersion = true) const;
    // The object kept under the prefix, decoded with the custom classes
    // allowed; nullopt when there is none or it does not decode.
    std::optional<fnd::ArchiveItem> get(std::string_view prefix,
                                        const std::vector<std::string>& allowedClasses,
                                        bool forCurrentAgentVersion = true) const;
    bool remove(std::string_view prefix, bool forCurrentAgentVersion = true) const;
    // Deletes the whole cache folder.
    bool removeCache() const;

private:
    friend class TallyoTestApi; // tests drop the process's instance

    static inline std::mutex instanceMutex_;
    static inline std::shared_ptr<TallyoFileCache> instance_;

    std::string apiKey_;
    std::string agentVersion_;
};

} // namespace analytics
