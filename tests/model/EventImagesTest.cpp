/*
 * Tests the service that finds, frames and caches the picture for an event row or a contact. The
 * fixture builds the service with its friend-picture address on a local HTTP test server, its
 * address book and record IDs taken from fixture fields, and its network-activity callback
 * recording on/off values. Friend pictures are driven through redirects, errors, time-outs,
 * oversized and non-image bodies, unsafe IDs, insecure addresses and calls from the main thread.
 * Holiday events walk a chain: the override's picture, then the first religion group, then the
 * event's group, then the blank template. Contacts photos are capped by size, and framed images
 * are cached by supplier and size, including under two threads at once.
 */
#include "model/EventImages.h"

#include "kinlink/src/KLConfiguration.h"
#include "model/Holiday.h"
#include "model/HolidayGroup.h"
#include "platform/contacts/AddressBook.h"
#include "platform/device/Screen.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/ImageResources.h"
#include "tests/model/ModelTestSupport.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/ResultAssertions.h"

#include <atomic>
#include <future>
#include <random>
#include <thread>

using namespace morvaines;
using testsupport::HttpReply;
using testsupport::HttpTestServer;

namespace {

// Encodes a solid image as JPEG at quality 0.9 and returns the bytes as a string, the body type
// the test server replies with.
std::string jpegBytes(int width, int height, uint32_t argb) {
    std::vector<uint8_t> data = solidImage(width, height, argb)->jpegData(0.9);
    return std::string(data.begin(), data.end());
}

// Runs `work` on a thread of its own (never the main one) and returns its result.
template <class F> auto inBackground(F work) {
    // `std::launch::async` always starts a new thread, and `.get()` blocks until it ends. The call
    // therefore stays synchronous for the test, and any exception comes back through `get`.
    return std::async(std::launch::async, std::move(work)).get();
}

gfx::ImagePtr resource(const std::string& name) {
    // Loaded at scale 1; the chain test compares the service's result by pointer with this, so the
    // service must hand back this same resource image.
    return gfx::loadImageResource(name, 1);
}

class EventImagesTest : public modeltest::StoreFixture {
protected:
    // The screen is reset to its default before the main-queue context and the service are made,
    // so one test's scale cannot reach the next.
    void SetUp() override {
        StoreFixture::SetUp();
        dev::Screen::main() = dev::Screen();
        mainContext_ =
            data::ManagedObjectContext::create(data::ManagedObjectContext::ConcurrencyType::MainQueue);
        mainContext_->setPersistentStoreCoordinator(coordinator_);
        service_ = makeService(server_.baseURL());
    }
    // The service goes first, while the coordinator is still alive. The URL setting that the
    // address test writes is removed so it cannot leak into later tests.
    void TearDown() override {
        service_.reset();
        fnd::UserDefaults::standard().removeObject(kFriendPictureBaseURLKey);
        dev::Screen::main() = dev::Screen();
        StoreFixture::TearDown();
    }

    // The timeout is in seconds, and the body cap is 200,000 bytes, which the 5,000,000-byte case
    // exceeds.
    std::unique_ptr<EventImageService> makeService(const std::string& baseURL, double timeout = 5) {
        EventImageService::Options options;
        options.mainContext = mainContext_;
        options.friendPictureBaseURL = baseURL;
        options.friendPictureTimeout = timeout;
        options.maximumFriendPictureSize = 200'000;
        options.addressBookFactory = [this] {
            // Until a test sets `book_`, the factory returns null, so the service has no address
            // book to search.
            return book_ ? contacts::AddressBook::create(book_).value() : nullptr;
        };
        // Contacts missing from `recordIDs_` get `std::nullopt`, so only contacts a test has
        // mapped reach a Contacts record.
        options.recordIDForContact = [this](const std::string& contactID) -> std::optional<int32_t> {
            auto it = recordIDs_.find(contactID);
            if (it == recordIDs_.end())
                return std::nullopt;
            return it->second;
        };
        // Called from the worker threads that load pictures, so each push is taken under the
        // mutex.
        options.showNetworkActivity = [this](bool on) {
            std::lock_guard<std::mutex> guard(activityMutex_);
            activity_.push_back(on);
        };
        return std::make_unique<EventImageService>(std::move(options));
    }

    std::shared_ptr<Contact> makeFriend(const std::string& klID) {
        auto contact = makeContact(ContactSourceKinlink, "Friend", klID);
        contact->setKlID(klID);
        return contact;
    }

    // ASSERT here only leaves `save`; the calling test goes on after a failed save.
    void save() { ASSERT_TRUE(testsupport::succeeded(context_->save())); }

    // Whether the contact has a stored picture, read afresh from the store.
    bool storedPicture(const data::ManagedObjectID& id) {
        // A separate context reads what was saved rather than `context_`'s objects in memory. The
        // result is true only when the contact exists, has an Image, and that Image holds a
        // picture.
        auto fresh = makeContext(coordinator_);
        auto contact = std::dynamic_pointer_cast<Contact>(fresh->existingObjectWithID(id).value());
        return contact && contact->image() && contact->image()->image();
    }

    gfx::ImagePtr friendPictureInBackground(const data::ManagedObjectID& contactID) {
        // Taking the ID by reference is sound because `inBackground` waits for the thread to
        // finish. The empty event ID makes the contact the only source.
        return inBackground([&] { return service_->rawImageForEventObjectID({}, contactID, false); });
    }

    HttpTestServer server_;
    std::shared_ptr<data::ManagedObjectContext> mainContext_;
    std::unique_ptr<EventImageService> service_;
    // Null unless a test opens a Contacts folder; see the factory in `makeService`.
    std::shared_ptr<contacts::ContactsDatabase> book_;
    // Maps a contact's `contactID` to the Contacts record ID that `recordIDForContact` returns.
    std::map<std::string, int32_t> recordIDs_;
    std::mutex activityMutex_;
    // Holds one `true` then one `false` per download, in call order.
    std::vector<bool> activity_;
};

// --- Kinlink friend pictures against the local picture service -----------------

struct FriendCase {
    const char* name;
    std::string friendID;
    // Scripts the service for the friend.
    std::function<void(HttpTestServer&, const std::string& id)> script;
    // A photo is 40×30 pixels; every other case must yield the image named as the blank contact
    // template.
    bool expectPhoto;  // the friend's own photo (else the blank contact template)
    bool expectStored; // kept with the contact, so the second load does not fetch
    // 1 when the first load stored its result, 2 when the second load had to fetch again.
    std::size_t requestsAfterTwoLoads;
};

class FriendPictureTest : public EventImagesTest, public testing::WithParamInterface<FriendCase> {};

TEST_P(FriendPictureTest, FetchesOnceAndStores) {
    const FriendCase& c = GetParam();
    c.script(server_, c.friendID);
    // The time-out case waits 2 s for an answer; the service gives up after 0.3 s.
    service_ = makeService(server_.baseURL(), 0.3);
    auto contact = makeFriend(c.friendID);
    save();
    data::ManagedObjectID id = contact->objectID();

    gfx::ImagePtr first = friendPictureInBackground(id);
    ASSERT_TRUE(first);
    if (c.expectPhoto) {
        EXPECT_EQ(first->pixelWidth(), 40);
        EXPECT_EQ(first->pixelHeight(), 30);
    } else {
        EXPECT_EQ(first->name(), kBlankContactImageName);
    }
    EXPECT_EQ(storedPicture(id), c.expectStored);

    gfx::ImagePtr second = friendPictureInBackground(id);
    ASSERT_TRUE(second);
    // The second load must give the same width, whether it came from the store or from a new
    // fetch.
    EXPECT_EQ(second->pixelWidth(), first->pixelWidth());
    std::string picturePath = "/" + c.friendID + "/picture";
    EXPECT_EQ(server_.requestCount(picturePath), c.requestsAfterTwoLoads);
    for (const auto& request : server_.requests())
        if (request.path == picturePath) {
            // Every request to the picture path asks for `type=large`.
            EXPECT_EQ(request.param("type"), "large");
        }
    // The indicator is shown and hidden around every download.
    std::vector<bool> expected;
    // For example, with 2 requests the expected record is {true, false, true, false}.
    for (std::size_t i = 0; i < c.requestsAfterTwoLoads; ++i) {
        expected.push_back(true);
        expected.push_back(false);
    }
    // Read without the lock, which is sound because every background load has already been joined.
    EXPECT_EQ(activity_, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Service, FriendPictureTest,
    testing::Values(FriendCase{"RedirectToPhoto", "1001",
                               [](HttpTestServer& s, const std::string& id) {
                                   // The picture path redirects to a 40×30 JPEG, which is returned
                                   // and stored.
                                   s.on("GET", "/" + id + "/picture",
                                        HttpReply::redirect(s.url("/photos/" + id + ".jpg")));
                                   s.on("GET", "/photos/" + id + ".jpg",
                                        HttpReply::text(jpegBytes(40, 30, 0xffcc2020), 200, "image/jpeg"));
                               },
                               true, true, 1},
                    FriendCase{"RedirectToDefaultPicture", "1002",
                               [](HttpTestServer& s, const std::string& id) {
                                   // A redirect to the default avatar yields the blank template,
                                   // not the 50×50 image, and that blank is stored.
                                   s.on("GET", "/" + id + "/picture",
                                        HttpReply::redirect(s.url("/static/default_avatar_large.jpg")));
                                   s.on("GET", "/static/default_avatar_large.jpg",
                                        HttpReply::text(jpegBytes(50, 50, 0xff808080), 200, "image/jpeg"));
                               },
                               false, true, 1},
                    FriendCase{"NotFound", "1003",
                               [](HttpTestServer& s, const std::string& id) {
                                   // A 404 is final: the blank is stored and never fetched again.
                                   s.on("GET", "/" + id + "/picture", HttpReply::text("no such user", 404));
                               },
                               false, true, 1},
                    // Passing failures show the blank but are not stored: the next load tries again.
                    FriendCase{"ServerError", "1004",
                               [](HttpTestServer& s, const std::string& id) {
                                   // A 503 is treated as passing, so nothing is stored and the
                                   // second load makes a second request.
                                   s.on("GET", "/" + id + "/picture", HttpReply::text("busy", 503));
                               },
                               false, false, 2},
                    FriendCase{"TimeOut", "1005",
                               [](HttpTestServer& s, const std::string& id) {
                                   s.on("GET", "/" + id + "/picture",
                                        HttpReply::text("late", 200).withDelay(2));
                               },
                               false, false, 2},
                    // Refused before decoding; the same answer would come again, so the blank is kept.
                    FriendCase{"OversizedBody", "1006",
                               [](HttpTestServer& s, const std::string& id) {
                                   // The body exceeds the 200,000-byte cap set in `makeService`.
                                   s.on("GET", "/" + id + "/picture", HttpReply::huge(5'000'000));
                               },
                               false, true, 1},
                    FriendCase{"NotAPicture", "1007",
                               [](HttpTestServer& s, const std::string& id) {
                                   // A 200 with an HTML body fails to decode and is stored as the
                                   // blank, like a 404.
                                   s.on("GET", "/" + id + "/picture",
                                        HttpReply::text("<html>hello</html>", 200, "text/html"));
                               },
                               false, true, 1}),
    [](const testing::TestParamInfo<FriendCase>& info) { return std::string(info.param.name); });

TEST_F(EventImagesTest, FriendIdThatIsNotAPlainIdentifierIsNeverPutIntoTheAddress) {
    // Each ID would change the request's path, query, fragment or escaping if placed in the
    // address; the last is 129 digits, refused for its length alone.
    for (const std::string& id : std::vector<std::string>{"../admin", "1001/picture?type=small#", "a b",
                                                          "x%2Fy", std::string(129, '7')}) {
        SCOPED_TRACE(id);
        auto contact = makeFriend(id);
        save();
        gfx::ImagePtr picture = friendPictureInBackground(contact->objectID());
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->name(), kBlankContactImageName);
        // The blank is stored for each, so these IDs are never retried.
        EXPECT_TRUE(storedPicture(contact->objectID()));
    }
    // The server sees no request at all across the five IDs.
    EXPECT_EQ(server_.requestCount(), 0u);
}

TEST_F(EventImagesTest, ServiceAddressComesFromTheSettingAndMustBeSecure) {
    server_.on("GET", "/5001/picture", HttpReply::text(jpegBytes(40, 30, 0xff00ff00), 200, "image/jpeg"));
    auto contact = makeFriend("5001");
    auto other = makeFriend("5002");
    save();
    // The setting is written before a service is made with an empty base URL, so the address comes
    // from the setting.
    fnd::UserDefaults::standard().set(kFriendPictureBaseURLKey, server_.baseURL());
    service_ = makeService("");
    // A local server over plain http is accepted; only the remote http address below is refused.
    EXPECT_EQ(friendPictureInBackground(contact->objectID())->pixelWidth(), 40);
    EXPECT_EQ(server_.requestCount("/5001/picture"), 1u);

    // Plain http to another machine is never used: the blank shows, and
    // nothing is stored, so a corrected address still gets the picture.
    fnd::UserDefaults::standard().set(kFriendPictureBaseURLKey, "http://pictures.example");
    service_ = makeService("");
    gfx::ImagePtr picture = friendPictureInBackground(other->objectID());
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->name(), kBlankContactImageName);
    EXPECT_FALSE(storedPicture(other->objectID()));
    // With the setting removed, the address falls back to the Kinlink configuration's Graph base
    // URL.
    fnd::UserDefaults::standard().removeObject(kFriendPictureBaseURLKey);
    // Without it, the Graph address the Kinlink client is configured with.
    EXPECT_EQ(EventImageService::friendPictureBaseURLSetting(),
              kinlink::KLConfiguration::current()->graphBaseURL);
}

TEST_F(EventImagesTest, FriendPictureIsNotFetchedOnTheMainThread) {
    server_.on("GET", "/2001/picture", HttpReply::text(jpegBytes(10, 10, 0xff00ff00), 200, "image/jpeg"));
    auto contact = makeFriend("2001");
    save();
    // On the test's own thread the service returns null and makes no request instead of blocking
    // on a download.
    EXPECT_FALSE(service_->rawImageForEventObjectID({}, contact->objectID(), false));
    EXPECT_EQ(server_.requestCount(), 0u);
    // The background load does fetch it.
    EXPECT_TRUE(friendPictureInBackground(contact->objectID()));
    EXPECT_EQ(server_.requestCount(), 1u);
}

TEST_F(EventImagesTest, StoredFriendPictureIsUsedEvenWhenEmpty) {
    auto contact = makeFriend("3001");
    contact->setImage(
        Image::createImageInManagedObjectContext(*context_).value()); // an Image without picture
    auto linked = makeContact(ContactSourceAddressBook, "Linked", "Hidden");
    linked->setKlID("3002");
    // A Contacts contact with a hidden Kinlink link does not fall back to its Kinlink ID, and with
    // no photo flagged it yields nothing.
    linked->setKlHidden(true);
    save();
    EXPECT_FALSE(friendPictureInBackground(contact->objectID()));
    // A Contacts contact whose Kinlink link is hidden and who has no photo: nothing, no fetch.
    EXPECT_FALSE(friendPictureInBackground(linked->objectID()));
    EXPECT_EQ(server_.requestCount(), 0u);
}

// --- Events, holidays and own contacts ---------------------------------------------

class HolidayChainTest : public EventImagesTest {
protected:
    void SetUp() override {
        EventImagesTest::SetUp();
        // Groups first, so a holiday's groups come back in this order.
        auto country =
            HolidayGroup::groupWithKey("US_holidays", "United States", HolidayGroupTypeCountry, *context_);
        auto unpictured =
            HolidayGroup::groupWithKey("noPictureGroup", "None", HolidayGroupTypeReligionAndOther, *context_);
        auto jewish =
            HolidayGroup::groupWithKey("jewish", "Jewish", HolidayGroupTypeReligionAndOther, *context_);
        auto islamic =
            HolidayGroup::groupWithKey("islamic", "Islamic", HolidayGroupTypeReligionAndOther, *context_);
        // Each holiday falls on 1 January, uses its key as its name, and is added to the listed
        // groups in order.
        auto add = [&](const std::string& key, std::optional<std::string> overrideKey,
                       std::vector<std::shared_ptr<HolidayGroup>> groups) {
            auto holiday =
                Holiday::holidayWithKeyForMonthAndDay(key, key, 1, 1, overrideKey, std::nullopt, *context_);
            for (auto& g : groups)
                g->addHoliday(holiday);
        };
        add("boxingDay", "christmasDay", {country});
        // The override names no resource, and the groups list a country before two religion
        // groups.
        add("brokenOverride", "noSuchPicture", {country, jewish, islamic});
        // A group without a picture comes first, ahead of a religion group that has one.
        add("firstReligionDecides", std::nullopt, {unpictured, jewish});
        add("countryOnly", std::nullopt, {country});
    }

    std::shared_ptr<Event> holidayEvent(const std::string& key, std::optional<std::string> group) {
        auto event = Event::createHolidayEvent(key, *context_).value();
        event->setHolidayGroup(group);
        return event;
    }
};

TEST_F(HolidayChainTest, FallsBackThroughItsChain) {
    struct Case {
        std::string key;
        std::optional<std::string> group;
        std::string expected;
    };
    // The expected names are built from the holiday image folder plus `HOLIDAY_` or
    // `HOLIDAY_GROUP_` prefixes.
    const std::string h = kHolidayImageFolder;
    const std::vector<Case> cases = {
        {"christmasDay", "US_holidays", h + "HOLIDAY_christmasDay"}, // its own picture
        {"boxingDay", "US_holidays", h + "HOLIDAY_christmasDay"},    // the override's
        {"brokenOverride", "islamic", h + "HOLIDAY_GROUP_jewish"},   // missing override: first religion group
        {"firstReligionDecides", "islamic",
         h + "HOLIDAY_GROUP_islamic"},                       // later groups not tried: event's group
        {"countryOnly", "hindu", h + "HOLIDAY_GROUP_hindu"}, // no religion group: event's group
        {"countryOnly", "US_holidays", h + "HOLIDAY_GROUP_US_holidays"}, // a country's flag
        {"countryOnly", "unknownGroup", kBlankEventImageName},           // nothing: the blank template
        {"notInStore", std::nullopt, kBlankEventImageName},
        {"../BlankImage_ContactTemplate", "../BlankImage_ContactTemplate", kBlankEventImageName},
    };
    std::vector<data::ManagedObjectID> ids;
    for (const Case& c : cases)
        ids.push_back(holidayEvent(c.key, c.group)->objectID());
    save();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].key + " / " + cases[i].group.value_or("-"));
        data::ManagedObjectID supplier;
        gfx::ImagePtr picture =
            inBackground([&] { return service_->rawImageForEventObjectID(ids[i], {}, &supplier, false); });
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->name(), cases[i].expected);
        // The service must return the resource image itself, compared by pointer, not a copy.
        EXPECT_EQ(picture, resource(cases[i].expected));
        EXPECT_EQ(supplier, ids[i]);
    }
}

TEST_F(HolidayChainTest, OwnPhotoWinsOverHolidayPicture) {
    auto event = holidayEvent("christmasDay", "US_holidays");
    auto photo = Image::createImageInManagedObjectContext(*context_).value();
    photo->setImage(solidImage(33, 22, 0xff0000ff));
    event->setImage(photo);
    auto own = makeContact(ContactSourceManual, "Own", "Person");
    auto ownPhoto = Image::createImageInManagedObjectContext(*context_).value();
    ownPhoto->setImage(solidImage(12, 12, 0xff00ff00));
    own->setImage(ownPhoto);
    save();

    data::ManagedObjectID supplier;
    gfx::ImagePtr picture =
        service_->rawImageForEventObjectID(event->objectID(), own->objectID(), &supplier, false);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixelWidth(), 33);
    EXPECT_EQ(supplier, event->objectID());

    // An event without photo of its own (not a holiday) gives way to its own contact's.
    auto plain = makeEvent(EventTypeCustom, 20200101, 20260401, "Trip");
    save();
    // With no picture of its own, the custom event falls back to the own contact's 12×12 photo,
    // and the contact becomes the supplier.
    picture = service_->rawImageForEventObjectID(plain->objectID(), own->objectID(), &supplier, false);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixelWidth(), 12);
    EXPECT_EQ(supplier, own->objectID());
}

// --- Contacts photos -------------------------------------------------------------

TEST_F(EventImagesTest, ContactsPhotoByRowSizeWithSizeCapAndLostPhoto) {
    // A folder-backed Contacts database, with a separate state folder, that the fixture's address
    // book factory then opens.
    book_ = modeltest::openContactsFolder(dir_ / "Contacts", dir_ / "ContactsState");
    ASSERT_TRUE(book_);
    contacts::RecordID source = modeltest::addSourceFolder(*book_, dir_ / "Contacts", std::string("Local"),
                                                           contacts::kSourceTypeLocal);
    auto edit = contacts::AddressBook::create(book_).value();
    ASSERT_TRUE(edit);

    // A photo well within the cap, and one (noise, as PNG) above it.
    auto small = std::make_shared<contacts::Person>();
    small->setFirstName("Small");
    small->setImageData(solidImage(400, 300, 0xff336699)->jpegData(0.9));
    // The fixed seed keeps the noise the same on every run. Random pixels barely compress, so the
    // PNG exceeds `kMaximumContactsImageDataSize`, as asserted below.
    std::mt19937 random(7);
    std::vector<uint32_t> noise(800 * 800);
    for (auto& p : noise)
        p = 0xff000000u | (random() & 0xffffffu);
    std::vector<uint8_t> hugePhoto =
        gfx::Image::create(800, 800, noise, 1, gfx::Image::Orientation::Up, false)->pngData();
    ASSERT_GT(hugePhoto.size(), kMaximumContactsImageDataSize);
    auto large = std::make_shared<contacts::Person>();
    large->setFirstName("Large");
    large->setImageData(hugePhoto);
    ASSERT_TRUE(edit->addPerson(small, source));
    ASSERT_TRUE(edit->addPerson(large, source));
    ASSERT_TRUE(testsupport::succeeded(edit->save()));

    auto smallContact = makeContact(ContactSourceAddressBook, "Small", "");
    auto largeContact = makeContact(ContactSourceAddressBook, "Large", "");
    for (auto& c : {smallContact, largeContact})
        c->setAbHasImage(true);
    save();
    for (const auto& person : contacts::AddressBook::create(book_).value()->people())
        recordIDs_[*(person->firstName() == "Small" ? smallContact : largeContact)->contactID()] =
            person->recordID();

    auto raw = [&](const std::shared_ptr<Contact>& c, bool thumbnail) {
        return inBackground([&] { return service_->rawImageForEventObjectID({}, c->objectID(), thumbnail); });
    };
    ASSERT_TRUE(raw(smallContact, false));
    // The full-size photo comes back at its 400-pixel width, and a thumbnail request at the
    // thumbnail width.
    EXPECT_EQ(raw(smallContact, false)->pixelWidth(), 400);
    EXPECT_EQ(raw(smallContact, true)->pixelWidth(), contacts::kThumbnailPixels);
    // Over the cap even for a large row: the thumbnail instead.
    ASSERT_TRUE(raw(largeContact, false));
    // The oversized photo falls back to the thumbnail even when the full size is asked for.
    EXPECT_EQ(raw(largeContact, false)->pixelWidth(), contacts::kThumbnailPixels);

    // The person loses the photo: the contact is marked and no longer looked up.
    // In the background the throw-away context is saved at once; on the main
    // thread the main context saves on its queue.
    auto again = contacts::AddressBook::create(book_).value();
    for (const auto& c : {smallContact, largeContact}) {
        auto person = again->mutablePerson(recordIDs_[*c->contactID()]);
        ASSERT_TRUE(person);
        person->removeImageData();
    }
    ASSERT_TRUE(testsupport::succeeded(again->save()));
    // The background load finds no photo and saves the mark at once.
    EXPECT_FALSE(raw(smallContact, false));
    EXPECT_FALSE(service_->rawImageForEventObjectID({}, largeContact->objectID(), false));
    // Runs the main queue so the main context's save of the mark finishes before the store is
    // reread.
    fnd::RunLoop::main().runUntilIdle();
    auto fresh = makeContext(coordinator_);
    for (const auto& c : {smallContact, largeContact}) {
        auto reread = std::dynamic_pointer_cast<Contact>(fresh->existingObjectWithID(c->objectID()).value());
        ASSERT_TRUE(reread);
        EXPECT_EQ(reread->abHasImage(), std::optional<bool>(false)) << *c->firstName();
    }
}

// --- Framing and the cache ---------------------------------------------------------

TEST_F(EventImagesTest, FramesAtScreenScaleAndCachesBySupplierAndSize) {
    // 320×480 points at scale 2, so point sizes are doubled into pixels.
    dev::Screen::main().configure({320, 480}, 2);
    auto own = makeContact(ContactSourceManual, "Own", "Person");
    auto photo = Image::createImageInManagedObjectContext(*context_).value();
    photo->setImage(solidImage(80, 60, 0xffdd0000));
    own->setImage(photo);
    auto event = makeEvent(EventTypeBirthday, 19900101, 20270101);
    own->addEventsObject(event);
    save();

    gfx::ImagePtr framed = service_->loadImageForEventObjectID(event->objectID(), own->objectID(), 60);
    ASSERT_TRUE(framed);
    // 60 points at scale 2 give 120×120 pixels, while `size()` stays in points.
    EXPECT_EQ(framed->pixelWidth(), 120);
    EXPECT_EQ(framed->pixelHeight(), 120);
    EXPECT_EQ(framed->size(), gfx::Size(60, 60));
    // The photo fills the middle; the corners stay clear.
    gfx::Color middle = framed->colorAt(60, 60);
    EXPECT_GT(middle.red, 0.8);
    EXPECT_LT(middle.green, 0.1);
    EXPECT_LT(framed->colorAt(0, 0).alpha, 0.2);

    // Cached under the contact, which supplied it; the event's row finds it there.
    EXPECT_EQ(service_->cachedImageForEventObjectID(event->objectID(), own->objectID(), 60), framed);
    // The cache is keyed by supplier and exact size: 61 misses, and so does the same event without
    // the contact.
    EXPECT_FALSE(service_->cachedImageForEventObjectID(event->objectID(), own->objectID(), 61));
    EXPECT_FALSE(service_->cachedImageForEventObjectID(event->objectID(), {}, 60));

    auto other = makeContact(ContactSourceManual, "Other", "Person");
    auto otherPhoto = Image::createImageInManagedObjectContext(*context_).value();
    otherPhoto->setImage(solidImage(10, 10, 0xff00aa00));
    other->setImage(otherPhoto);
    save();
    // Fills the cache for `own` at six sizes, including 0, and for `other` at 35.
    for (int size : {0, 35, 99, 100, 499, 500})
        service_->loadImageForEventObjectID({}, own->objectID(), size);
    ASSERT_TRUE(service_->loadImageForEventObjectID({}, other->objectID(), 35));

    // Clearing `own` drops all its entries, size 60 included, but leaves `other`'s.
    service_->clearCachedImagesForObjectID(own->objectID());
    for (int size : {0, 35, 60, 99, 100, 499, 500})
        EXPECT_FALSE(service_->cachedImageForEventObjectID({}, own->objectID(), size)) << size;
    EXPECT_TRUE(service_->cachedImageForEventObjectID({}, other->objectID(), 35));

    // Nothing to show: nothing cached.
    auto bare = makeContact(ContactSourceManual, "Bare", "Person");
    save();
    // Nothing can be shown, so null is returned and no entry is cached.
    EXPECT_FALSE(service_->loadImageForEventObjectID({}, bare->objectID(), 35));
    EXPECT_FALSE(service_->cachedImageForEventObjectID({}, bare->objectID(), 35));
}

TEST_F(EventImagesTest, ConcurrentLoadsFromTwoThreadsAreSafe) {
    // The 0.1 s delay keeps the first download in flight long enough for the other thread to ask
    // for the same friend.
    server_.on("GET", "/4001/picture",
               HttpReply::text(jpegBytes(40, 30, 0xff2020cc), 200, "image/jpeg").withDelay(0.1));
    auto friendContact = makeFriend("4001");
    auto own = makeContact(ContactSourceManual, "Own", "Person");
    auto photo = Image::createImageInManagedObjectContext(*context_).value();
    photo->setImage(solidImage(30, 30, 0xff00dd00));
    own->setImage(photo);
    auto holiday = Event::createHolidayEvent("christmasDay", *context_).value();
    save();
    const std::vector<std::pair<data::ManagedObjectID, data::ManagedObjectID>> rows = {
        {{}, friendContact->objectID()}, {{}, own->objectID()}, {holiday->objectID(), {}}};

    std::atomic<int> missing{0};
    // Each thread makes 30 loads, cycling through the three rows and the sizes 30, 70 and 110. The
    // seed shifts the starting row and the clear points: seed 0 clears at i = 0, 7, 14, 21 and 28,
    // seed 1 at i = 1, 8, 15, 22 and 29.
    auto worker = [&](int seed) {
        for (int i = 0; i < 30; ++i) {
            const auto& [eventID, contactID] = rows[(i + seed) % rows.size()];
            int size = 30 + (i % 3) * 40;
            if (!service_->loadImageForEventObjectID(eventID, contactID, size))
                ++missing;
            service_->cachedImageForEventObjectID(eventID, contactID, size);
            if (i % 7 == seed)
                service_->clearCachedImagesForObjectID(contactID ? contactID : eventID);
        }
    };
    std::thread a(worker, 0);
    std::thread b(worker, 1);
    a.join();
    b.join();
    // Every load returned an image, even right after a clear.
    EXPECT_EQ(missing.load(), 0);
    // Both threads wanted the friend at once: one download, stored once.
    EXPECT_EQ(server_.requestCount("/4001/picture"), 1u);
    auto fresh = makeContext(coordinator_);
    data::FetchRequest images(kImageEntity);
    // Two Image rows exist, the own photo and the stored friend picture; the holiday picture is a
    // resource and is not stored.
    EXPECT_EQ(fresh->countForFetchRequest(images).value(),
              std::optional<std::int64_t>(2)); // own photo + friend picture
}

} // namespace
