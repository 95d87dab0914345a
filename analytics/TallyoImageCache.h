#pragma once

#include "analytics/TallyoFileCache.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace analytics {

// A least-recently-used store of archived objects by identifier, kept in the
// file cache; its update time and identifiers go into the report header. One
// instance per process, made only on request (the application makes none, so
// its reports carry no images).
class TallyoImageCache {
public:
    static constexpr const char* kClassName = "TallyoImageCache";
    static constexpr const char* kArchivePrefix = "imageCache";

    // The instance, loaded from the file cache (any agent version) on the
    // first call, or new when nothing was kept there.
    static std::shared_ptr<TallyoImageCache>
    createInstanceWithFileCache(std::shared_ptr<TallyoFileCache> fileCache);
    static std::shared_ptr<TallyoImageCache>
    recreateInstanceWithFileCache(std::shared_ptr<TallyoFileCache> fileCache);
    static std::shared_ptr<TallyoImageCache> instance();

    // An empty cache holding as many images as the option slot says.
    explicit TallyoImageCache(std::shared_ptr<TallyoFileCache> fileCache);

    // Keeps the object under the identifier (evicting the least recently used
    // one when full) and makes it the most recently used.
    void save(const fnd::ArchiveItem& object, const std::string& imageId);
    // The kept object (it becomes the most recently used); nullopt when the
    // identifier is unknown or its file is gone (the identifier is then dropped).
    std::optional<fnd::ArchiveItem> get(const std::string& imageId,
                                        const std::vector<std::string>& allowedClasses = {});
    // Deletes the identifier's file and entry; false when it was not kept.
    bool remove(const std::string& imageId);
    void setAsMostRecentlyUsed(const std::string& imageId);
    std::vector<std::string> storedIds() const;
    static std::string imageIdToFileName(const std::string& imageId) { return "tallyoImage" + imageId; }

    std::int64_t cacheUpdateTimestamp() const;
    void setCacheUpdateTimestamp(std::int64_t timestamp);
    std::shared_ptr<TallyoFileCache> fileCache() const;
    void setFileCache(std::shared_ptr<TallyoFileCache> fileCache);
    std::int32_t maxImageCached() const;

    fnd::ArchivedObjectPtr archived() const;
    // Nullptr when the object is not an image cache.
    static std::shared_ptr<TallyoImageCache> fromArchive(const fnd::ArchivedObject& object,
                                                         std::shared_ptr<TallyoFileCache> fileCache);

private:
    friend class TallyoTestApi; // tests drop the process's instance

    static inline std::mutex instanceMutex_;
    static inline std::shared_ptr<TallyoImageCache> instance_;

    void touchLocked(const std::string& imageId);

    mutable std::mutex mutex_;
    std::shared_ptr<TallyoFileCache> fileCache_;
    fnd::Dictionary index_; // identifier -> file name
    std::int32_t maxImageCached_;
    std::vector<std::string> lru_; // least recently used first
    std::int64_t cacheUpdateTimestamp_ = 0;
};

} // namespace analytics
