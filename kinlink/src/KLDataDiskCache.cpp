#include "kinlink/src/KLDataDiskCache.h"

#include "kinlink/src/KLLogger.h"
#include "kinlink/src/KLSession.h"
#include "kinlink/src/KLSettings.h"
#include "kinlink/src/KLUtility.h"
#include "platform/foundation/FileManager.h"

#include <mutex>

namespace kinlink {

namespace {

// A data file's name as the index makes them: a UUID, nothing that could
// name another path.
bool isDataFileName(const std::string& name) {
    if (name.size() != 36)
        return false;
    for (char c : name)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f') || c == '-'))
            return false;
    return true;
}

void logFailure(const std::string& reason) {
    KLLogger::singleShotLogEntry(KLLoggingBehavior::kDeveloperErrors, "KLDiskCache error: " + reason);
}

// The cache of the current home, and the home it was opened for.
struct SharedDiskCache {
    std::mutex mutex;
    std::shared_ptr<KLDataDiskCache> cache;
    std::uint64_t generation = 0;
};

SharedDiskCache& sharedDiskCache() {
    static SharedDiskCache shared;
    return shared;
}

} // namespace

std::shared_ptr<KLDataDiskCache> KLDataDiskCache::sharedCache() {
    SharedDiskCache& shared = sharedDiskCache();
    std::shared_ptr<KLDataDiskCache> previous;
    std::shared_ptr<KLDataDiskCache> current;
    {
        std::lock_guard lock(shared.mutex);
        if (!fnd::AppHome::isSet())
            return nullptr;
        if (!shared.cache || shared.generation != fnd::AppHome::generation()) {
            shared.generation = fnd::AppHome::generation();
            previous = std::move(shared.cache);
            shared.cache = create(fnd::AppHome::caches() / "DataDiskCache");
        }
        current = shared.cache;
    }
    // What the previous home's cache still had queued lands there before it goes.
    if (previous)
        previous->waitUntilIdle();
    return current;
}

void KLDataDiskCache::closeSharedCache() {
    SharedDiskCache& shared = sharedDiskCache();
    std::shared_ptr<KLDataDiskCache> closing;
    {
        std::lock_guard lock(shared.mutex);
        closing = std::move(shared.cache);
    }
    if (closing)
        closing->waitUntilIdle();
}

std::shared_ptr<KLDataDiskCache> KLDataDiskCache::create(std::filesystem::path folder,
                                                         std::uint64_t diskCapacity) {
    auto cache = std::make_shared<KLDataDiskCache>(std::move(folder));
    cache->index_ = std::make_unique<KLCacheIndex>(cache->folder_, cache->weak_from_this());
    cache->index_->setDiskCapacity(diskCapacity);
    return cache;
}

KLDataDiskCache::KLDataDiskCache(std::filesystem::path folder)
    : folder_(std::move(folder)), fileQueue_(fnd::DispatchQueue::createSerial("File Cache Queue")) {
    (void)fnd::FileManager::createDirectory(folder_);
    memory_.setTotalCostLimit(kMemoryCapacity);
}

std::string KLDataDiskCache::keyFor(const std::string& url, const std::string& owner) {
    return KLUtility::sha256Hex(owner + "\n" + url);
}

std::string KLDataDiskCache::ownerForToken(const std::optional<std::string>& token) {
    return token && !token->empty() ? KLUtility::sha256Hex("KLAccessToken\n" + *token) : std::string();
}

std::filesystem::path KLDataDiskCache::fileFor(const std::string& name) const {
    return folder_ / name;
}

std::optional<fnd::Data> KLDataDiskCache::dataForURL(const std::string& url, const std::string& owner) {
    const std::string key = keyFor(url, owner);
    std::optional<std::shared_ptr<const fnd::Data>> inMemory = memory_.get(key);
    // The index hears of every use, also of one the memory answers.
    std::optional<std::string> name = index_->fileNameForKey(key);
    if (inMemory)
        return **inMemory;
    if (!name || !isDataFileName(*name))
        return std::nullopt;
    fnd::Result<fnd::Data> read = fnd::FileManager::readFile(fileFor(*name));
    if (!read)
        return std::nullopt; // not written yet, or gone: a miss
    auto data = std::make_shared<const fnd::Data>(std::move(*read));
    memory_.set(key, data, data->size());
    return *data;
}

void KLDataDiskCache::setDataForURL(const fnd::Data& data, const std::string& url, const std::string& owner) {
    const std::string key = keyFor(url, owner);
    index_->storeFileForKey(key, owner, data);
    memory_.set(key, std::make_shared<const fnd::Data>(data), data.size());
}

void KLDataDiskCache::removeDataForUrl(const std::string& url, const std::string& owner) {
    const std::string key = keyFor(url, owner);
    memory_.remove(key);
    index_->removeEntryForKey(key);
}

void KLDataDiskCache::removeDataForSession(const KLSession& session) {
    memory_.clear();
    index_->removeEntriesOfOwner("");
    if (std::optional<std::string> token = session.accessToken())
        index_->removeEntriesOfOwner(ownerForToken(token));
}

void KLDataDiskCache::waitUntilIdle() {
    index_->waitUntilIdle();
    fileQueue_->sync([] {});
}

void KLDataDiskCache::cacheIndexWriteFile(const std::string& name, fnd::Data data) {
    if (!isDataFileName(name))
        return;
    fileQueue_->async([path = fileFor(name), data = std::move(data)] {
        if (fnd::Status written = fnd::FileManager::atomicWrite(path, data); !written)
            logFailure(written.error().localizedDescription());
    });
}

void KLDataDiskCache::cacheIndexDeleteFile(const std::string& name) {
    // Only a data file of the folder, never the folder itself.
    if (!isDataFileName(name))
        return;
    fileQueue_->async([path = fileFor(name)] {
        if (fnd::FileManager::exists(path))
            (void)fnd::FileManager::remove(path);
    });
}

} // namespace kinlink
