#pragma once

#include "kinlink/src/KLCacheIndex.h"
#include "kinlink/src/KLMemoryCache.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Value.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace kinlink {

class KLSession;

// The library's disk cache: downloaded data kept as files in a private
// folder (0700, files 0600) under the user's caches, "DataDiskCache", with a
// 1 MiB memory cache in front and an index that keeps the folder within its
// capacity (10 MiB). An entry's key is a digest of its URL and of its owner
// (a digest of the access token it was fetched with, "" for none), so the
// index holds neither URLs nor tokens, and one user's answers never serve
// another. Files are written and deleted on the serial "File Cache Queue".
class KLDataDiskCache : public KLCacheIndexFileDelegate,
                        public std::enable_shared_from_this<KLDataDiskCache> {
public:
    static constexpr std::uint64_t kDiskCapacity = 10 * 1024 * 1024;
    static constexpr std::size_t kMemoryCapacity = 1024 * 1024;

    // The cache in the application's caches folder (made again when the
    // home changes); null while no home is set.
    static std::shared_ptr<KLDataDiskCache> sharedCache();
    // Finishes the shared cache's queued writes and lets it go; the next use
    // opens the cache of the home current then. Whoever removes a home's
    // folder calls it first, so no write lands in a folder that is gone.
    static void closeSharedCache();

    static std::shared_ptr<KLDataDiskCache> create(std::filesystem::path folder,
                                                   std::uint64_t diskCapacity = kDiskCapacity);

    std::optional<fnd::Data> dataForURL(const std::string& url, const std::string& owner = {});
    void setDataForURL(const fnd::Data& data, const std::string& url, const std::string& owner = {});
    void removeDataForUrl(const std::string& url, const std::string& owner = {});
    // What a session leaves behind when its token is cleared: the entries of
    // no owner and those of the session's token; other users' entries stay.
    void removeDataForSession(const KLSession& session);

    // The owner of what a token fetched: a digest of it ("" without one).
    static std::string ownerForToken(const std::optional<std::string>& token);

    std::size_t cacheSizeMemory() const { return memory_.totalCostLimit(); }
    void setCacheSizeMemory(std::size_t bytes) { memory_.setTotalCostLimit(bytes); }
    KLCacheIndex& cacheIndex() { return *index_; }
    const std::filesystem::path& dataCachePath() const { return folder_; }
    // Returns once the index and file work queued so far has run.
    void waitUntilIdle();

    // KLCacheIndexFileDelegate
    void cacheIndexWriteFile(const std::string& name, fnd::Data data) override;
    void cacheIndexDeleteFile(const std::string& name) override;

    explicit KLDataDiskCache(std::filesystem::path folder);

private:
    // The index's key of a URL and owner.
    static std::string keyFor(const std::string& url, const std::string& owner);
    std::filesystem::path fileFor(const std::string& name) const;

    std::filesystem::path folder_;
    std::shared_ptr<fnd::DispatchQueue> fileQueue_;
    KLMemoryCache<std::shared_ptr<const fnd::Data>> memory_;
    std::unique_ptr<KLCacheIndex> index_;
};

} // namespace kinlink
