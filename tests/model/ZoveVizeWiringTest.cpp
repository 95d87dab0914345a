#include "model/Contact.h"
#include "model/ContactsMap.h"
#include "model/ContactsSync.h"
#include "model/DataModel.h"
#include "model/Event.h"
#include "model/EventView.h"
#include "model/Image.h"
#include "model/ModelTypes.h"
#include "model/MorvainesDate.h"
#include "model/OlderEditionImport.h"
#include "model/Settings.h"
#include "model/UpdateMark.h"
#include "model/UpdatePipeline.h"
#include "model/ZoveVize.h"
#include "platform/contacts/AddressBook.h"
#include "platform/contacts/ContactsDatabase.h"
#include "platform/contacts/Person.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/data/PersistentStoreCoordinator.h"
#include "platform/data/Predicate.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Image.h"
#include "tests/model/BookFixture.h"
#include "tests/model/ModelTestSupport.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/ResultAssertions.h"
#include "tests/support/TestSupport.h"
#include "tests/support/data/SqliteStoreTestApi.h"
#include "tests/support/foundation/ScopedLogCapture.h"
#include "tests/support/model/ZoveVizeTestApi.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace morvaines;
namespace fs = std::filesystem;

namespace {

// A started book with the real update pipeline in a temporary home, and a
// device Contacts folder with one source holding "Anna Novák" (with a photo).
// The device-calendar step is left out.
class WiringTest : public modeltest::BookFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(BookFixture::SetUp());
        setContactsSync(nullptr);
        setCalendarUpdate([](ZoveVize&, data::ManagedObjectContext&, const std::function<bool()>&, bool) {});

        contacts_ = modeltest::openContactsFolder(dir_ / "Contacts", dir_ / "ContactsState");
        ASSERT_TRUE(contacts_);
        source_ = modeltest::addSourceFolder(*contacts_, dir_ / "Contacts", std::string("Local"),
                                             contacts::kSourceTypeLocal);
        auto edit = contacts::AddressBook::create(contacts_).value();
        ASSERT_TRUE(edit);
        auto anna = std::make_shared<contacts::Person>();
        anna->setFirstName("Anna");
        anna->setLastName("Novák");
        anna->setBirthday(contacts::ContactDate{1985, 3, 20});
        anna->setImageData(gfx::Image::create(40, 30, std::vector<uint32_t>(40 * 30, 0xff336699u), 1,
                                              gfx::Image::Orientation::Up, false)
                               ->jpegData(0.9));
        ASSERT_TRUE(edit->addPerson(anna, source_));
        ASSERT_TRUE(testsupport::succeeded(edit->save()));
        contacts::ContactsDatabase::setShared(contacts_);
    }

    // Starts the book, waits for the update the load queued and selects the
    // Contacts source for the sync.
    ZoveVize& startBook() {
        ZoveVize& book = BookFixture::startBook();
        fnd::Dictionary settings = book.settings();
        settings.set(kSettingAddressBookGroups,
                     fnd::Value(fnd::Array{addressBookGroupEntry(*contacts_->snapshot()->source(source_))}));
        book.setSettings(settings);
        fnd::RunLoop::main().runUntilIdle();
        return book;
    }

    // A manual sync, waited for; true when its completion reported success.
    static bool syncAndWait(ZoveVize& book) {
        std::atomic<int> calls{0};
        bool result = false;
        book.syncAddressBook([&](bool ok) {
            ++calls;
            result = ok;
        });
        EXPECT_TRUE(fnd::RunLoop::main().runUntil([&] { return calls.load() > 0; }, 60));
        fnd::RunLoop::main().runUntilIdle();
        EXPECT_EQ(calls.load(), 1);
        return result;
    }

    static std::shared_ptr<Contact> contactNamed(ZoveVize& book, const std::string& first) {
        std::shared_ptr<Contact> found;
        auto context = book.mainThreadContext();
        context->performAndWait([&] {
            auto objects = context
                               ->executeFetchRequest(data::FetchRequest(
                                   kContactEntity,
                                   data::Predicate::parse("firstName == %@", {fnd::Value(first)}).value()))
                               .value();
            EXPECT_LE(objects.size(), 1u);
            if (!objects.empty())
                found = std::dynamic_pointer_cast<Contact>(objects.front());
        });
        return found;
    }

    static void disableContactsAndWait(ZoveVize& book) {
        bool done = false;
        book.disableContacts([&] { done = true; });
        EXPECT_TRUE(fnd::RunLoop::main().runUntil([&] { return done; }, 60));
        fnd::RunLoop::main().runUntilIdle();
    }

    fs::path mapFile() const { return fnd::AppHome::documents() / kLocalABMetadataFileName; }

    // The application's next start as a run makes it: a new book on the same
    // home, loaded, then the start-up update (with the Contacts sync when it
    // is due), waited for. `change` runs between the old book and the new one.
    ZoveVize& restart(const std::function<void()>& change = {}) {
        ZoveVize::Collaborators collaborators = ZoveVize::sharedBook().collaborators();
        ZoveVizeTestApi::resetSharedBook();
        if (change)
            change();
        ZoveVizeTestApi::makeSharedBook(std::move(collaborators));
        ZoveVize& book = startBook();
        UpdatePipeline::updateEventsOnStartup(book);
        EXPECT_TRUE(fnd::RunLoop::main().runUntil(
            [&] { return !book.startupProcessing() && !UpdatePipeline::backgroundUpdatesInProgress(book); },
            60));
        fnd::RunLoop::main().runUntilIdle();
        return book;
    }

    // The starts sync with the device's Contacts automatically.
    static void allowAutomaticSync() {
        for (const char* key : {kAutomaticContactSyncDefaultsKey, kContactSyncEnabledSettingsKey,
                                kContactsSyncedSettingsKey})
            fnd::UserDefaults::standard().set(key, fnd::Value(true));
    }

    // Automatic sync allowed, the people in Contacts, and a start that synced
    // them all and marked the list up to date.
    void startWithPeopleInContacts();

    std::shared_ptr<contacts::ContactsDatabase> contacts_;
    contacts::RecordID source_ = 0;
};

// The manual sync links Anna in the book's own map and writes its file; the
// picture lookup finds her Contacts photo through that map; turning Contacts
// off unlinks her in the same map and drops her cached picture.
TEST_F(WiringTest, OneMapSharedBySyncPicturesAndContactsSwitch) {
    ZoveVize& book = startBook();
    ContactsMap& map = book.contactsMap();
    EXPECT_EQ(map.file(), mapFile());
    EXPECT_EQ(map.entryCount(), 0u);

    ASSERT_TRUE(syncAndWait(book));
    auto anna = contactNamed(book, "Anna");
    ASSERT_TRUE(anna);
    const std::string contactID = anna->contactID().value_or("");
    const contacts::RecordID recordID = map.recordIDForContactID(contactID);
    EXPECT_GE(recordID, 0) << "the sync linked her in the book's map";
    EXPECT_EQ(&book.contactsMap(), &map);
    ContactsMap onDisk(mapFile(), fnd::AppHome::library() / kContactsIdentitiesFileName);
    ASSERT_EQ(onDisk.setup(), ContactsMap::LoadResult::Loaded);
    EXPECT_TRUE(onDisk.contentEquals(map)) << "the sync wrote the book's map file";

    // Her Contacts photo, found through the map and cached under her contact.
    const data::ManagedObjectID annaID = anna->objectID();
    gfx::ImagePtr framed = book.loadImageForEventObjectID({}, annaID, 40);
    ASSERT_TRUE(framed);
    EXPECT_EQ(book.cachedImageForEventObjectID({}, annaID, 40), framed);
    EXPECT_EQ(book.imageService().cachedImageForEventObjectID({}, annaID, 40), framed);
    EXPECT_TRUE(book.rawImageForEventObjectID({}, annaID, false));

    disableContactsAndWait(book);
    EXPECT_EQ(map.recordIDForContactID(contactID), -1) << "the switch works on the book's map";
    EXPECT_FALSE(map.hasRecordID(recordID));
    EXPECT_FALSE(book.cachedImageForEventObjectID({}, annaID, 40)) << "her picture left the cache";
    EXPECT_FALSE(contactNamed(book, "Anna"));
}

// The Contacts name preferences come from the device's Contacts (its
// defaults without one) and decide how contacts show their names.
TEST_F(WiringTest, NamePreferencesFollowTheDevicesContacts) {
    ZoveVize& book = startBook();
    ASSERT_TRUE(syncAndWait(book));
    auto anna = contactNamed(book, "Anna");
    ASSERT_TRUE(anna);

    EXPECT_TRUE(ZoveVize::sortLastNameFirst());
    EXPECT_FALSE(ZoveVize::displayLastNameFirst());
    book.mainThreadContext()->performAndWait([&] { EXPECT_EQ(anna->displayName(), "Anna Novák"); });

    contacts_->setSortOrdering(contacts::SortOrdering::ByFirstName);
    contacts_->setCompositeNameFormat(contacts::CompositeNameFormat::LastNameFirst);
    EXPECT_FALSE(ZoveVize::sortLastNameFirst());
    EXPECT_TRUE(ZoveVize::displayLastNameFirst());
    book.mainThreadContext()->performAndWait([&] { EXPECT_EQ(anna->displayName(), "Novák Anna"); });

    contacts::ContactsDatabase::setShared(nullptr);
    EXPECT_TRUE(ZoveVize::sortLastNameFirst());
    EXPECT_FALSE(ZoveVize::displayLastNameFirst());
}

// Whether a linked contact's Contacts person still has dates: a birthday or
// a labelled date counts; other sources, an unlinked contact and a refused
// access answer no (and a refused access hides Contacts photos).
TEST_F(WiringTest, ContactHasDatesInContactsThroughItsLinkedPerson) {
    ZoveVize& book = startBook();
    ASSERT_TRUE(syncAndWait(book));
    auto anna = contactNamed(book, "Anna");
    ASSERT_TRUE(anna);
    const contacts::RecordID recordID = book.contactsMap().recordIDForContact(*anna);
    ASSERT_GE(recordID, 0);
    EXPECT_TRUE(book.doesContactHaveDatesInAddressBooks(*anna)) << "her birthday";

    auto editPerson = [&](const std::function<void(contacts::Person&)>& change) {
        auto edit = contacts::AddressBook::create(contacts_).value();
        ASSERT_TRUE(edit);
        auto person = edit->mutablePerson(recordID);
        ASSERT_TRUE(person);
        change(*person);
        ASSERT_TRUE(testsupport::succeeded(edit->save()));
    };
    editPerson([](contacts::Person& p) {
        p.setBirthday(std::nullopt);
        p.setDates({{"_$!<Anniversary>!$_", contacts::ContactDate{2010, 6, 5}}});
    });
    EXPECT_TRUE(book.doesContactHaveDatesInAddressBooks(*anna)) << "an anniversary is a date";
    editPerson([](contacts::Person& p) { p.setDates({}); });
    EXPECT_FALSE(book.doesContactHaveDatesInAddressBooks(*anna)) << "no date left";

    editPerson([](contacts::Person& p) { p.setBirthday(contacts::ContactDate{1985, 3, 20}); });
    EXPECT_TRUE(book.doesContactHaveDatesInAddressBooks(*anna));
    auto context = book.mainThreadContext();
    auto pictureShown = [&] {
        bool shown = false;
        context->performAndWait(
            [&] { shown = !anna->events().empty() && anna->events().front()->imageExists(); });
        return shown;
    };
    EXPECT_TRUE(pictureShown()) << "her Contacts photo";
    contacts_->setAuthorizationStatus(contacts::AuthorizationStatus::Denied);
    EXPECT_FALSE(book.doesContactHaveDatesInAddressBooks(*anna)) << "without access";
    EXPECT_FALSE(pictureShown()) << "no Contacts photo without access";
    contacts_->setAuthorizationStatus(contacts::AuthorizationStatus::Authorized);

    context->performAndWait([&] {
        auto own = Contact::createContactWithSource(ContactSourceManual, *context).value();
        EXPECT_FALSE(book.doesContactHaveDatesInAddressBooks(*own)) << "not a Contacts contact";
        auto unlinked = Contact::createContactWithSource(ContactSourceAddressBook, *context).value();
        EXPECT_FALSE(book.doesContactHaveDatesInAddressBooks(*unlinked)) << "no linked person";
        context->rollback();
    });
}

TEST_F(WiringTest, ClearingThroughTheBookEmptiesTheImageCache) {
    ZoveVize& book = startBook();
    auto context = book.mainThreadContext();
    data::ManagedObjectID ownID;
    context->performAndWait([&] {
        auto own = Contact::createContactWithSource(ContactSourceManual, *context).value();
        own->setFirstName("Own");
        auto photo = Image::createImageInManagedObjectContext(*context).value();
        photo->setImage(gfx::Image::create(20, 20, std::vector<uint32_t>(400, 0xffdd0000u), 1,
                                           gfx::Image::Orientation::Up, false));
        own->setImage(photo);
        ASSERT_TRUE(context->save());
        ownID = own->objectID();
    });
    ASSERT_TRUE(book.loadImageForEventObjectID({}, ownID, 35));
    ASSERT_TRUE(book.loadImageForEventObjectID({}, ownID, 60));
    book.clearCachedImagesForObjectID(ownID);
    EXPECT_FALSE(book.cachedImageForEventObjectID({}, ownID, 35));
    EXPECT_FALSE(book.imageService().cachedImageForEventObjectID({}, ownID, 60));
}

// A Kinlink friend's picture download shows the application's network
// activity indicator through the book, on and then off.
TEST_F(WiringTest, FriendPictureDownloadsShowTheNetworkActivityThroughTheBook) {
    testsupport::HttpTestServer pictures;
    pictures.on("GET", "/7001/picture",
                testsupport::HttpReply::text(
                    [] {
                        const auto jpeg = gfx::Image::create(8, 8, std::vector<uint32_t>(64, 0xff00aa00u), 1,
                                                             gfx::Image::Orientation::Up, false)
                                              ->jpegData(0.9);
                        return std::string(jpeg.begin(), jpeg.end());
                    }(),
                    200, "image/jpeg"));
    fnd::UserDefaults::standard().set(kFriendPictureBaseURLKey, pictures.baseURL());
    ZoveVizeTestApi::restartSharedBook(); // the book's image service takes the address when it is made
    ZoveVize& book = startBook();
    fnd::UserDefaults::standard().removeObject(kFriendPictureBaseURLKey);
    std::mutex mutex;
    std::vector<bool> shown;
    book.setShowNetworkActivity([&](bool on) {
        std::lock_guard lock(mutex);
        shown.push_back(on);
    });
    auto context = book.mainThreadContext();
    data::ManagedObjectID friendID;
    context->performAndWait([&] {
        auto kinlinkFriend = Contact::createContactWithSource(ContactSourceKinlink, *context).value();
        kinlinkFriend->setFirstName("Friend");
        kinlinkFriend->setKlID("7001");
        ASSERT_TRUE(context->save());
        friendID = kinlinkFriend->objectID();
    });
    gfx::ImagePtr picture;
    // Off the main thread (the picture is fetched there), whose save merges into the main context.
    testsupport::runOnAnotherThread([&] { picture = book.rawImageForEventObjectID({}, friendID, false); });
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixelWidth(), 8);
    EXPECT_EQ(pictures.requestCount("/7001/picture"), 1u);
    std::lock_guard lock(mutex);
    EXPECT_EQ(shown, (std::vector<bool>{true, false}));
}

// A map file that can't be read is replaced, and the load links the
// existing contacts again by name: also when the map was read on a thread of
// its own while the start went on, as the listing reads it.
TEST_F(WiringTest, UnreadableMapIsRebuiltByNameAtLoad) {
    {
        ZoveVize& book = startBook();
        ASSERT_TRUE(syncAndWait(book));
        ASSERT_EQ(book.contactsMap().entryCount(), 2u);
    }
    for (const bool readBeforeTheLoad : {false, true}) {
        SCOPED_TRACE(readBeforeTheLoad ? "map read before the load" : "map read by the load");
        ZoveVizeTestApi::restartSharedBook();
        testsupport::writeFile(mapFile(), "this is no property list");
        if (readBeforeTheLoad)
            ZoveVize::sharedBook().readContactsMapInBackground();

        ZoveVize& book = startBook();
        auto anna = contactNamed(book, "Anna");
        ASSERT_TRUE(anna);
        EXPECT_GE(book.contactsMap().recordIDForContactID(anna->contactID().value_or("")), 0);
        ContactsMap onDisk(mapFile(), fnd::AppHome::library() / kContactsIdentitiesFileName);
        ASSERT_EQ(onDisk.setup(), ContactsMap::LoadResult::Loaded);
        EXPECT_TRUE(onDisk.contentEquals(book.contactsMap()));
    }
}

// A restore followed by a sync: the restored contacts are linked to the
// people of Contacts as the map had them (also people whose names changed
// since the backup), and nobody is added twice.
TEST_F(WiringTest, ARestoreThenASyncAddsNobodyTwice) {
    ZoveVize& book = startBook();
    auto edit = contacts::AddressBook::create(contacts_).value();
    for (const char* first : {"Bob", "Cyril", "Dana"}) {
        auto person = std::make_shared<contacts::Person>();
        person->setFirstName(first);
        person->setLastName("Smith");
        person->setBirthday(contacts::ContactDate{1970, 7, 1});
        ASSERT_TRUE(edit->addPerson(person, source_));
    }
    ASSERT_TRUE(testsupport::succeeded(edit->save()));
    fnd::Dictionary settings = book.settings();
    settings.set(kContactSyncEnabledSettingsKey, true);
    settings.set(kContactsSyncedSettingsKey, true);
    book.setSettings(settings);
    ASSERT_TRUE(syncAndWait(book));
    auto counts = [&] {
        std::vector<std::int64_t> out;
        auto context = book.mainThreadContext();
        context->performAndWait([&] {
            for (const char* entity : {kContactEntity, kEventEntity, kEventViewEntity})
                out.push_back(context->countForFetchRequest(data::FetchRequest(entity)).value());
        });
        return out;
    };
    const std::vector<std::int64_t> synced = counts();
    ASSERT_EQ(synced[0], 4);

    const auto backup = Backups(book).backupWorker(false);
    ASSERT_TRUE(backup && *backup);
    // Since the backup, two people changed their names in Contacts: matched
    // by name alone, the restored contacts would no longer find them.
    auto renaming = contacts::AddressBook::create(contacts_).value();
    for (const auto& person : renaming->people())
        if (person->firstName() == "Bob" || person->firstName() == "Cyril") {
            auto renamed = renaming->mutablePerson(person->recordID());
            renamed->setFirstName(person->firstName() == "Bob" ? "Robert" : "Cyrus");
            renamed->setLastName("Jones");
        }
    ASSERT_TRUE(testsupport::succeeded(renaming->save()));
    bool restored = false;
    book.restoreWithFile(**backup, [&](const fnd::Status& status) {
        EXPECT_TRUE(status.ok());
        restored = true;
    });
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return restored; }, 60));
    waitForQueue(book);
    EXPECT_EQ(counts(), synced);
    ASSERT_TRUE(syncAndWait(book));
    EXPECT_EQ(counts(), synced) << "the sync after the restore added people again";
    for (const char* first : {"Anna", "Robert", "Cyrus", "Dana"}) {
        auto contact = contactNamed(book, first);
        ASSERT_TRUE(contact) << first;
        EXPECT_GE(book.contactsMap().recordIDForContact(*contact), 0) << first << " is linked again";
    }
}

// With automatic sync allowed, the load starts listening for Contacts
// changes; a change saved elsewhere brings a sync; turning Contacts off stops
// the listening.
TEST_F(WiringTest, ContactsListeningStartsAtLoadAndStopsWithContacts) {
    {
        ZoveVize& book = startBook();
        EXPECT_FALSE(book.contactsChangeListener().isRegistered()) << "automatic sync is off";
        fnd::Dictionary settings = book.settings();
        settings.set(kContactSyncEnabledSettingsKey, true);
        settings.set(kContactsSyncedSettingsKey, true);
        book.setSettings(settings);
        fnd::UserDefaults::standard().set(kAutomaticContactSyncDefaultsKey, fnd::Value(true));
        fnd::RunLoop::main().runUntilIdle();
    }
    ZoveVizeTestApi::restartSharedBook();
    ZoveVize& book = startBook();
    ASSERT_TRUE(book.contactsChangeListener().isRegistered());
    EXPECT_FALSE(contactNamed(book, "Bob"));

    auto edit = contacts::AddressBook::create(contacts_).value();
    ASSERT_TRUE(edit);
    auto bob = std::make_shared<contacts::Person>();
    bob->setFirstName("Bob");
    bob->setLastName("Smith");
    bob->setBirthday(contacts::ContactDate{1970, 7, 1});
    ASSERT_TRUE(edit->addPerson(bob, source_));
    ASSERT_TRUE(testsupport::succeeded(edit->save()));
    EXPECT_TRUE(fnd::RunLoop::main().runUntil([&] { return contactNamed(book, "Bob") != nullptr; }, 60))
        << "the change asked for a sync";
    waitForQueue(book);

    disableContactsAndWait(book);
    EXPECT_FALSE(book.contactsChangeListener().isRegistered());
}

// The import reads the file into the store; a Contacts entry's notes reach
// the contact the book's map links to its record.
TEST_F(WiringTest, ImportsAnOlderEditionFileThroughTheBook) {
    ZoveVize& book = startBook();
    ASSERT_TRUE(syncAndWait(book));
    auto anna = contactNamed(book, "Anna");
    ASSERT_TRUE(anna);

    MorvaineRecord own;
    own.isCustomEntry = true;
    own.customID = "OWN-1";
    own.type = 0;
    own.name = "Karel Čapek";
    own.rawDate = MorvainesDate(1890, 1, 9, 12).date();
    MorvaineRecord notes;
    notes.recordID = book.contactsMap().recordIDForContactID(anna->contactID().value_or(""));
    notes.notes = "from classic";
    auto bytes = archivedDataWithRecords({own, notes});
    ASSERT_TRUE(bytes);
    const fs::path file = dir_ / "export.mvxport";
    testsupport::writeFile(file, std::string(bytes->begin(), bytes->end()));

    std::atomic<int> calls{0};
    bool success = false;
    bool onMain = false;
    OlderEditionImportResult result;
    book.importMorvainesClassicCustomEntries(
        file, [&](bool ok, const OlderEditionImportResult& r, const std::optional<fnd::Error>&) {
            ++calls;
            success = ok;
            result = r;
            onMain = fnd::RunLoop::isMainThread();
        });
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return calls.load() > 0; }, 60));
    fnd::RunLoop::main().runUntilIdle();
    EXPECT_EQ(calls.load(), 1);
    EXPECT_TRUE(onMain);
    ASSERT_TRUE(success);
    EXPECT_EQ(result.imported, 1u);
    EXPECT_EQ(result.notesCopied, 1u);
    EXPECT_TRUE(fs::exists(file)) << "the original stays where it was";
    EXPECT_TRUE(fs::is_directory(fnd::AppHome::documents() / kInboxDirectoryName));

    auto karel = contactNamed(book, "Karel");
    ASSERT_TRUE(karel);
    book.mainThreadContext()->performAndWait([&] {
        EXPECT_EQ(karel->events().size(), 1u);
        EXPECT_EQ(anna->notes().value_or(""), "from classic");
    });
}

// Manual syncs run as operations of the book's serial update queue, never two
// at once, each calling its completion once on the main thread.
// A start whose inputs are those the last update brought the list up to
// date for reads no row and runs no sync, also in a later run; a start after
// any of them changed runs the whole update again, and with it the change
// reaches the list.
TEST_F(WiringTest, AStartUpdatesOnlyWhenWhatTheListDependsOnChanged) {
    allowAutomaticSync();
    std::atomic<int> syncs{0};
    setContactsSync([&](ZoveVize& book, data::ManagedObjectContext& context) {
        ++syncs;
        auto mapLock = book.contactsMap().lock();
        morvaines::ContactsSync(context, book.contactsMap(), book.settings().get(kSettingAddressBookGroups))
            .syncWithAddressBook();
    });
    // The application's next start as a run makes it: a new book, loaded,
    // then the start-up update with the Contacts sync. `change` runs between
    // the old book and the new one. Answers the rows of the local store the
    // start read and whether it synced.
    struct Start {
        std::uint64_t rowsRead = 0;
        bool synced = false;
    };
    auto start = [&](const std::function<void()>& change) {
        const int syncsBefore = syncs.load();
        ZoveVize& book = restart(change);
        return Start{data::SqliteStoreTestApi::rowsRead(*book.localStore()), syncs.load() > syncsBefore};
    };
    auto annasBirthday = [&] {
        auto anna = contactNamed(ZoveVize::sharedBook(), "Anna");
        return anna && !anna->events().empty() ? anna->events().front()->date().value_or(0) : 0;
    };
    auto laterEnvironment = [](const std::function<void(fnd::Environment&)>& edit) {
        return [edit] {
            auto env = testsupport::fixedEnvironment();
            edit(env);
            fnd::setEnvironment(env);
            MorvainesDate::updateNowTrimmed();
        };
    };

    EXPECT_TRUE(start(nullptr).synced) << "the first start syncs";
    EXPECT_EQ(annasBirthday(), 19850320);
    const Start unchanged = start(nullptr);
    EXPECT_EQ(unchanged.rowsRead, 0u) << "nothing changed: no row is read";
    EXPECT_FALSE(unchanged.synced);

    struct Case {
        const char* what;
        std::function<void()> change;
        // Whether the sync runs: a new day changes nothing it reads, so after
        // the day's update it has nothing to do while the address books are
        // as it last saw them.
        bool syncs = true;
    };
    const Case cases[] = {
        {"a new day",
         laterEnvironment([](fnd::Environment& env) {
             const fnd::Date tomorrow = testsupport::fixedNow().addingTimeInterval(86400.0);
             env.clock = [tomorrow] { return tomorrow; };
         }),
         false},
        {"another zone", laterEnvironment([](fnd::Environment& env) { env.timeZone = "America/New_York"; })},
        {"a setting", [] { fnd::UserDefaults::standard().set("Alert1Days", fnd::Value(20)); }},
        {"an alert switch", [] { fnd::UserDefaults::standard().set("Alert1_0_EventEnabled", fnd::Value(true)); }},
        {"another run writing the store",
         [&] {
             auto coordinator = std::make_shared<data::PersistentStoreCoordinator>(dataModel());
             ASSERT_TRUE(testsupport::succeeded(coordinator->addPersistentStore(
                 kUserDataConfiguration, ZoveVize::sharedBook().localStoreURL())));
             auto context =
                 data::ManagedObjectContext::create(data::ManagedObjectContext::ConcurrencyType::PrivateQueue);
             context->setPersistentStoreCoordinator(coordinator);
             context->performAndWait([&] {
                 auto events = context->executeFetchRequest(data::FetchRequest(kEventEntity)).value();
                 ASSERT_FALSE(events.empty());
                 events.front()->setString("notes", "written elsewhere");
                 ASSERT_TRUE(testsupport::succeeded(context->save()));
             });
         }},
        {"a card edited in the address book",
         [&] {
             auto edit = contacts::AddressBook::create(contacts_).value();
             ASSERT_TRUE(edit);
             auto anna = edit->mutablePerson(edit->people().front()->recordID());
             ASSERT_TRUE(anna);
             anna->setBirthday(contacts::ContactDate{1985, 3, 21});
             ASSERT_TRUE(edit->save());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Start changed = start(c.change);
        EXPECT_GT(changed.rowsRead, 0u) << "the update ran";
        EXPECT_EQ(changed.synced, c.syncs);
        EXPECT_EQ(start(nullptr).rowsRead, 0u) << "and the start after it has nothing to do";
    }
    EXPECT_EQ(annasBirthday(), 19850321) << "the edited card reached the list";
}

// One list row as the user sees it, ordered for comparing whole lists.
struct ListedRow {
    std::string person; // the contact's names
    std::string first, last, name;
    int type = 0, date = 0, sortDate = 0, section = 0, alertState = 0;
    bool hidden = false;
    auto operator<=>(const ListedRow&) const = default;
};

void PrintTo(const ListedRow& r, std::ostream* os) {
    *os << r.person << " (" << r.first << " " << r.last << ") '" << r.name << "' type " << r.type << " date " << r.date << " sort "
        << r.sortDate << " section " << r.section << " state " << r.alertState << (r.hidden ? " hidden" : "");
}

// The whole list as the stores hold it.
std::vector<ListedRow> storedList(ZoveVize& book) {
    std::vector<ListedRow> list;
    auto context = UpdatePipeline::makeBackgroundContext(book);
    context->performAndWait([&] {
        for (const auto& object : context->executeFetchRequest(data::FetchRequest(kEventViewEntity)).value()) {
            auto row = std::static_pointer_cast<EventView>(object);
            auto event = row->event();
            auto contact = event ? event->contact() : nullptr;
            std::string person;
            if (contact)
                person = contact->firstName().value_or("") + " " + contact->lastName().value_or("");
            list.push_back({person, row->canonicalFirstName().value_or(""), row->canonicalLastName().value_or(""),
                            row->name().value_or(""), row->eventType().value_or(-1),
                            event ? event->date().value_or(0) : 0, row->sortDate().value_or(0),
                            row->section().value_or(0), row->alertState().value_or(-1),
                            row->hidden().value_or(false)});
        }
    });
    std::sort(list.begin(), list.end());
    return list;
}

// The people the comparisons start from (today is 15 March 2026).
void addPeople(contacts::AddressBook& edit, contacts::RecordID source) {
    struct Card {
        const char* first;
        const char* last;
        contacts::ContactDate birthday;
        std::optional<contacts::ContactDate> anniversary;
    };
    const Card cards[] = {
        {"Bohdan", "Král", {1979, 3, 16}, std::nullopt},
        {"Cyril", "Malý", {1990, 7, 1}, contacts::ContactDate{2015, 3, 18}},
        {"Dana", "Veselá", {1970, 11, 30}, std::nullopt},
        {"Emil", "Horák", {1988, 3, 15}, std::nullopt},
        {"Zdeněk", "Říha", {1960, 8, 8}, std::nullopt},
    };
    for (const Card& card : cards) {
        auto person = std::make_shared<contacts::Person>();
        person->setFirstName(card.first);
        person->setLastName(card.last);
        person->setBirthday(card.birthday);
        if (card.anniversary)
            person->setDates({{"_$!<Anniversary>!$_", *card.anniversary}});
        ASSERT_TRUE(edit.addPerson(person, source));
    }
}

void WiringTest::startWithPeopleInContacts() {
    allowAutomaticSync();
    {
        auto edit = contacts::AddressBook::create(contacts_).value();
        ASSERT_NO_FATAL_FAILURE(addPeople(*edit, source_));
        ASSERT_TRUE(edit->save());
    }
    restart();
}

std::shared_ptr<contacts::Person> personNamed(contacts::AddressBook& edit, const std::string& first) {
    for (const auto& person : edit.people())
        if (person->firstName() == first)
            return edit.mutablePerson(person->recordID());
    ADD_FAILURE() << "no card of " << first;
    return std::make_shared<contacts::Person>();
}

// The address-book edits the partial update is checked with.
struct CardEdit {
    const char* what;
    std::function<void(contacts::AddressBook&, contacts::RecordID source)> edit;
};

const CardEdit kCardEdits[] = {
    {"a birthday moved to tomorrow",
     [](contacts::AddressBook& e, contacts::RecordID) { personNamed(e, "Dana")->setBirthday({{1970, 3, 16}}); }},
    {"a birthday moved to today",
     [](contacts::AddressBook& e, contacts::RecordID) { personNamed(e, "Anna")->setBirthday({{1985, 3, 15}}); }},
    {"an anniversary moved into the alert window",
     [](contacts::AddressBook& e, contacts::RecordID) {
         personNamed(e, "Cyril")->setDates({{"_$!<Anniversary>!$_", {2015, 3, 22}}});
     }},
    {"a person deleted",
     [](contacts::AddressBook& e, contacts::RecordID) {
         ASSERT_TRUE(e.removePerson(personNamed(e, "Emil")->recordID()));
     }},
    {"a person added",
     [](contacts::AddressBook& e, contacts::RecordID source) {
         auto filip = std::make_shared<contacts::Person>();
         filip->setFirstName("Filip");
         filip->setLastName("Černý");
         filip->setBirthday(contacts::ContactDate{1999, 3, 19});
         ASSERT_TRUE(e.addPerson(filip, source));
     }},
    {"a name changed",
     [](contacts::AddressBook& e, contacts::RecordID) { personNamed(e, "Bohdan")->setFirstName("Bohumil"); }},
};

// A start after an edit of the address book alone brings only the rows of
// the contacts and events the sync touched up to date: the list it leaves
// is the list a whole update of the same store leaves.
TEST_F(WiringTest, AStartAfterCardEditsAloneListsWhatAWholeUpdateWould) {
    ASSERT_NO_FATAL_FAILURE(startWithPeopleInContacts());
    ASSERT_EQ(storedList(ZoveVize::sharedBook()).size(), 7u);

    for (const CardEdit& c : kCardEdits) {
        SCOPED_TRACE(c.what);
        fnd::ScopedLogCapture log;
        ZoveVize& book = restart([&] {
            auto edit = contacts::AddressBook::create(contacts_).value();
            c.edit(*edit, source_);
            ASSERT_TRUE(edit->save());
        });
        EXPECT_TRUE(log.contains("the Contacts alone changed")) << "only the touched rows were updated";
        const std::vector<ListedRow> partial = storedList(book);

        UpdateMark::clear();
        auto context = UpdatePipeline::makeBackgroundContext(book);
        context->performAndWait([&] {
            UpdatePipeline::updateDatabase(book, *context);
            EXPECT_TRUE(testsupport::succeeded(saveContextIfChanged(*context, "test")));
        });
        EXPECT_EQ(partial, storedList(book)) << "a whole update finds more to change";
    }
    const auto list = storedList(ZoveVize::sharedBook());
    const auto filip =
        std::find_if(list.begin(), list.end(), [](const ListedRow& r) { return r.person == "Filip Černý"; });
    ASSERT_NE(filip, list.end()) << "the edits reached the list";
    EXPECT_EQ(filip->sortDate, 20260319);
    EXPECT_EQ(filip->alertState, AlertStateDue);
}

// An update whose save fails takes its sync with it: the next sync of the
// run looks at everyone again, so a card edit that sync saw still reaches
// the list.
TEST_F(WiringTest, ACardEditWhoseUpdateWasNotSavedIsSyncedByTheNextSync) {
    ASSERT_NO_FATAL_FAILURE(startWithPeopleInContacts());
    // Shared with the book's sync, which the fixture's teardown ends.
    auto syncs = std::make_shared<std::atomic<int>>(0);
    auto refuseSave = std::make_shared<std::atomic<bool>>(false);
    ZoveVize::Collaborators collaborators = ZoveVize::sharedBook().collaborators();
    collaborators.contactsSync = [syncs, refuseSave](ZoveVize& b, data::ManagedObjectContext& context,
                                                     AlertStates& states) {
        UpdatePipeline::syncContacts(b, context, states);
        if (refuseSave->exchange(false)) // a value out of its range: the store refuses the save
            Event::createEventInManagedObjectContext(context).value()->setValue("repeat", fnd::Value(100000));
        ++*syncs;
    };
    // A start as restart() makes it, with that sync.
    ZoveVizeTestApi::resetSharedBook();
    ZoveVizeTestApi::makeSharedBook(std::move(collaborators));
    ZoveVize& book = startBook();
    UpdatePipeline::updateEventsOnStartup(book);
    ASSERT_TRUE(fnd::RunLoop::main().runUntil(
        [&] { return !book.startupProcessing() && !UpdatePipeline::backgroundUpdatesInProgress(book); }, 60));
    fnd::RunLoop::main().runUntilIdle();
    auto editCard = [&](const char* first, contacts::ContactDate birthday) {
        const int before = syncs->load();
        auto edit = contacts::AddressBook::create(contacts_).value();
        personNamed(*edit, first)->setBirthday(birthday);
        ASSERT_TRUE(edit->save());
        EXPECT_TRUE(fnd::RunLoop::main().runUntil([&] { return syncs->load() > before; }, 60));
        waitForQueue(book);
        fnd::RunLoop::main().runUntilIdle();
    };
    auto sortDateOf = [&](const std::string& person) {
        for (const ListedRow& row : storedList(book))
            if (row.person.rfind(person, 0) == 0)
                return row.sortDate;
        return 0;
    };
    *refuseSave = true;
    ASSERT_NO_FATAL_FAILURE(editCard("Dana", {1970, 3, 16}));
    EXPECT_NE(sortDateOf("Dana"), 20260316) << "the update was not saved";
    ASSERT_NO_FATAL_FAILURE(editCard("Anna", {1985, 3, 17}));
    EXPECT_EQ(sortDateOf("Anna"), 20260317);
    EXPECT_EQ(sortDateOf("Dana"), 20260316) << "the next sync made the edit the lost one saw";
}

// Only the address books having changed lets the start leave the other
// rows alone: a change of any other input of the list runs the whole
// update, which also repairs a row no card edit touches.
TEST_F(WiringTest, ACardEditWithAnyOtherChangeRunsTheWholeUpdate) {
    ASSERT_NO_FATAL_FAILURE(startWithPeopleInContacts());
    // Zdeněk's row filed under a wrong month while the list stays marked up
    // to date: only an update over every row puts it back.
    static constexpr int kWrongSection = 19000101;
    auto misfileZdenek = [](ZoveVize& book) {
        auto context = book.mainThreadContext();
        auto zdenek = contactNamed(book, "Zdeněk");
        ASSERT_TRUE(zdenek);
        context->performAndWait([&] {
            ASSERT_EQ(zdenek->events().size(), 1u);
            zdenek->events().front()->view()->setSection(kWrongSection);
            ASSERT_TRUE(testsupport::succeeded(context->save()));
        });
        const auto mark = UpdateMark::stored();
        ASSERT_TRUE(mark);
        auto now = UpdateMark::current(book, book.settings(), MorvainesDate::nowTrimmedAsMorvainesDate(), false);
        ASSERT_TRUE(now);
        now->contacts = mark->contacts;
        now->store();
    };
    auto zdeneksSection = [](ZoveVize& book) {
        for (const ListedRow& row : storedList(book))
            if (row.person == "Zdeněk Říha")
                return row.section;
        return 0;
    };
    int danasDay = 0;
    auto editDana = [&] {
        auto edit = contacts::AddressBook::create(contacts_).value();
        personNamed(*edit, "Dana")->setBirthday(contacts::ContactDate{1970, 4, ++danasDay});
        ASSERT_TRUE(edit->save());
    };
    auto environment = [](const std::function<void(fnd::Environment&)>& change) {
        auto env = testsupport::fixedEnvironment();
        change(env);
        fnd::setEnvironment(env);
        MorvainesDate::updateNowTrimmed();
    };

    struct Case {
        const char* what;
        std::function<void()> otherChange; // none: the card edit alone
    };
    const Case cases[] = {
        {"the card edit alone", nullptr},
        {"a new day",
         [&] {
             environment([](fnd::Environment& env) {
                 const fnd::Date tomorrow = testsupport::fixedNow().addingTimeInterval(86400.0);
                 env.clock = [tomorrow] { return tomorrow; };
             });
         }},
        {"another zone", [&] { environment([](fnd::Environment& env) { env.timeZone = "Asia/Tokyo"; }); }},
        {"a setting", [] { fnd::UserDefaults::standard().set("Alert2Days", fnd::Value(9)); }},
        {"an alert switch", [] { fnd::UserDefaults::standard().set("Alert3_0_EventEnabled", fnd::Value(false)); }},
        {"another writer of the store",
         [] {
             auto context = ZoveVize::sharedBook().mainThreadContext();
             context->performAndWait([&] {
                 auto events = context->executeFetchRequest(data::FetchRequest(kEventEntity)).value();
                 ASSERT_FALSE(events.empty());
                 events.front()->setString("notes", "written elsewhere");
                 ASSERT_TRUE(testsupport::succeeded(context->save()));
             });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(misfileZdenek(ZoveVize::sharedBook()));
        if (c.otherChange)
            c.otherChange(); // before the restart: the writer needs the book
        ZoveVize& book = restart(editDana);
        if (c.otherChange)
            EXPECT_NE(zdeneksSection(book), kWrongSection) << "the whole update ran";
        else
            EXPECT_EQ(zdeneksSection(book), kWrongSection) << "only Dana's rows were updated";
    }
}

TEST_F(WiringTest, SyncAddressBookRunsOnTheUpdateQueueOneAtATime) {
    ZoveVize& book = startBook();
    std::atomic<int> runs{0}, running{0}, maxRunning{0}, offQueue{0};
    setContactsSync([&](ZoveVize& b, data::ManagedObjectContext&) {
        if (!b.updateOperationQueue().isCurrent())
            ++offQueue;
        const int now = ++running;
        maxRunning = std::max(maxRunning.load(), now);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        --running;
        ++runs;
    });

    std::atomic<int> first{0}, second{0}, offMain{0};
    auto completion = [&](std::atomic<int>& calls) {
        return [&offMain, counter = &calls](bool ok) {
            EXPECT_TRUE(ok);
            if (!fnd::RunLoop::isMainThread())
                ++offMain;
            ++*counter;
        };
    };
    book.syncAddressBook(completion(first));
    book.syncAddressBook(completion(second));
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return first > 0 && second > 0; }, 60));
    waitForQueue(book);
    EXPECT_EQ(first.load(), 1);
    EXPECT_EQ(second.load(), 1);
    EXPECT_EQ(offMain.load(), 0);
    EXPECT_EQ(runs.load(), 2);
    EXPECT_EQ(offQueue.load(), 0);
    EXPECT_EQ(maxRunning.load(), 1);
    EXPECT_FALSE(book.automaticSyncAddressBook());

    // Without a completion it still syncs.
    book.syncAddressBook({});
    waitForQueue(book);
    EXPECT_EQ(runs.load(), 3);
}

} // namespace
