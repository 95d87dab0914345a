#include "analytics/TallyoImageCache.h"

#include "analytics/TallyoOptions.h"
#include "analytics/TallyoUtil.h"

#include <algorithm>

namespace analytics {

namespace {

std::shared_ptr<TallyoImageCache> loadOrCreate(std::shared_ptr<TallyoFileCache> fileCache) {
    if (fileCache) {
        const auto kept =
            fileCache->get(TallyoImageCache::kArchivePrefix, {TallyoImageCache::kClassName}, false);
        if (kept && kept->object())
            if (auto cache = TallyoImageCache::fromArchive(*kept->object(), fileCache))
                return cache;
    }
    return std::make_shared<TallyoImageCache>(std::move(fileCache));
}

} // namespace

std::shared_ptr<TallyoImageCache>
TallyoImageCache::createInstanceWithFileCache(std::shared_ptr<TallyoFileCache> fileCache) {
    std::lock_guard lock(instanceMutex_);
    if (!instance_)
        instance_ = loadOrCreate(std::move(fileCache));
    return instance_;
}

std::shared_ptr<TallyoImageCache>
TallyoImageCache::recreateInstanceWithFileCache(std::shared_ptr<TallyoFileCache> fileCache) {
    std::lock_guard lock(instanceMutex_);
    instance_ = loadOrCreate(std::move(fileCache));
    return instance_;
}

std::shared_ptr<TallyoImageCache> TallyoImageCache::instance() {
    std::lock_guard lock(instanceMutex_);
    return instance_;
}

TallyoImageCache::TallyoImageCache(std::shared_ptr<TallyoFileCache> fileCache)
    : fileCache_(std::move(fileCache)),
      maxImageCached_(TallyoOptions::value(TallyoOptions::ImageCacheCapacity)) {}

void TallyoImageCache::touchLocked(const std::string& imageId) {
    lru_.erase(std::remove(lru_.begin(), lru_.end(), imageId), lru_.end());
    lru_.push_back(imageId);
}

void TallyoImageCache::save(const fnd::ArchiveItem& object, const std::string& imageId) {
    TallyoUtil::debugLog("TallyoImageCache: saving imageId[", imageId, "]");
    if (object.isNull() || imageId.empty())
        return;
    std::lock_guard lock(mutex_);
    if (!fileCache_)
        return;
    if (!index_.contains(imageId) && static_cast<std::int64_t>(index_.size()) >= maxImageCached_ &&
        !lru_.empty()) {
        const std::string oldest = lru_.front();
        TallyoUtil::debugLog("TallyoImageCache: full, remove oldest entry[", oldest, "]");
        if (index_.contains(oldest))
            fnd::ignoreResult(fileCache_->remove(imageIdToFileName(oldest), false),
                              "an image left behind takes room only: the cache no longer names it");
        index_.remove(oldest);
        lru_.erase(lru_.begin());
    }
    if (fileCache_->save(object, imageIdToFileName(imageId), false)) {
        index_.set(imageId, fnd::Value(imageIdToFileName(imageId)));
        touchLocked(imageId);
    }
}

std::optional<fnd::ArchiveItem> TallyoImageCache::get(const std::string& imageId,
                                                      const std::vector<std::string>& allowedClasses) {
    TallyoUtil::debugLog("TallyoImageCache: retrieving imageId[", imageId, "]");
    std::lock_guard lock(mutex_);
    if (!index_.contains(imageId) || !fileCache_)
        return std::nullopt;
    touchLocked(imageId);
    auto object = fileCache_->get(imageIdToFileName(imageId), allowedClasses, false);
    if (!object) {
        index_.remove(imageId);
        lru_.erase(std::remove(lru_.begin(), lru_.end(), imageId), lru_.end());
    }
    return object;
}

bool TallyoImageCache::remove(const std::string& imageId) {
    TallyoUtil::debugLog("TallyoImageCache: removing imageId[", imageId, "]");
    std::lock_guard lock(mutex_);
    bool removed = false;
    if (index_.contains(imageId)) {
        removed = fileCache_ && fileCache_->remove(imageIdToFileName(imageId), false);
        index_.remove(imageId);
    }
    lru_.erase(std::remove(lru_.begin(), lru_.end(), imageId), lru_.end());
    return removed;
}

void TallyoImageCache::setAsMostRecentlyUsed(const std::string& imageId) {
    TallyoUtil::debugLog("TallyoImageCache: setting imageId[", imageId, "] as most recently used");
    std::lock_guard lock(mutex_);
    touchLocked(imageId);
}

std::vector<std::string> TallyoImageCache::storedIds() const {
    std::lock_guard lock(mutex_);
    return index_.keys();
}

std::int64_t TallyoImageCache::cacheUpdateTimestamp() const {
    std::lock_guard lock(mutex_);
    return cacheUpdateTimestamp_;
}

void TallyoImageCache::setCacheUpdateTimestamp(std::int64_t timestamp) {
    std::lock_guard lock(mutex_);
    cacheUpdateTimestamp_ = timestamp;
}

std::shared_ptr<TallyoFileCache> TallyoImageCache::fileCache() const {
    std::lock_guard lock(mutex_);
    return fileCache_;
}

void TallyoImageCache::setFileCache(std::shared_ptr<TallyoFileCache> fileCache) {
    std::lock_guard lock(mutex_);
    fileCache_ = std::move(fileCache);
}

std::int32_t TallyoImageCache::maxImageCached() const {
    std::lock_guard lock(mutex_);
    return maxImageCached_;
}

fnd::ArchivedObjectPtr TallyoImageCache::archived() const {
    TallyoUtil::debugLog("TallyoImageCache: Encode TallyoImageCache");
    std::lock_guard lock(mutex_);
    auto object = std::make_shared<fnd::ArchivedObject>(kClassName);
    object->encodeObject("index", fnd::Value(index_));
    object->encodeInt32("maxImageCached", maxImageCached_);
    fnd::Array lru(lru_.begin(), lru_.end());
    object->encodeObject("lru", fnd::Value(std::move(lru)));
    object->encodeInt64("cacheUpdateTimestamp", cacheUpdateTimestamp_);
    return object;
}

std::shared_ptr<TallyoImageCache> TallyoImageCache::fromArchive(const fnd::ArchivedObject& object,
                                                                std::shared_ptr<TallyoFileCache> fileCache) {
    if (!object.isKindOf(kClassName))
        return nullptr;
    fnd::FieldDecoder coder(object);
    auto cache = std::make_shared<TallyoImageCache>(std::move(fileCache));
    const fnd::Value index = coder.decodeValue("index");
    const fnd::Value lru = coder.decodeValue("lru");
    cache->maxImageCached_ = coder.decodeInt32("maxImageCached");
    cache->cacheUpdateTimestamp_ = coder.decodeInt64("cacheUpdateTimestamp");
    if (!coder.status() || (!index.isNull() && !index.isDictionary()) || (!lru.isNull() && !lru.isArray()))
        return nullptr;
    for (const auto& [id, file] : index.asDictionary())
        if (file.isString())
            cache->index_.set(id, file);
    for (const fnd::Value& id : lru.asArray())
        if (id.isString() && cache->index_.contains(id.asString()))
            cache->lru_.push_back(id.asString());
    return cache;
}

} // namespace analytics
