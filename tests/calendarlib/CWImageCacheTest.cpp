#include "calendarlib/CWImageCache.h"

#include "CalendarLibTestSupport.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/calendarlib/CalendarLibTestApi.h"

#include <fcntl.h>
#include <sys/stat.h>

using namespace cw;
using testsupport::HttpReply;

namespace {

std::string png(int side, uint32_t argb) {
    auto image =
        gfx::Image::create(side, side, std::vector<uint32_t>(static_cast<std::size_t>(side * side), argb));
    fnd::Data data = image->pngData();
    return std::string(data.begin(), data.end());
}

// Sets a file's date on disk to `seconds` before the environment's now.
void age(const std::filesystem::path& path, double seconds) {
    const double when = fnd::now().unixTime() - seconds;
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(when);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

} // namespace

class CWImageCacheTest : public CalendarLibTest {
protected:
    void SetUp() override {
        CalendarLibTest::SetUp();
        ASSERT_TRUE(fnd::AppHome::setPath(home.path() / "home"));
        token = fnd::NotificationCenter::defaultCenter().addObserver(
            kCWNewCachedImageFileNotification, nullptr, [this](const fnd::Notification& n) {
                delivered.push_back(std::any_cast<CWCachedImage>(n.payload));
                EXPECT_EQ(n.userInfo.get("key").asString(), delivered.back().key);
                EXPECT_EQ(n.userInfo.get("tag").asInteger(), delivered.back().tag);
            });
        server.on("GET", "/red.png", HttpReply::text(png(8, 0xFFFF0000), 200, "image/png"));
        server.on("GET", "/blue.png", HttpReply::text(png(8, 0xFF0000FF), 200, "image/png"));
        server.on("GET", "/slow.png", HttpReply::slow(png(8, 0xFF00FF00), 0.01, 16));
        server.on("GET", "/garbage", HttpReply::text("not a picture", 200, "image/png"));
        server.on("GET", "/empty", HttpReply::text("", 204));
    }
    void TearDown() override {
        if (cache) {
            waitFor([&] { return cache->imagesQueue()->operationCount() == 0; });
        }
        settle();
        cache.reset();
        fnd::NotificationCenter::defaultCenter().removeObserver(token);
        CalendarLibTest::TearDown();
    }
    // Lets the private queue and the main queue run dry.
    void settle() { pump(0.1); }
    std::optional<net::URL> url(const std::string& path) { return net::URL::parse(server.url(path)); }
    // Looks the key up and waits for its delivery.
    bool fetch(const std::string& key, const std::string& path, unsigned tag = 0) {
        const std::size_t before = delivered.size();
        EXPECT_FALSE(cache->imageForKey(key, url(path), true, tag));
        return waitFor([&] { return delivered.size() > before; });
    }
    std::filesystem::path caches() const { return fnd::AppHome::caches(); }

    testsupport::TempDir home;
    testsupport::HttpTestServer server;
    std::shared_ptr<CWImageCache> cache;
    std::vector<CWCachedImage> delivered;
    fnd::ObserverToken token = 0;
};

TEST_F(CWImageCacheTest, DownloadsAreKeptOnDiskAndInMemoryAndAnnounced) {
    cache = CWImageCache::create();
    EXPECT_EQ(cache->cacheDirectoryPath(), caches() / "imagecache");
    EXPECT_TRUE(std::filesystem::is_directory(cache->cacheDirectoryPath()));
    EXPECT_FALSE(cache->imageForKey(std::nullopt, url("/red.png"), true)); // no key: nothing
    settle();
    EXPECT_EQ(server.requestCount(), 0u);

    ASSERT_TRUE(fetch("red", "/red.png", 7));
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].key, "red");
    EXPECT_EQ(delivered[0].tag, 7u);
    EXPECT_EQ(delivered[0].image->colorAt(1, 1), gfx::Color(1, 0, 0));
    // The file is named by the key's digest and holds the picture as it came.
    const auto file = cache->cacheDirectoryPath() / CWImageCache::fileNameForKey("red");
    EXPECT_EQ(file, cache->filePathWithKey("red"));
    EXPECT_EQ(testsupport::readFile(file), png(8, 0xFFFF0000));
    EXPECT_TRUE(cache->imageExistsWithKey("red"));
    // From memory at once now, whatever the refresh age says.
    cache->setTimeTillRefreshCache(0.001);
    auto image = cache->imageForKey(std::string("red"), url("/red.png"), true);
    ASSERT_TRUE(image);
    settle();
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_TRUE(cache->cachedImageForKey("red"));
    EXPECT_FALSE(cache->cachedImageForKey("blue"));
}

TEST_F(CWImageCacheTest, FilesOnDiskAreReadAndRefreshedByAge) {
    {
        auto first = CWImageCache::create();
        first->setObject(nullptr, "x");
    }
    const auto folder = caches() / "imagecache";
    testsupport::writeFile(folder / CWImageCache::fileNameForKey("old"), png(4, 0xFF0000FF));
    testsupport::writeFile(folder / CWImageCache::fileNameForKey("new"), png(4, 0xFF0000FF));
    age(folder / CWImageCache::fileNameForKey("old"), 2 * 3600);
    age(folder / CWImageCache::fileNameForKey("new"), 10 * 60);

    struct Case {
        double refresh;
        const char* key;
        std::size_t downloads;
    } cases[] = {
        {-1, "old", 0},   // never fetched again by default
        {3600, "new", 0}, // fresh: only the disk
        {3600, "old", 1}, // stale: the disk, then a fresh copy
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        cache = CWImageCache::create(); // lists the folder
        cache->setTimeTillRefreshCache(c.refresh);
        delivered.clear();
        server.clearRequests();
        EXPECT_TRUE(cache->imageExistsWithKey(c.key));
        EXPECT_FALSE(cache->imageForKey(std::string(c.key), url("/red.png"), true, 3));
        ASSERT_TRUE(waitFor([&] { return delivered.size() == 1 + c.downloads; }));
        EXPECT_EQ(delivered[0].image->colorAt(1, 1), gfx::Color(0, 0, 1)); // from disk first
        settle();
        EXPECT_EQ(server.requestCount("/red.png"), c.downloads);
        if (c.downloads) {
            EXPECT_EQ(delivered[1].image->colorAt(1, 1), gfx::Color(1, 0, 0));
            EXPECT_EQ(testsupport::readFile(folder / CWImageCache::fileNameForKey(c.key)),
                      png(8, 0xFFFF0000));
        }
        waitFor([&] { return cache->imagesQueue()->operationCount() == 0; });
    }
}

TEST_F(CWImageCacheTest, OneDownloadPerKeyAtATime) {
    cache = CWImageCache::create();
    EXPECT_FALSE(cache->imageForKey(std::string("green"), url("/slow.png"), true));
    EXPECT_FALSE(cache->imageForKey(std::string("green"), url("/slow.png"), true));
    ASSERT_TRUE(waitFor([&] { return delivered.size() == 1; }));
    settle();
    EXPECT_EQ(server.requestCount("/slow.png"), 1u);
    // Without asking for a download, a missing key starts nothing.
    EXPECT_FALSE(cache->imageForKey(std::string("other"), url("/red.png"), false));
    settle();
    EXPECT_EQ(server.requestCount("/red.png"), 0u);
}

TEST_F(CWImageCacheTest, AFailedOrEmptyDownloadKeepsTheGoodFile) {
    cache = CWImageCache::create();
    ASSERT_TRUE(fetch("pic", "/blue.png"));
    const auto file = cache->filePathWithKey("pic");
    const std::string good = testsupport::readFile(file);
    cache->setTimeTillRefreshCache(1);
    age(file, 60);

    for (const char* path : {"/missing", "/empty", "/garbage"}) { // 404, 204, not a picture
        SCOPED_TRACE(path);
        cache->removeObjectForKey("pic");
        delivered.clear();
        server.clearRequests();
        EXPECT_FALSE(cache->imageForKey(std::string("pic"), url(path), true));
        ASSERT_TRUE(waitFor(
            [&] { return server.requestCount(path) == 1 && cache->imagesQueue()->operationCount() == 0; }));
        settle();
        EXPECT_EQ(delivered.size(), 1u); // the disk copy only
        EXPECT_EQ(testsupport::readFile(file), good);
        EXPECT_TRUE(cache->imageExistsWithKey("pic"));
        // The pending mark is gone: asking again downloads again.
        cache->removeObjectForKey("pic");
        EXPECT_FALSE(cache->imageForKey(std::string("pic"), url(path), true));
        ASSERT_TRUE(waitFor([&] { return server.requestCount(path) == 2; }));
        waitFor([&] { return cache->imagesQueue()->operationCount() == 0; });
        settle();
    }
    // Nothing but the key's file is left in the folder.
    EXPECT_EQ(*fnd::FileManager::contentsOfDirectory(cache->cacheDirectoryPath()),
              std::vector<std::string>{CWImageCache::fileNameForKey("pic")});
}

TEST_F(CWImageCacheTest, HostileKeysStayInsideTheFolder) {
    cache = CWImageCache::create();
    testsupport::writeFile(caches() / "x", "a neighbour's file");
    for (const std::string key : {"../x", "a/b", "", "..", "../../Documents/store.sqlite"}) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(fetch(key, "/red.png"));
        EXPECT_EQ(delivered.back().key, key);
        EXPECT_EQ(cache->filePathWithKey(key).parent_path(), cache->cacheDirectoryPath());
        EXPECT_TRUE(std::filesystem::exists(cache->filePathWithKey(key)));
    }
    EXPECT_EQ(testsupport::readFile(caches() / "x"), "a neighbour's file");
    EXPECT_FALSE(std::filesystem::exists(fnd::AppHome::documents() / "store.sqlite"));
    EXPECT_EQ(fnd::FileManager::contentsOfDirectory(cache->cacheDirectoryPath())->size(), 5u);
}

TEST_F(CWImageCacheTest, TheFolderIsOnePlainNameAndClearingKeepsTheCachesFolder) {
    for (const std::string& bad :
         std::vector<std::string>{"", ".", "..", "a/b", "/tmp", std::string("a\0b", 3)}) {
        EXPECT_DEATH(CWImageCache cache(bad), "check failed: CWImageCache: ") << bad;
    }
    cache = CWImageCache::create("pictures");
    for (const std::string bad : {"", ".", "..", "../Documents"}) {
        EXPECT_FALSE(cache->setCacheDirectoryName(bad).ok()) << bad;
    }
    EXPECT_EQ(cache->cacheDirectoryPath(), caches() / "pictures");

    testsupport::writeFile(caches() / "live_report.krcrash", "keep me");
    ASSERT_TRUE(fetch("one", "/red.png"));
    ASSERT_TRUE(fetch("two", "/blue.png"));
    cache->clearCachedImages();
    EXPECT_FALSE(cache->imageExistsWithKey("one"));
    EXPECT_EQ(CalendarLibTestApi::memoryCount(*cache), 0u);
    settle();
    EXPECT_TRUE(std::filesystem::is_directory(cache->cacheDirectoryPath()));
    EXPECT_TRUE(fnd::FileManager::contentsOfDirectory(cache->cacheDirectoryPath())->empty());
    EXPECT_EQ(testsupport::readFile(caches() / "live_report.krcrash"), "keep me");

    // Switching folders lists the new one.
    testsupport::writeFile(caches() / "other" / CWImageCache::fileNameForKey("k"), png(2, 0xFF000000));
    ASSERT_TRUE(cache->setCacheDirectoryName("other").ok());
    EXPECT_TRUE(cache->imageExistsWithKey("k"));
}

TEST_F(CWImageCacheTest, PruningByAgeForgetsWhatItDeletes) {
    cache = CWImageCache::create();
    ASSERT_TRUE(fetch("old", "/red.png"));
    ASSERT_TRUE(fetch("young", "/blue.png"));
    age(cache->filePathWithKey("old"), 3 * 86400);
    age(cache->filePathWithKey("young"), 3600);
    cache->removeAllObjects();
    cache->removeCachedImagesFromDiskOlderThanTime(86400);
    EXPECT_EQ(ui::Application::shared().backgroundTaskCount(), 1u);
    ASSERT_TRUE(waitFor([] { return ui::Application::shared().backgroundTaskCount() == 0; }));
    settle();
    EXPECT_FALSE(std::filesystem::exists(cache->filePathWithKey("old")));
    EXPECT_FALSE(cache->imageExistsWithKey("old"));
    EXPECT_TRUE(cache->imageExistsWithKey("young"));
    // A key whose file went is fetched again.
    server.clearRequests();
    ASSERT_TRUE(fetch("old", "/red.png"));
    EXPECT_EQ(server.requestCount("/red.png"), 1u);
}

TEST_F(CWImageCacheTest, CancelledAndOrphanedDownloadsAnnounceNothing) {
    cache = CWImageCache::create();
    EXPECT_FALSE(cache->imageForKey(std::string("g"), url("/slow.png"), true));
    ASSERT_TRUE(waitFor([&] { return server.requestCount("/slow.png") == 1; }));
    cache->cancelOperations();
    ASSERT_TRUE(waitFor([&] { return cache->imagesQueue()->operationCount() == 0; }));
    settle();
    EXPECT_TRUE(delivered.empty());
    EXPECT_FALSE(cache->imageExistsWithKey("g"));
    // Forgotten as pending: it can be asked for again.
    ASSERT_TRUE(fetch("g", "/slow.png"));

    // A cache let go of with a download on its way: nothing reaches it.
    cache->clearCachedImages();
    settle();
    delivered.clear();
    EXPECT_FALSE(cache->imageForKey(std::string("h"), url("/slow.png"), true));
    ASSERT_TRUE(waitFor([&] { return server.requestCount("/slow.png") == 3; }));
    auto queue = cache->imagesQueue();
    cache.reset();
    ASSERT_TRUE(waitFor([&] { return queue->operationCount() == 0; }));
    settle();
    EXPECT_TRUE(delivered.empty());
}

namespace {

// Turns every image it receives into a 1 x 1 picture.
class Shrinking : public CWImageCache {
public:
    using CWImageCache::CWImageCache;
    gfx::ImagePtr adjustImageRecieved(gfx::ImagePtr image) override {
        ++seen;
        return image ? image->cropped(gfx::Rect(0, 0, 1, 1)) : nullptr;
    }
    int seen = 0;
};

} // namespace

TEST_F(CWImageCacheTest, MemoryLimitAndTheAdjustingHook) {
    cache = CWImageCache::create();
    EXPECT_EQ(cache->countLimit(), 20u);
    auto pixel = gfx::Image::create(1, 1, {0xFF000000});
    for (int i = 0; i < 25; ++i) {
        cache->setObject(pixel, "k" + std::to_string(i));
    }
    EXPECT_EQ(CalendarLibTestApi::memoryCount(*cache), 20u);
    EXPECT_FALSE(cache->objectForKey("k0")); // the least recently used went first
    EXPECT_TRUE(cache->objectForKey("k24"));
    cache.reset();

    auto shrinking = std::make_shared<Shrinking>();
    cache = shrinking;
    ASSERT_TRUE(fetch("net", "/red.png"));
    EXPECT_EQ(delivered.back().image->pixelWidth(), 1);
    shrinking->removeAllObjects();
    ASSERT_TRUE(fetch("net", "/red.png")); // now from disk
    EXPECT_EQ(delivered.back().image->pixelWidth(), 1);
    EXPECT_EQ(shrinking->seen, 2);
}
