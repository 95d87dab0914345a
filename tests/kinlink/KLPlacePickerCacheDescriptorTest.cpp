/*
 * Tests how a place-picker cache descriptor prefetches a place search for a session, against the
 * fake service of the fixture. The descriptor takes a coordinate, a radius, optional search text,
 * a results limit and a set of fields. Zero radius and zero limit are expected to become 1000
 * metres and 100 results, and these reach the service as the distance and limit query parameters.
 * prefetchAndCacheForSession starts a load that keeps the descriptor alive until its first page
 * has answered or failed, and only then can the last outside pointer let it go.
 */
#include "kinlink/src/KLPlacePickerCacheDescriptor.h"

#include "kinlink/src/KLPlacePickerViewController.h"
#include "tests/kinlink/KinlinkServiceFixture.h"

namespace kltest {
namespace {

using kinlink::KLPlacePickerCacheDescriptor;

class KLPlacePickerCacheDescriptorTest : public KinlinkServiceTest {};

TEST_F(KLPlacePickerCacheDescriptorTest, PrefetchesTheFirstPageWithThePickersDefaults) {
    auto session = logIn("1001");
    // Three places at one spot with a page size of two, so the service has a second page whose
    // next link the prefetch must leave alone.
    fnd::Array places;
    for (const char* id : {"1", "2", "3"})
        places.push_back(
            fnd::Dictionary{{"id", id},
                            {"name", std::string("Kavárna ") + id},
                            {"location", fnd::Dictionary{{"latitude", 50.081}, {"longitude", 14.413}}}});
    service->setPlaces(places);
    service->setPageSize(2);

    // The two zero arguments are there to check the defaults that are read back just below.
    auto descriptor = std::make_shared<KLPlacePickerCacheDescriptor>(50.081, 14.413, 0, std::nullopt, 0,
                                                                     std::set<std::string>{"name"});
    EXPECT_EQ(descriptor->radiusInMeters(), 1000);
    EXPECT_EQ(descriptor->resultsLimit(), 100);
    // A weak pointer watches the descriptor's lifetime without owning it, so expiry shows when the
    // prefetch has let go.
    std::weak_ptr<KLPlacePickerCacheDescriptor> alive = descriptor;
    descriptor->prefetchAndCacheForSession(session);
    descriptor.reset(); // the prefetch keeps it until its page has come
    ASSERT_FALSE(alive.expired());
    // The first page has come (its next link is never followed): the descriptor is done and goes.
    ASSERT_TRUE(runUntil([&] { return alive.expired(); }));
    // Any work still queued runs before the calls are counted, so a followed next link would show
    // up as a second "GET search".
    fnd::RunLoop::main().runUntilIdle();
    const std::vector<std::string> calls = service->graphCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "GET search"), 1); // on demand: the first page only
    const auto requests = service->requests();
    auto search = std::find_if(requests.begin(), requests.end(),
                               [](const auto& r) { return r.path == "/graph/search"; });
    ASSERT_NE(search, requests.end());
    EXPECT_EQ(search->param("distance"), "1000");
    EXPECT_EQ(search->param("limit"), "100");

    // Nothing without a session.
    KLPlacePickerCacheDescriptor idle(50, 14, 10, std::nullopt, 10, {});
    // A null session starts nothing, so no loader is ever created.
    idle.prefetchAndCacheForSession(nullptr);
    EXPECT_FALSE(idle.loader());
}

TEST_F(KLPlacePickerCacheDescriptorTest, ASinglePageCompletesTheFetch) {
    auto session = logIn("1001");
    service->setPlaces(
        fnd::Array{fnd::Dictionary{{"id", "1"},
                                   {"name", "Slavia"},
                                   {"location", fnd::Dictionary{{"latitude", 50.0}, {"longitude", 14.0}}}}});
    auto descriptor = std::make_shared<KLPlacePickerCacheDescriptor>(50, 14, 500, std::nullopt, 10,
                                                                     std::set<std::string>{});
    descriptor->prefetchAndCacheForSession(session);
    // One place fits on one page, so the first answer completes the fetch and the loader is
    // released afterwards.
    ASSERT_TRUE(runUntil([&] { return descriptor->hasCompletedFetch(); }));
    EXPECT_FALSE(descriptor->loader());
}

TEST_F(KLPlacePickerCacheDescriptorTest, AFailedPrefetchLetsTheDescriptorGo) {
    auto session = logIn("1001");
    // The search endpoint answers with a server error; the descriptor must still be freed, so a
    // failed load does not hold it forever.
    service->setFault("search", testsupport::FakeKinlinkService::serverError());
    auto descriptor = std::make_shared<KLPlacePickerCacheDescriptor>(50, 14, 100, std::string("x"), 5,
                                                                     std::set<std::string>{});
    std::weak_ptr<KLPlacePickerCacheDescriptor> alive = descriptor;
    descriptor->prefetchAndCacheForSession(session);
    descriptor.reset();
    EXPECT_TRUE(runUntil([&] { return alive.expired(); }));
}

} // namespace
} // namespace kltest
