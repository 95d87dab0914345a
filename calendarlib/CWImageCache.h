#pragma once

// A two-level cache of images fetched by URL: a memory level of at most 20
// images and a disk level of one file per key in a folder under the
// application's Caches folder ("imagecache" unless named otherwise). A
// lookup answers from memory at once; an image on disk or on the network
// arrives later through a notification ("NewCachedImageFile") that carries
// the key, the image and the caller's tag. Downloads run as CWImageRequests
// on the cache's own queue; decoding and file bookkeeping run on a private
// serial queue; lookups, the record of keys on disk and the notifications
// belong to the main thread.
//
// Keys are never used as paths: a key's file is named by the SHA-256 of the
// key, so any text is a key. A download replaces a key's file only when what
// arrived decodes to an image.
//
// Owned through std::shared_ptr (its background work holds it weakly).

#include "calendarlib/CWHTTPRequest.h"
#include "calendarlib/CWNetworkQueue.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/graphics/Image.h"
#include "platform/net/URL.h"

#include <atomic>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace cw {

inline constexpr const char* kCWImageCacheDirectoryName = "imagecache";
inline constexpr const char* kCWNewCachedImageFileNotification = "NewCachedImageFile";

// The payload of the delivery notification; its user info holds "key" and "tag" as well.
struct CWCachedImage {
    std::string key;
    gfx::ImagePtr image;
    unsigned tag = 0;
};

class CWImageCache : public CWHTTPRequestDelegate, public std::enable_shared_from_this<CWImageCache> {
public:
    static constexpr std::size_t kDefaultCountLimit = 20;

    static std::shared_ptr<CWImageCache>
    create(const std::string& cacheDirectoryName = kCWImageCacheDirectoryName);
    // A folder name that is not one plain path component ends the process.
    explicit CWImageCache(const std::string& cacheDirectoryName = kCWImageCacheDirectoryName);
    ~CWImageCache() override;
    CWImageCache(const CWImageCache&) = delete;
    CWImageCache& operator=(const CWImageCache&) = delete;

    // --- the memory level (safe from any thread) -----------------------------------------
    gfx::ImagePtr objectForKey(const std::string& key) const;
    void setObject(gfx::ImagePtr image, const std::string& key);
    void removeObjectForKey(const std::string& key);
    std::size_t countLimit() const;
    // The least recently used images go first when over the limit (0: no limit).
    void setCountLimit(std::size_t limit);
    // Empties the memory level, then cancelOperations().
    void removeAllObjects();

    // --- lookups (main thread) --------------------------------------------------------------
    gfx::ImagePtr imageForKey(const std::optional<std::string>& key, const std::optional<net::URL>& url,
                              bool queueIfNeeded, unsigned tag = 0);
    // Reads the key's file now (memory untouched); null when there is none or it does not decode.
    gfx::ImagePtr cachedImageForKey(const std::string& key) const;
    bool imageExistsWithKey(const std::string& key) const;

    // Cancels every download and forgets which keys were pending.
    void cancelOperations();
    // Empties both levels; the folder itself stays.
    void clearCachedImages();
    // Deletes the files older than `seconds` (by their date on disk) in the background.
    void removeCachedImagesFromDiskOlderThanTime(double seconds);
    void printAllCaching() const;
    // Every image, from disk or network, passes through here before it is kept and delivered.
    virtual gfx::ImagePtr adjustImageRecieved(gfx::ImagePtr image) { return image; }

    // --- the folder ---------------------------------------------------------------------------
    const std::string& cacheDirectoryName() const { return cacheDirectoryName_; }
    // One plain path component (not empty, ".", ".." or with a "/"); refused,
    // the folder kept, otherwise.
    fnd::Status setCacheDirectoryName(const std::string& name);
    // The Caches folder joined with the name (as the home was when the name was
    // set); empty without an application home.
    std::filesystem::path cacheDirectoryPath() const;
    std::filesystem::path filePathWithKey(const std::string& key) const;
    // The name of a key's file: its SHA-256 in hex.
    static std::string fileNameForKey(const std::string& key);
    static bool isValidDirectoryName(const std::string& name);

    // --- settings ---------------------------------------------------------------------------------
    bool shouldNetworkActivity() const { return shouldNetworkActivity_.load(); }
    void setShouldNetworkActivity(bool v) { shouldNetworkActivity_ = v; }
    // Age in seconds after which a file on disk is fetched again; 0 or less: never.
    double timeTillRefreshCache() const { return timeTillRefreshCache_; }
    void setTimeTillRefreshCache(double seconds) { timeTillRefreshCache_ = seconds; }
    const std::string& notificationName() const { return notificationName_; }
    void setNotificationName(std::string name) { notificationName_ = std::move(name); }
    const std::shared_ptr<CWNetworkQueue>& imagesQueue() const { return imagesQueue_; }
    void setImagesQueue(std::shared_ptr<CWNetworkQueue> queue) { imagesQueue_ = std::move(queue); }

    // The download reports.
    void requestDidFinish(CWHTTPRequest& request);
    void requestDidFail(CWHTTPRequest& request);

private:
    friend class CalendarLibTestApi; // tests read how many images the memory level holds
    bool imageExistsOnDiskWithKey(const std::string& key) const;
    gfx::ImagePtr imageFromDisk(const std::filesystem::path& path) const;
    void readImageFromDiskWithKey(const std::string& key, unsigned tag);
    void sendRequestForURL(const net::URL& url, const std::string& key, unsigned tag);
    void setupFolderDirectory() const;
    void deliver(const std::string& key, gfx::ImagePtr image, unsigned tag);
    // Runs on the private queue while the cache exists.
    void onCacheQueue(std::function<void(CWImageCache&)> work);
    void onMain(std::function<void(CWImageCache&)> work);

    // Memory level.
    struct Memory {
        mutable std::mutex mutex;
        std::list<std::string> order; // most recently used first
        std::unordered_map<std::string, std::pair<gfx::ImagePtr, std::list<std::string>::iterator>> entries;
        std::size_t limit = kDefaultCountLimit;
        void trim();
    };
    mutable Memory memory_; // a lookup moves its key to the front

    std::filesystem::path cacheDirectoryPath_;                // set with the name
    std::optional<std::unordered_set<std::string>> diskKeys_; // main thread
    std::unordered_set<std::string> requestKeys_;             // private queue
    std::shared_ptr<fnd::DispatchQueue> cacheQueue_;
    std::atomic<bool> shouldNetworkActivity_{true};
    std::string cacheDirectoryName_;
    double timeTillRefreshCache_ = -1;
    std::string notificationName_ = kCWNewCachedImageFileNotification;
    std::shared_ptr<CWNetworkQueue> imagesQueue_;
};

} // namespace cw
