// The friend picker's cache descriptor against the fake service, and the
// pickers configured from cache descriptors.

#include "kinlink/src/KLFriendPickerCacheDescriptor.h"

#include "kinlink/src/KLFriendPickerViewController.h"
#include "kinlink/src/KLPlacePickerCacheDescriptor.h"
#include "kinlink/src/KLPlacePickerViewController.h"
#include "tests/kinlink/KinlinkServiceFixture.h"

namespace kltest {
namespace {

using kinlink::KLFriendPickerCacheDescriptor;
using kinlink::KLFriendPickerViewController;
using kinlink::KLPlacePickerViewController;

// Jana ("1001") logged in, with five friends served two a page.
class KLFriendPickerCacheDescriptorTest : public KinlinkServiceTest {
protected:
    // Gives each friend the id "20" followed by the list size before the push, so Zdeněk gets
    // "200" and Čeněk gets "204". With a page size of 2, the five friends arrive on three pages of
    // 2, 2 and 1.
    void SetUp() override {
        KinlinkServiceTest::SetUp();
        session = logIn("1001");
        fnd::Array friends;
        for (const char* first : {"Zdeněk", "Anna", "Bohdan", "Alena", "Čeněk"})
            friends.push_back(fnd::Dictionary{{"id", std::string("20") + std::to_string(friends.size())},
                                              {"first_name", first},
                                              {"last_name", "Nový"},
                                              {"name", std::string(first) + " Nový"}});
        service->setFriends("1001", friends);
        service->setPageSize(2);
    }
    // Keeps only the recorded requests to the friends path, so the counts below ignore login and
    // other traffic.
    std::vector<testsupport::HttpRequestRecord> friendRequests() const {
        std::vector<testsupport::HttpRequestRecord> found;
        for (const testsupport::HttpRequestRecord& r : service->requests())
            if (r.path == "/graph/me/friends")
                found.push_back(r);
        return found;
    }

    std::shared_ptr<kinlink::KLSession> session;
};

// Every page is fetched ahead, with the picker's own request: a picker
// configured from the descriptor shows the whole list from the disk cache,
// without asking the service (which now fails every request).
TEST_F(KLFriendPickerCacheDescriptorTest, APrefetchedListShowsInAPickerConfiguredFromIt) {
    // A descriptor asked to prefetch with a null session starts nothing and keeps no loader.
    KLFriendPickerCacheDescriptor idle;
    idle.prefetchAndCacheForSession(nullptr);
    EXPECT_FALSE(idle.loader());

    std::shared_ptr<KLFriendPickerCacheDescriptor> descriptor =
        KLFriendPickerViewController::cacheDescriptorWithUserID(std::nullopt, {"birthday"});
    descriptor->prefetchAndCacheForSession(session);
    // runUntil keeps the run loop going until the prefetch reports it has finished. The loader is
    // released afterwards.
    ASSERT_TRUE(runUntil([&] { return descriptor->hasCompletedFetch(); }));
    EXPECT_FALSE(descriptor->loader());
    // Three requests, one for each page of two, cover the five friends.
    ASSERT_EQ(friendRequests().size(), 3u);
    // The requested "birthday" field is merged with the picker's default fields and sent in sorted
    // order.
    EXPECT_EQ(friendRequests()[0].param("fields"),
              "birthday,first_name,id,last_name,middle_name,name,picture");
    fnd::RunLoop::main().runUntilIdle();

    // From here on, every friends request fails. The unchanged count of 3 at the end therefore
    // shows the picker's list came from the cache.
    service->setFault("me/friends", testsupport::FakeKinlinkService::serverError());
    auto picker = KLFriendPickerViewController::create();
    picker->configureUsingCachedDescriptor(*descriptor);
    // A descriptor made with no user ID configures the picker for "me".
    EXPECT_EQ(picker->userID(), "me");
    EXPECT_EQ(picker->fieldsForRequest(), std::set<std::string>{"birthday"});
    picker->setSession(session);
    (void)picker->view();
    picker->loadData();
    // The run loop keeps going until the data source expects no more objects, meaning every cached
    // page has been read.
    ASSERT_TRUE(runUntil([&] { return !picker->dataSource()->expectingMoreGraphObjects(); }));
    EXPECT_TRUE(picker->loader()->isResultFromCache());
    EXPECT_EQ(picker->dataSource()->data().size(), 5u);
    EXPECT_EQ(friendRequests().size(), 3u);
}

// With a page limit of one every page asks for one friend, to the end.
TEST_F(KLFriendPickerCacheDescriptorTest, APageLimitOfOneAsksForOneFriendAPage) {
    auto descriptor = KLFriendPickerViewController::cacheDescriptor();
    EXPECT_FALSE(descriptor->usePageLimitOfOne());
    descriptor->setUsePageLimitOfOne();
    descriptor->prefetchAndCacheForSession(session);
    ASSERT_TRUE(runUntil([&] { return descriptor->hasCompletedFetch(); }));
    const std::vector<testsupport::HttpRequestRecord> requests = friendRequests();
    // With a limit of one, the five friends take five requests, each with limit "1".
    ASSERT_EQ(requests.size(), 5u);
    for (const testsupport::HttpRequestRecord& request : requests)
        EXPECT_EQ(request.param("limit"), "1");
}

// A picker takes the settings of its own kind of descriptor; any other kind
// is the library's invalid operation, which ends the process.
class KLPickerConfiguredFromADescriptorTest : public KinlinkFixture {};

TEST_F(KLPickerConfiguredFromADescriptorTest, TakesItsOwnKindAndRefusesAnyOther) {
    auto friendPicker = KLFriendPickerViewController::create();
    auto placePicker = KLPlacePickerViewController::create();
    auto friends = KLFriendPickerViewController::cacheDescriptorWithUserID("1002", {"birthday"});
    // The place descriptor carries a coordinate, a radius, search text, a results limit and
    // fields. Each of these must reappear on the configured picker.
    auto places = KLPlacePickerViewController::cacheDescriptorWithLocationCoordinate(
        {50.08, 14.42}, 250, "kavárna", 20, {"phone"});
    // The recipient cache is used as a third kind of descriptor that both pickers must refuse.
    kinlink::KLFrictionlessRecipientCache recipients;

    friendPicker->configureUsingCachedDescriptor(*friends);
    EXPECT_EQ(friendPicker->userID(), "1002");
    EXPECT_EQ(friendPicker->fieldsForRequest(), std::set<std::string>{"birthday"});
    placePicker->configureUsingCachedDescriptor(*places);
    EXPECT_EQ(placePicker->locationCoordinate().latitude, 50.08);
    EXPECT_EQ(placePicker->locationCoordinate().longitude, 14.42);
    EXPECT_EQ(placePicker->radiusInMeters(), 250);
    EXPECT_EQ(placePicker->resultsLimit(), 20);
    EXPECT_EQ(placePicker->searchText(), std::optional<std::string>("kavárna"));
    EXPECT_EQ(placePicker->fieldsForRequest(), std::set<std::string>{"phone"});

    // Builds the expected death message, which names the refusing picker's class twice.
    auto refusal = [](const std::string& picker) {
        return "InvalidOperationException: " + picker +
               ": An attempt was made to configure an instance with a cache descriptor object that was not "
               "created by the " +
               picker + " class";
    };
    struct Case {
        std::function<void()> configure;
        std::string picker;
    };
    const Case cases[] = {
        {[&] { friendPicker->configureUsingCachedDescriptor(*places); }, "KLFriendPickerViewController"},
        {[&] { friendPicker->configureUsingCachedDescriptor(recipients); }, "KLFriendPickerViewController"},
        {[&] { placePicker->configureUsingCachedDescriptor(*friends); }, "KLPlacePickerViewController"},
        {[&] { placePicker->configureUsingCachedDescriptor(recipients); }, "KLPlacePickerViewController"},
    };
    // Each refused configuration runs in a freshly started copy of the test process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Case& c : cases)
        EXPECT_DEATH(c.configure(), refusal(c.picker));
}

} // namespace
} // namespace kltest
