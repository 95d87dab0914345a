#pragma once

#include "kinlink/src/KLMemoryCache.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Value.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace kinlink {

// One row of the cache index: the data file's name, the entry's key, the
// token-holder it belongs to ("" for none), the last access (seconds since
// 2001-01-01) and the size. A dirty entry was accessed after the database
// last heard of it.
struct KLCacheEntityInfo {
    KLCacheEntityInfo(std::string uuid, std::string key, std::string owner, double accessTime,
                      std::uint64_t fileSize);

    const std::string uuid;
    const std::string key;
    const std::string owner;
    std::atomic<double> accessTime;
    std::atomic<std::uint64_t> fileSize;
    std::atomic<bool> dirty{false};

    // Now becomes the access time, not yet written.
    void registerAccess();
};

// What writes and deletes the data files of an index's entries.
class KLCacheIndexFileDelegate {
public:
    virtual ~KLCacheIndexFileDelegate() = default;
    virtual void cacheIndexWriteFile(const std::string& name, fnd::Data data) = 0;
    virtual void cacheIndexDeleteFile(const std::string& name) = 0;
};

// The index of a disk cache: an SQLite table "cache_index" in "cache.db"
// of the cache folder, mapping each key to its data file, size, owner and
// last access; trimmed to 80 % of its capacity, oldest first, when a store
// pushes it over. Rows recently used stay in memory (500), and their access
// times reach the database when they leave it. Every database call runs on
// the serial "Data Cache queue"; callers use the index from any other thread.
class KLCacheIndex {
public:
    KLCacheIndex(const std::filesystem::path& cacheFolder, std::weak_ptr<KLCacheIndexFileDelegate> delegate);
    ~KLCacheIndex();
    KLCacheIndex(const KLCacheIndex&) = delete;
    KLCacheIndex& operator=(const KLCacheIndex&) = delete;

    // Whether the database opened; a closed index finds nothing and keeps nothing.
    bool isOpen() const;

    // The data file of the key (an access is registered), or nothing.
    std::optional<std::string> fileNameForKey(const std::string& key);
    // Enters the data under the key (replacing an earlier entry) and asks
    // the delegate to write its file; returns the file's name.
    std::string storeFileForKey(const std::string& key, const std::string& owner, fnd::Data data);
    void removeEntryForKey(const std::string& key);
    // Every entry of the owner ("" : the entries of no owner).
    void removeEntriesOfOwner(const std::string& owner);

    std::uint64_t currentDiskUsage() const;
    std::uint64_t diskCapacity() const;
    void setDiskCapacity(std::uint64_t bytes);
    std::size_t entryCacheCountLimit() const;
    void setEntryCacheCountLimit(std::size_t limit);

    // Returns once the database work queued so far has run.
    void waitUntilIdle();

    struct Database;

private:
    std::shared_ptr<KLCacheEntityInfo> entryForKey(const std::string& key);
    void removeEntry(const std::shared_ptr<KLCacheEntityInfo>& entry);

    std::shared_ptr<fnd::DispatchQueue> queue_;
    std::shared_ptr<Database> database_;
    std::shared_ptr<KLMemoryCache<std::shared_ptr<KLCacheEntityInfo>>> cachedEntries_;
};

} // namespace kinlink
