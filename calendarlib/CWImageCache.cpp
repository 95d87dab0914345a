/*
 * Keeps images under string keys at two levels: an in-memory table ordered by most recent use,
 * with an optional count limit, and a folder under the application's Caches whose files are named
 * by sha256sum of each key. imageForKey answers at once only from memory. A disk hit is decoded on
 * the serial cache queue, and a miss or a stale file starts a CWImageRequest on the network queue.
 * Either way the image reaches callers as a notification posted on the main queue. Work queued on
 * the cache queue or the main queue holds the cache weakly and is dropped once the cache is gone.
 * The set of download keys in flight is touched only on the cache queue.
 */
#include "calendarlib/CWImageCache.h"

#include "calendarlib/CWGlobal.h"
#include "calendarlib/CWImageRequest.h"
#include "platform/device/ScopedBackgroundTask.h"
#include "platform/foundation/Check.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RandomUUID.h"
#include "platform/foundation/RunLoop.h"

#include <cmath>
#include <sstream>

namespace cw {

namespace {

// A finished download waits under this name until it proved to be an image.
constexpr const char* kPartialSuffix = ".part-";

// Whether the file at `path` is older than `seconds` (by its date on disk, against the environment's now).
std::optional<double> ageOfFile(const std::filesystem::path& path) {
    // The age is the absolute distance from now, so a date in the future counts by how far ahead
    // it is; no readable date gives nullopt.
    auto date = fnd::FileManager::modificationDate(path);
    if (!date) {
        return std::nullopt;
    }
    return std::abs(fnd::now().timeIntervalSince(*date));
}

bool sameFolder(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code ec1, ec2;
    const auto ca = std::filesystem::weakly_canonical(a, ec1);
    const auto cb = std::filesystem::weakly_canonical(b, ec2);
    // weakly_canonical resolves links and "." or ".." parts; if either path can't be resolved,
    // only their lexical normal forms are compared.
    return (ec1 || ec2) ? a.lexically_normal() == b.lexically_normal() : ca == cb;
}

void removeQuietly(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec); // a file or an empty folder, never a tree
}

} // namespace

// --- making ------------------------------------------------------------------------------------------

std::shared_ptr<CWImageCache> CWImageCache::create(const std::string& cacheDirectoryName) {
    // The cache must be owned by a shared_ptr: without one, weak_from_this() is empty and every
    // job sent through onCacheQueue or onMain is silently dropped.
    return std::make_shared<CWImageCache>(cacheDirectoryName);
}

CWImageCache::CWImageCache(const std::string& cacheDirectoryName)
    : cacheQueue_(fnd::DispatchQueue::createSerial("CWImageCache")),
      imagesQueue_(CWNetworkQueue::networkQueue()) {
    // The name is the caller's own constant: a bad one is a fault of the code.
    const fnd::Status named = setCacheDirectoryName(cacheDirectoryName);
    // setCacheDirectoryName fails only on a name that isn't one plain path component, so a missing
    // application home still constructs a cache with no disk level.
    FND_CHECK(named.ok(), "CWImageCache: " + named.error().localizedDescription());
}

CWImageCache::~CWImageCache() {
    // Downloads still queued or running report to no one.
    imagesQueue_->cancelAllOperations();
}

// The job holds the cache weakly, so queued work never keeps it alive, and work queued after it
// died never runs.
void CWImageCache::onCacheQueue(std::function<void(CWImageCache&)> work) {
    std::weak_ptr<CWImageCache> weak = weak_from_this();
    cacheQueue_->async([weak, work = std::move(work)] {
        if (auto self = weak.lock()) {
            work(*self);
        }
    });
}

void CWImageCache::onMain(std::function<void(CWImageCache&)> work) {
    std::weak_ptr<CWImageCache> weak = weak_from_this();
    fnd::DispatchQueue::main()->async([weak, work = std::move(work)] {
        if (auto self = weak.lock()) {
            work(*self);
        }
    });
}

// --- memory level -----------------------------------------------------------------------------------

void CWImageCache::Memory::trim() {
    // A limit of 0 means unbounded. Otherwise the least recently used entries at the back of order
    // go first; for example, with a limit of 2 and 3 entries, one entry is dropped.
    while (limit > 0 && entries.size() > limit) {
        entries.erase(order.back());
        order.pop_back();
    }
}

gfx::ImagePtr CWImageCache::objectForKey(const std::string& key) const {
    std::lock_guard lock(memory_.mutex);
    auto it = memory_.entries.find(key);
    if (it == memory_.entries.end()) {
        return nullptr;
    }
    // splice moves the key's node to the front without invalidating the iterator stored in
    // entries, so a lookup counts as a use. This is why memory_ can change in a const method.
    memory_.order.splice(memory_.order.begin(), memory_.order, it->second.second);
    return it->second.first;
}

void CWImageCache::setObject(gfx::ImagePtr image, const std::string& key) {
    // A null image removes the key rather than storing an empty entry.
    if (!image) {
        removeObjectForKey(key);
        return;
    }
    std::lock_guard lock(memory_.mutex);
    auto it = memory_.entries.find(key);
    // Replacing an existing key keeps the count, so no trim is needed; the key only moves to the
    // front.
    if (it != memory_.entries.end()) {
        it->second.first = std::move(image);
        memory_.order.splice(memory_.order.begin(), memory_.order, it->second.second);
        return;
    }
    memory_.order.push_front(key);
    // The entry keeps the iterator of its node in order, so eviction and removal are constant
    // time; trim may then evict the oldest key, never the one just added unless the limit is
    // 0-bounded.
    memory_.entries.emplace(key, std::make_pair(std::move(image), memory_.order.begin()));
    memory_.trim();
}

void CWImageCache::removeObjectForKey(const std::string& key) {
    std::lock_guard lock(memory_.mutex);
    auto it = memory_.entries.find(key);
    if (it != memory_.entries.end()) {
        memory_.order.erase(it->second.second);
        memory_.entries.erase(it);
    }
}

std::size_t CWImageCache::countLimit() const {
    std::lock_guard lock(memory_.mutex);
    return memory_.limit;
}

void CWImageCache::setCountLimit(std::size_t limit) {
    std::lock_guard lock(memory_.mutex);
    memory_.limit = limit;
    // Lowering the limit trims at once; for example, going from 100 to 10 entries drops the 90
    // least recently used.
    memory_.trim();
}

void CWImageCache::removeAllObjects() {
    {
        std::lock_guard lock(memory_.mutex);
        memory_.entries.clear();
        memory_.order.clear();
    }
    // Clearing memory also cancels the queued downloads and forgets their keys.
    cancelOperations();
}

// --- the folder ----------------------------------------------------------------------------------------

bool CWImageCache::isValidDirectoryName(const std::string& name) {
    // Only a single component is accepted, so the folder always sits directly under Caches, and
    // the cleaning methods can't reach outside it.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::string CWImageCache::fileNameForKey(const std::string& key) {
    // Files are named by this digest, not by the key itself, and diskKeys_ holds these names,
    // never keys.
    return sha256sum(key);
}

fnd::Status CWImageCache::setCacheDirectoryName(const std::string& name) {
    if (!isValidDirectoryName(name)) {
        return fnd::Error("CWImageCacheErrorDomain", 1,
                          "The image cache's folder name \"" + name + "\" is not one plain path component.");
    }
    cacheDirectoryName_ = name;
    // Without an application home the path stays empty, which turns the disk level off: no
    // lookups, reads or downloads on disk.
    cacheDirectoryPath_ = fnd::AppHome::isSet() ? fnd::AppHome::caches() / name : std::filesystem::path();
    setupFolderDirectory();
    const std::filesystem::path folder = cacheDirectoryPath();
    if (folder.empty()) {
        return fnd::Status::success();
    }
    if (auto names = fnd::FileManager::contentsOfDirectory(folder)) {
        // When the listing succeeds, it replaces the known names, so imageExistsOnDiskWithKey can
        // answer without touching the disk.
        diskKeys_ = std::unordered_set<std::string>(names->begin(), names->end());
    }
    return fnd::Status::success();
}

std::filesystem::path CWImageCache::cacheDirectoryPath() const {
    return cacheDirectoryPath_;
}

std::filesystem::path CWImageCache::filePathWithKey(const std::string& key) const {
    const std::filesystem::path folder = cacheDirectoryPath();
    return folder.empty() ? folder : folder / fileNameForKey(key);
}

void CWImageCache::setupFolderDirectory() const {
    const std::filesystem::path folder = cacheDirectoryPath();
    if (!folder.empty() && !fnd::FileManager::isDirectory(folder)) {
        // When creation fails, the folder stays missing and keys simply appear absent on disk.
        fnd::ignoreResult(fnd::FileManager::createDirectory(folder),
                          "a failure shows as a missing disk level");
    }
}

// --- lookups --------------------------------------------------------------------------------------------

bool CWImageCache::imageExistsOnDiskWithKey(const std::string& key) const {
    // The snapshot answers when present; updates to it after downloads and cleaning are posted to
    // the main queue. Otherwise the file is checked on disk.
    if (diskKeys_) {
        return diskKeys_->contains(fileNameForKey(key));
    }
    const std::filesystem::path path = filePathWithKey(key);
    return !path.empty() && fnd::FileManager::exists(path);
}

bool CWImageCache::imageExistsWithKey(const std::string& key) const {
    return objectForKey(key) || imageExistsOnDiskWithKey(key);
}

gfx::ImagePtr CWImageCache::imageFromDisk(const std::filesystem::path& path) const {
    if (path.empty()) {
        return nullptr;
    }
    auto bytes = fnd::FileManager::readFile(path);
    // An empty path, an unreadable file and bytes that don't decode all give nullptr.
    return bytes ? gfx::Image::decode(*bytes).valueOr(nullptr) : nullptr;
}

gfx::ImagePtr CWImageCache::cachedImageForKey(const std::string& key) const {
    return imageFromDisk(filePathWithKey(key));
}

gfx::ImagePtr CWImageCache::imageForKey(const std::optional<std::string>& key,
                                        const std::optional<net::URL>& url, bool queueIfNeeded,
                                        unsigned tag) {
    if (!key) {
        return nullptr;
    }
    if (auto image = objectForKey(*key)) {
        return image;
    }
    bool download = true;
    if (imageExistsOnDiskWithKey(*key)) {
        readImageFromDiskWithKey(*key, tag);
        download = false;
        // A disk hit delivers the stored copy and may still download a fresh one, so the
        // notification for the key can come twice.
        if (timeTillRefreshCache_ > 0) {
            // A file whose date can't be read is as good as stale.
            auto age = ageOfFile(filePathWithKey(*key));
            // With a refresh time of 3600 s, a file 100 s old is kept, while one 4000 s old (or
            // exactly 3600 s) is downloaded again.
            download = !age || !(timeTillRefreshCache_ > *age);
        }
    }
    if (download && queueIfNeeded && url) {
        sendRequestForURL(*url, *key, tag);
    }
    // Anything but a memory hit returns nullptr; the image arrives later through the notification.
    return nullptr;
}

void CWImageCache::deliver(const std::string& key, gfx::ImagePtr image, unsigned tag) {
    fnd::Notification n;
    n.name = notificationName_;
    // Observers tell caches apart by object and the download by userInfo's tag.
    n.object = this;
    n.userInfo = fnd::Dictionary{{"key", key}, {"tag", tag}};
    n.payload = CWCachedImage{key, std::move(image), tag};
    fnd::NotificationCenter::defaultCenter().post(n);
}

void CWImageCache::readImageFromDiskWithKey(const std::string& key, unsigned tag) {
    // The file path is taken now, so a later folder switch doesn't change which file this read
    // uses.
    onCacheQueue([key, tag, file = filePathWithKey(key)](CWImageCache& self) {
        gfx::ImagePtr image = self.adjustImageRecieved(self.imageFromDisk(file));
        // An image that adjustImageRecieved rejects is neither cached nor delivered.
        if (!image) {
            return;
        }
        self.setObject(image, key);
        self.onMain([key, image, tag](CWImageCache& cache) { cache.deliver(key, image, tag); });
    });
}

// --- downloads ---------------------------------------------------------------------------------------------

void CWImageCache::sendRequestForURL(const net::URL& url, const std::string& key, unsigned tag) {
    const std::filesystem::path file = filePathWithKey(key);
    if (file.empty()) {
        fnd::log(fnd::LogLevel::Warning, "[CWImageCache] no application home: images are not downloaded");
        return;
    }
    onCacheQueue([url, key, tag, file](CWImageCache& self) {
        // A second request for a key already downloading is dropped, even with another tag, so
        // only the first tag is notified.
        if (!self.requestKeys_.insert(key).second) {
            return; // one download per key at a time
        }
        auto request = std::make_shared<CWImageRequest>(url);
        request->setTag(tag);
        request->setKey(key);
        // The selectors run on the main thread and reach this cache only while it is alive,
        // through the weak delegate and CWSelector's class check.
        request->setDelegate(self.weak_from_this());
        request->setDidFinishSelector(CWSelector(&CWImageCache::requestDidFinish));
        request->setDidFailSelector(CWSelector(&CWImageCache::requestDidFail));
        // Beside the key's file: it replaces that only once it proved to be an image.
        request->setDownloadDestinationPath(file.string() + kPartialSuffix + fnd::randomUUIDString());
        request->setShowNetworkActivity(self.shouldNetworkActivity());
        self.imagesQueue_->addOperation(request);
    });
}

// This runs on the main thread: the request's fields are read here, and the file work is moved to
// the cache queue.
void CWImageCache::requestDidFinish(CWHTTPRequest& request) {
    auto* imageRequest = dynamic_cast<CWImageRequest*>(&request);
    if (!imageRequest) {
        return;
    }
    const std::string key = imageRequest->key();
    const unsigned tag = request.tag();
    const int status = request.statusCode();
    const std::filesystem::path downloaded = request.downloadDestinationPath();
    // The key's file beside the download (the folder may have been switched since).
    const std::filesystem::path file = downloaded.parent_path() / fileNameForKey(key);
    onCacheQueue([key, tag, status, downloaded, file](CWImageCache& self) {
        self.requestKeys_.erase(key);
        // Only a 200 counts: for example, a 404 page is removed even if its bytes decode.
        gfx::ImagePtr decoded = status == 200 ? self.imageFromDisk(downloaded) : nullptr;
        if (!decoded) {
            // Not an image (or not a 200): the key's old file, if any, stays.
            removeQuietly(downloaded);
            return;
        }
        std::error_code ec;
        // rename replaces any older file for the key in one step, so readers see either the old
        // image or the new one.
        std::filesystem::rename(downloaded, file, ec);
        if (ec) {
            removeQuietly(downloaded);
            return;
        }
        gfx::ImagePtr image = self.adjustImageRecieved(decoded);
        if (image) {
            self.setObject(image, key);
        }
        self.onMain([key, image, tag, file](CWImageCache& cache) {
            // The exact-path comparison records the name only when the file landed in the current
            // folder.
            if (cache.diskKeys_ && file.parent_path() == cache.cacheDirectoryPath()) {
                cache.diskKeys_->insert(file.filename().string());
            }
            if (image) {
                cache.deliver(key, image, tag);
            }
        });
    });
}

void CWImageCache::requestDidFail(CWHTTPRequest& request) {
    auto* imageRequest = dynamic_cast<CWImageRequest*>(&request);
    if (!imageRequest) {
        return;
    }
    // Freeing the key lets a later imageForKey try the download again.
    onCacheQueue([key = imageRequest->key()](CWImageCache& self) { self.requestKeys_.erase(key); });
}

void CWImageCache::cancelOperations() {
    imagesQueue_->cancelAllOperations();
    // Cancelled requests never report, so their keys would stay in requestKeys_ and block every
    // later download of them.
    onCacheQueue([](CWImageCache& self) { self.requestKeys_.clear(); });
}

// --- cleaning ---------------------------------------------------------------------------------------

void CWImageCache::clearCachedImages() {
    removeAllObjects();
    // An empty set, not an unset one, makes lookups miss at once, before the files are actually
    // deleted on the cache queue.
    diskKeys_ = std::unordered_set<std::string>();
    const std::filesystem::path folder = cacheDirectoryPath();
    // sameFolder resolves links, so a name that leads back to Caches itself still stops the
    // deletion.
    if (folder.empty() || sameFolder(folder, fnd::AppHome::caches())) {
        return; // never the Caches folder itself
    }
    onCacheQueue([folder](CWImageCache&) {
        if (auto names = fnd::FileManager::contentsOfDirectory(folder)) {
            for (const auto& name : *names) {
                removeQuietly(folder / name);
            }
        }
    });
}

void CWImageCache::removeCachedImagesFromDiskOlderThanTime(double seconds) {
    const std::filesystem::path folder = cacheDirectoryPath();
    if (folder.empty() || sameFolder(folder, fnd::AppHome::caches())) {
        return;
    }
    // The task ends on the main queue behind the forgetting posted there (also
    // when the cache went away meanwhile), so that once it has ended the cache
    // knows its files are gone.
    auto task = std::make_shared<dev::ScopedBackgroundTask>();
    std::weak_ptr<CWImageCache> weak = weak_from_this();
    cacheQueue_->async([weak, folder, seconds, task] {
        if (auto self = weak.lock()) {
            if (auto names = fnd::FileManager::contentsOfDirectory(folder)) {
                for (const auto& name : *names) {
                    auto age = ageOfFile(folder / name);
                    // Only files strictly older than the limit go; for example, with 86400 s a
                    // two-day-old file is removed. Files with no readable date are kept.
                    if (age && *age > seconds) {
                        // The name is dropped from diskKeys_ on the main queue, where the download
                        // path also inserts names.
                        self->onMain([name](CWImageCache& cache) {
                            if (cache.diskKeys_) {
                                cache.diskKeys_->erase(name);
                            }
                        });
                        removeQuietly(folder / name);
                    }
                }
            }
        }
        fnd::DispatchQueue::main()->async([task] {});
    });
}

void CWImageCache::printAllCaching() const {
    std::ostringstream listing;
    listing << "(";
    if (auto names = fnd::FileManager::contentsOfDirectory(cacheDirectoryPath())) {
        // The listing shows the digests used as file names, not keys; a missing or empty folder
        // prints "()".
        for (std::size_t i = 0; i < names->size(); ++i) {
            listing << (i ? ", " : "") << (*names)[i];
        }
    }
    listing << ")";
    fnd::logValues(fnd::LogLevel::Info, "[CWImageCache printAllCaching] ", listing.str());
}

} // namespace cw
