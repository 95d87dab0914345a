/*
 * Tests page-view counting and the image cache on the shared Tallyo fixture. logPageView counts
 * views with a 300-millisecond window, and logAllPageViews installs proxy delegates on navigation
 * and tab-bar controllers that count shown or selected screens while forwarding each call to the
 * application's own delegate. The fixture's advance moves time forward, which is how the tests
 * cross that window. The last test covers file-cache paths, least-recently-used eviction in the
 * image cache, reloading from its archive, and the image fields of the report header.
 */
#include "analytics/TallyoFileCache.h"
#include "analytics/TallyoImageCache.h"
#include "analytics/TallyoOptions.h"
#include "analytics/TallyoReport.h"
#include "analytics/views/TallyoPageViewDelegate.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/analytics/TallyoFixture.h"
#include "tests/support/TallyoReportDecoder.h"
#include "tests/support/ui/TestDriver.h"

namespace analytics {
namespace {

using TallyoPageViewTest = TallyoFixture;

// A navigation delegate of the application's, which the proxy must keep serving.
class CountingDelegate : public ui::NavigationControllerDelegate {
public:
    // The counters let the test check that will-show and did-show calls still reach this delegate
    // through the proxy.
    void willShowViewController(ui::NavigationController&, ui::ViewController&, bool) override { ++willShow; }
    void didShowViewController(ui::NavigationController&, ui::ViewController&, bool) override { ++didShow; }
    int willShow = 0;
    int didShow = 0;
};

TEST_F(TallyoPageViewTest, PageViewsCountAtMostOnceIn300Milliseconds) {
    Tallyo::startSession("KEY");
    // The call 0.2 later falls inside the window and is not counted. After 0.31 more, the third
    // call is 0.51 past the first counted view, so it counts.
    Tallyo::logPageView();
    advance(0.2);
    Tallyo::logPageView();
    EXPECT_EQ(current()->pageViewCount(), 1);
    advance(0.31);
    Tallyo::logPageView();
    EXPECT_EQ(current()->pageViewCount(), 2);
}

TEST_F(TallyoPageViewTest, NavigationProxyCountsShownScreensAndForwards) {
    Tallyo::startSession("KEY");
    const auto session = current();
    auto old = std::make_shared<CountingDelegate>();
    auto navigation = ui::NavigationController::withRoot(std::make_shared<ui::ViewController>());
    navigation->setDelegate(old);
    // The view is loaded first because only a loaded controller's shown screens are counted.
    navigation->view(); // shown screens are those of a loaded controller

    // createDelegateOnTarget gives null for a plain view controller, so no proxy is made for it.
    EXPECT_EQ(TallyoPageViewDelegate::createDelegateOnTarget(std::make_shared<ui::ViewController>()),
              nullptr);
    Tallyo::logAllPageViews(navigation);
    // The proxy takes the controller's delegate slot, so the delegate now differs from the
    // application's.
    EXPECT_NE(navigation->delegate(), old);
    navigation->pushViewController(std::make_shared<ui::ViewController>(), false);
    // The 0.5 gap keeps the second push outside the 300-millisecond window, so both count.
    // runUntilIdle then lets queued work finish before the counts are read.
    advance(0.5);
    navigation->pushViewController(std::make_shared<ui::ViewController>(), false);
    fnd::RunLoop::main().runUntilIdle();
    EXPECT_EQ(old->didShow, 2);
    EXPECT_EQ(old->willShow, 2);
    EXPECT_EQ(session->pageViewCount(), 2);
}

// A tab bar delegate of the application's that refuses one tab and notes the
// rest, which the proxy must keep serving.
class RefusingTabsDelegate : public ui::TabBarControllerDelegate {
public:
    // The tab whose title equals refused is rejected, and the proxy must hand this answer back to
    // the tab bar.
    bool shouldSelectViewController(ui::TabBarController&, ui::ViewController& vc) override {
        return vc.title() != refused;
    }
    void didSelectViewController(ui::TabBarController&, ui::ViewController& vc) override {
        calls.push_back("did " + vc.title());
    }
    void willBeginCustomizingViewControllers(
        ui::TabBarController&, const std::vector<std::shared_ptr<ui::ViewController>>& vcs) override {
        calls.push_back("begin " + std::to_string(vcs.size()));
    }
    void willEndCustomizingViewControllers(ui::TabBarController&,
                                           const std::vector<std::shared_ptr<ui::ViewController>>& vcs,
                                           bool changed) override {
        // vcs.front() is the first tab of the new order, so each entry records the order after
        // customizing.
        calls.push_back("will end " + vcs.front()->title() + (changed ? " changed" : ""));
    }
    void didEndCustomizingViewControllers(ui::TabBarController&,
                                          const std::vector<std::shared_ptr<ui::ViewController>>& vcs,
                                          bool changed) override {
        calls.push_back("did end " + vcs.front()->title() + (changed ? " changed" : ""));
    }
    std::string refused;
    std::vector<std::string> calls;
};

TEST_F(TallyoPageViewTest, TabBarProxyKeepsTheOldDelegatesAnswersAndCountsSelections) {
    Tallyo::startSession("KEY");
    const auto session = current();
    std::vector<std::shared_ptr<ui::ViewController>> screens;
    for (const char* title : {"Events", "Calendar", "Settings"}) {
        screens.push_back(std::make_shared<ui::ViewController>());
        screens.back()->setTitle(title);
    }
    auto tabs = std::make_shared<ui::TabBarController>();
    tabs->setViewControllers(screens);
    auto old = std::make_shared<RefusingTabsDelegate>();
    old->refused = "Settings";
    tabs->setDelegate(old);
    auto window = std::make_shared<ui::Window>();
    window->setRootViewController(tabs);
    window->makeKeyAndVisible();

    Tallyo::logAllPageViews(tabs);
    const auto proxy = tabs->delegate();
    ASSERT_NE(proxy, old);
    EXPECT_EQ(std::dynamic_pointer_cast<TallyoPageViewDelegate>(proxy)->tabBarDelegate(), old);
    testsupport::TestDriver driver;
    // tapTitle acts like a user tap. The delegate's refusal keeps index 0 and no page view is
    // counted.
    ASSERT_TRUE(driver.tapTitle("Settings")); // refused behind the proxy too
    EXPECT_EQ(tabs->selectedIndex(), 0);
    EXPECT_EQ(session->pageViewCount(), 0);
    ASSERT_TRUE(driver.tapTitle("Calendar"));
    EXPECT_EQ(tabs->selectedIndex(), 1);
    EXPECT_EQ(session->pageViewCount(), 1);
    advance(0.5);
    // Only selections that pass through the delegate, as user taps do, are counted.
    tabs->setSelectedIndex(0); // selected in code: no page view
    EXPECT_EQ(session->pageViewCount(), 1);

    tabs->customizeViewControllers({screens[2], screens[0], screens[1]});
    // Only one selection was forwarded, the successful Calendar tap, followed by the three
    // customizing calls with Settings as the new first tab and changed set. Customizing adds no
    // page view.
    EXPECT_EQ(old->calls, (std::vector<std::string>{"did Calendar", "begin 3", "will end Settings changed",
                                                    "did end Settings changed"}));
    EXPECT_EQ(session->pageViewCount(), 1);
}

TEST_F(TallyoPageViewTest, ImageCacheKeepsTheMostRecentlyUsedWithinItsCapacity) {
    // The file cache is a single instance: a second create with another key returns the first, and
    // its paths still use KEY.
    const auto files = TallyoFileCache::createInstanceWithApiKey("KEY", "95");
    EXPECT_EQ(TallyoFileCache::createInstanceWithApiKey("OTHER", "96"), files);
    EXPECT_EQ(files->createFilePath("imageCache", false),
              homePath() / "Library" / "Caches" / "Tallyo" / "tallyoCache_imageCache_KEY_.archive");
    // A name that climbs out of the cache directory gives an empty path.
    EXPECT_TRUE(files->createFilePath("../escape").empty());

    // Without the option set, the capacity is 400.
    EXPECT_EQ(TallyoImageCache(files).maxImageCached(), 400);
    // The capacity is the option slot's; a small one shows the same rule.
    TallyoOptions::setValue(TallyoOptions::ImageCacheCapacity, 4);
    const auto cache = TallyoImageCache::createInstanceWithFileCache(files);
    // The four slots are filled with ids 1 to 4, oldest first.
    for (int id = 1; id <= 4; ++id)
        cache->save(fnd::Value("image " + std::to_string(id)), std::to_string(id));
    ASSERT_TRUE(cache->get("1")); // 1 becomes the most recently used
    // Saving a fifth image evicts the least recently used one. That is 2, not 1, because 1 was
    // just read.
    cache->save(fnd::Value("image 5"), "5");
    EXPECT_EQ(cache->storedIds(), (std::vector<std::string>{"1", "3", "4", "5"}));
    EXPECT_EQ(cache->get("2"), std::nullopt);
    EXPECT_EQ(cache->get("1")->value(), fnd::Value("image 1"));

    EXPECT_TRUE(cache->remove("1"));
    EXPECT_FALSE(cache->remove("1"));
    // Each image has its own file named tallyoImage followed by its id. Here it is deleted behind
    // the cache's back.
    ASSERT_TRUE(fnd::FileManager::remove(files->createFilePath("tallyoImage3", false)));
    EXPECT_EQ(cache->get("3"), std::nullopt); // its file is gone: the identifier goes too
    EXPECT_EQ(cache->storedIds(), (std::vector<std::string>{"4", "5"}));

    // The cache's own archive is what a later process starts from.
    cache->setCacheUpdateTimestamp(1234);
    // Saving under kArchivePrefix is what recreateInstanceWithFileCache reads back. It builds a
    // new instance holding the same ids, timestamp and contents.
    ASSERT_TRUE(files->save(cache->archived(), TallyoImageCache::kArchivePrefix, false));
    const auto reloaded = TallyoImageCache::recreateInstanceWithFileCache(files);
    EXPECT_NE(reloaded, cache);
    EXPECT_EQ(reloaded->storedIds(), cache->storedIds());
    EXPECT_EQ(reloaded->cacheUpdateTimestamp(), 1234);
    EXPECT_EQ(reloaded->get("5")->value(), fnd::Value("image 5"));
    // The report header carries the cache's time and identifiers.
    const fnd::Data report = TallyoReport::dataForSessions({});
    const auto header = testsupport::decodeTallyoReport(
        std::string_view(reinterpret_cast<const char*>(report.data()), report.size()));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->imageCacheTime, 1234);
    EXPECT_EQ(header->imageIds, (std::vector<std::int64_t>{4, 5}));
    // removeCache deletes the whole Tallyo directory under Caches, not just the files written
    // here.
    EXPECT_TRUE(files->removeCache());
    EXPECT_FALSE(fnd::FileManager::exists(homePath() / "Library" / "Caches" / "Tallyo"));
}

} // namespace
} // namespace analytics
