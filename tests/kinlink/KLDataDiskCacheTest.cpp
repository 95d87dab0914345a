#include "kinlink/src/KLDataDiskCache.h"

#include "kinlink/src/KLSessionManualTokenCachingStrategy.h"
#include "platform/foundation/FileManager.h"
#include "tests/kinlink/KinlinkTestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using namespace kinlink;

constexpr std::uint64_t kMiB = 1024 * 1024;

class KLDataDiskCacheTest : public kltest::KinlinkFixture {
protected:
    std::filesystem::path folder() const { return home.path() / "Library/Caches/DataDiskCache"; }
    std::shared_ptr<KLDataDiskCache> open(std::uint64_t capacity = KLDataDiskCache::kDiskCapacity) {
        return KLDataDiskCache::create(folder(), capacity);
    }
    // The data files in the folder (not the index).
    std::vector<std::string> dataFiles() const { return dataFilesIn(folder()); }
    static std::vector<std::string> dataFilesIn(const std::filesystem::path& cacheFolder) {
        std::vector<std::string> files;
        for (const std::string& name :
             fnd::FileManager::contentsOfDirectory(cacheFolder).valueOr(std::vector<std::string>{}))
            if (!name.starts_with("cache.db"))
                files.push_back(name);
        return files;
    }
    static fnd::Data bytes(std::size_t size, char fill) {
        return fnd::Data(size, static_cast<std::uint8_t>(fill));
    }
};

// What a user fetched is theirs: the folder and files are private, the index
// holds neither URLs nor tokens, and another owner does not see it.
TEST_F(KLDataDiskCacheTest, KeepsDataPrivateAndPerOwner) {
    const std::string url = "KLRequestCache://KLFriendPicker/https://graph.test/me/friends?fields=id";
    const std::string owner = KLDataDiskCache::ownerForToken("SECRET-TOKEN-1");
    {
        auto cache = open();
        cache->setDataForURL(bytes(10, 'a'), url, owner);
        cache->waitUntilIdle();
        EXPECT_EQ(cache->dataForURL(url, owner), bytes(10, 'a'));
        EXPECT_EQ(cache->dataForURL(url), std::nullopt);
        EXPECT_EQ(cache->dataForURL(url, KLDataDiskCache::ownerForToken("OTHER")), std::nullopt);
    }
    struct stat info {};
    ASSERT_EQ(stat(folder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(dataFiles().size(), 1u);
    ASSERT_EQ(stat((folder() / dataFiles()[0]).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string index = testsupport::readFile(folder() / "cache.db");
    EXPECT_EQ(index.find("graph.test"), std::string::npos);
    EXPECT_EQ(index.find("SECRET-TOKEN-1"), std::string::npos);
    // Read back from disk by a cache made afresh.
    EXPECT_EQ(open()->dataForURL(url, owner), bytes(10, 'a'));
}

TEST_F(KLDataDiskCacheTest, StoringAURLAgainReplacesItsFile) {
    auto cache = open();
    cache->setDataForURL(bytes(5, 'a'), "https://cdn.test/p.png");
    cache->waitUntilIdle();
    cache->setDataForURL(bytes(7, 'b'), "https://cdn.test/p.png");
    cache->waitUntilIdle();
    EXPECT_EQ(dataFiles().size(), 1u);
    EXPECT_EQ(cache->cacheIndex().currentDiskUsage(), 7u);
    EXPECT_EQ(open()->dataForURL("https://cdn.test/p.png"), bytes(7, 'b'));
}

// Eleven entries of 1 MiB in 10 MiB: the oldest three go (the cache ends at
// or above 80 %), and a cache opened again knows its usage.
TEST_F(KLDataDiskCacheTest, TrimsTheOldestEntriesToEightyPercent) {
    {
        auto cache = open(10 * kMiB);
        for (int i = 0; i < 11; ++i) {
            now = now.addingTimeInterval(1);
            cache->setDataForURL(bytes(kMiB, static_cast<char>('a' + i)),
                                 "https://cdn.test/" + std::to_string(i));
            cache->waitUntilIdle();
        }
        EXPECT_EQ(cache->cacheIndex().currentDiskUsage(), 8 * kMiB);
    }
    EXPECT_EQ(dataFiles().size(), 8u);
    auto reopened = open(10 * kMiB);
    reopened->waitUntilIdle();
    EXPECT_EQ(reopened->cacheIndex().currentDiskUsage(), 8 * kMiB);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(reopened->dataForURL("https://cdn.test/" + std::to_string(i)).has_value(), i >= 3) << i;
}

// Logging out removes what the session fetched and what no one owns;
// another user's entries stay. A key with no entry deletes nothing.
TEST_F(KLDataDiskCacheTest, RemovingASessionsDataKeepsOtherUsers) {
    auto strategy = std::make_shared<KLSessionManualTokenCachingStrategy>();
    strategy->setAccessToken("TOKEN-A");
    strategy->setExpirationDate(now.addingTimeInterval(3600));
    std::shared_ptr<KLSession> session = KLSession::create(
        std::string(kAppID), std::nullopt, KLSessionDefaultAudienceNone, std::nullopt, strategy);
    ASSERT_EQ(session->accessToken(), "TOKEN-A");

    auto cache = open();
    cache->setDataForURL(bytes(1, 'p'), "https://cdn.test/picture");
    cache->setDataForURL(bytes(2, 'a'), "KLRequestCache://Me/https://graph.test/me",
                         KLDataDiskCache::ownerForToken("TOKEN-A"));
    cache->setDataForURL(bytes(3, 'b'), "KLRequestCache://Me/https://graph.test/me",
                         KLDataDiskCache::ownerForToken("TOKEN-B"));
    cache->removeDataForUrl("https://cdn.test/never-stored");
    cache->waitUntilIdle();
    EXPECT_EQ(dataFiles().size(), 3u);

    cache->removeDataForSession(*session);
    cache->waitUntilIdle();
    EXPECT_EQ(cache->dataForURL("https://cdn.test/picture"), std::nullopt);
    EXPECT_EQ(cache->dataForURL("KLRequestCache://Me/https://graph.test/me",
                                KLDataDiskCache::ownerForToken("TOKEN-A")),
              std::nullopt);
    EXPECT_EQ(cache->dataForURL("KLRequestCache://Me/https://graph.test/me",
                                KLDataDiskCache::ownerForToken("TOKEN-B")),
              bytes(3, 'b'));
    EXPECT_EQ(dataFiles().size(), 1u);
    EXPECT_TRUE(fnd::FileManager::isDirectory(folder()));
}

// The shared cache is the current home's: it opens again when the home
// changes, and what the previous one had queued is on disk by then, as is
// what it had queued when it is closed, before a test's home goes.
TEST_F(KLDataDiskCacheTest, TheSharedCacheFollowsTheHomeAndLandsItsWrites) {
    const fnd::Data picture = bytes(256 * 1024, 'p');
    KLDataDiskCache::sharedCache()->setDataForURL(picture, "https://cdn.test/first.png");
    testsupport::TempDir second;
    ASSERT_TRUE(fnd::AppHome::setPath(second.path()));
    std::shared_ptr<KLDataDiskCache> cache = KLDataDiskCache::sharedCache();
    EXPECT_EQ(dataFiles().size(), 1u);
    EXPECT_EQ(cache->dataCachePath(), fnd::AppHome::caches() / "DataDiskCache");
    EXPECT_EQ(cache->dataForURL("https://cdn.test/first.png"), std::nullopt);

    cache->setDataForURL(picture, "https://cdn.test/second.png");
    cache.reset();
    KLDataDiskCache::closeSharedCache();
    EXPECT_EQ(dataFilesIn(second.path() / "Library/Caches/DataDiskCache").size(), 1u);
    ASSERT_TRUE(fnd::AppHome::setPath(home.path()));
    EXPECT_EQ(KLDataDiskCache::sharedCache()->dataForURL("https://cdn.test/first.png"), picture);
}

} // namespace
