#include "model/NewEventsCheck.h"

#include "model/Contact.h"
#include "model/ContactsMap.h"
#include "model/Event.h"
#include "model/ModelTypes.h"
#include "model/Settings.h"
#include "model/UpdatePipeline.h"
#include "model/ZoveVize.h"
#include "platform/contacts/AddressBook.h"
#include "platform/contacts/ContactsDatabase.h"
#include "platform/contacts/Person.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/data/Predicate.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ScopedObservation.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/model/BookFixture.h"
#include "tests/model/ModelTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/foundation/RunLoopTestApi.h"

#include <atomic>
#include <future>
#include <gtest/gtest.h>

using namespace morvaines;

namespace {

// A started book whose Contacts (one local source with "Anna Novák", born
// 20 March 1985) are synced, with the automatic sync off: the state in which
// the check for new events looks for Contacts changes.
class NewEventsCheckTest : public modeltest::BookFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(BookFixture::SetUp());
        setCalendarUpdate([](ZoveVize&, data::ManagedObjectContext&, const std::function<bool()>&, bool) {});
        contacts_ = modeltest::openContactsFolder(dir_ / "Contacts", dir_ / "ContactsState");
        ASSERT_TRUE(contacts_);
        source_ = modeltest::addSourceFolder(*contacts_, dir_ / "Contacts", std::string("Local"),
                                             contacts::kSourceTypeLocal);
        addPerson("Anna", "Novák", {1985, 3, 20});
        contacts::ContactsDatabase::setShared(contacts_);
        (void)fnd::UserDefaults::standard().set(kAutomaticContactSyncDefaultsKey, fnd::Value(false));

        ZoveVize& book = startBook();
        book.updateSettings([&](fnd::Dictionary& settings) {
            settings.set(kSettingAddressBookGroups,
                         fnd::Value(fnd::Array{addressBookGroupEntry(contacts::kSourceTypeLocal, source_,
                                                                     std::string("Local"))}));
            setSettingBool(settings, kSettingContactsSynced, true);
            setSettingBool(settings, kSettingContactSyncEnabled, true);
        });
        bool synced = false, done = false;
        book.syncAddressBook([&](bool ok) {
            synced = ok;
            done = true;
        });
        ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return done; }, 60));
        ASSERT_TRUE(synced);
        waitForQueue(book);
    }

    void addPerson(const std::string& first, const std::string& last, contacts::ContactDate birthday) {
        auto edit = contacts::AddressBook::create(contacts_).value();
        auto person = std::make_shared<contacts::Person>();
        person->setFirstName(first);
        person->setLastName(last);
        person->setBirthday(birthday);
        ASSERT_TRUE(edit->addPerson(person, source_));
        ASSERT_TRUE(testsupport::succeeded(edit->save()));
    }

    contacts::RecordID recordOf(const std::string& first) {
        auto book = contacts::AddressBook::create(contacts_).value();
        for (const auto& person : book->people())
            if (person->firstName() == first)
                return person->recordID();
        ADD_FAILURE() << first << " is not in the Contacts";
        return contacts::kInvalidRecordID;
    }

    // Runs the check as the application asks for it, and waits for its end.
    static void checkAndWait(ZoveVize& book) {
        book.checkForNewEvents();
        ASSERT_TRUE(fnd::RunLoop::main().runUntil(
            [&] { return !book.checkForNewEventsPending() && !book.processCheckingForNewEvents(); }, 10));
        ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return book.newEventsChecksRunning() == 0; }, 60));
        fnd::RunLoop::main().runUntilIdle();
    }

    static bool flag(ZoveVize& book, const char* key) { return settingBool(book.settings(), key); }

    // Anna's birthday as the store keeps it.
    static std::optional<int> storedBirthday(ZoveVize& book) {
        std::optional<int> date;
        auto context = book.mainThreadContext();
        context->performAndWait([&] {
            context->reset();
            auto objects = context->executeFetchRequest(data::FetchRequest(
                kContactEntity, data::Predicate::parse("firstName == %@", {fnd::Value("Anna")}).value()));
            ASSERT_TRUE(objects && objects.value().size() == 1);
            auto contact = std::dynamic_pointer_cast<Contact>(objects.value().front());
            ASSERT_EQ(contact->events().size(), 1u);
            date = contact->events().front()->date();
        });
        return date;
    }

    std::shared_ptr<contacts::ContactsDatabase> contacts_;
    contacts::RecordID source_ = contacts::kInvalidRecordID;
};

// What changes in the Contacts between two checks.
enum class ContactsChangeKind { BirthdayMoved, NewPerson, PersonRemoved };

class NewEventsContactsChangeTest : public NewEventsCheckTest,
                                    public ::testing::WithParamInterface<ContactsChangeKind> {};

TEST_P(NewEventsContactsChangeTest, FindsWhatASyncWouldChangeAndChangesNothingItself) {
    ZoveVize& book = ZoveVize::sharedBook();
    checkAndWait(book);
    EXPECT_FALSE(flag(book, kSettingContactEventChanges)) << "nothing changed yet";
    EXPECT_FALSE(flag(book, kSettingCheckForNewShowBadge));

    const auto mapBefore = book.contactsMap().entryCount();
    auto edit = contacts::AddressBook::create(contacts_).value();
    switch (GetParam()) {
    case ContactsChangeKind::BirthdayMoved:
        edit->mutablePerson(recordOf("Anna"))->setBirthday(contacts::ContactDate{1985, 4, 2});
        break;
    case ContactsChangeKind::NewPerson: {
        auto person = std::make_shared<contacts::Person>();
        person->setFirstName("Bohdan");
        person->setLastName("Král");
        person->setBirthday(contacts::ContactDate{1990, 7, 1});
        ASSERT_TRUE(edit->addPerson(person, source_));
        break;
    }
    case ContactsChangeKind::PersonRemoved:
        ASSERT_TRUE(testsupport::succeeded(edit->removePerson(recordOf("Anna"))));
        break;
    }
    ASSERT_TRUE(testsupport::succeeded(edit->save()));
    checkAndWait(book);
    EXPECT_TRUE(flag(book, kSettingContactEventChanges));
    EXPECT_TRUE(flag(book, kSettingCheckForNewShowBadge));
    EXPECT_EQ(storedBirthday(book), 19850320) << "the store is left as it was";
    EXPECT_EQ(book.contactsMap().entryCount(), mapBefore) << "the map is left as it was";
}

INSTANTIATE_TEST_SUITE_P(Changes, NewEventsContactsChangeTest,
                         ::testing::Values(ContactsChangeKind::BirthdayMoved, ContactsChangeKind::NewPerson,
                                           ContactsChangeKind::PersonRemoved));

TEST_F(NewEventsCheckTest, AnAnswerEqualToTheFlagWritesNothing) {
    ZoveVize& book = ZoveVize::sharedBook();
    int posted = 0;
    fnd::ScopedObservation observation(fnd::NotificationCenter::defaultCenter(),
                                       kMorvainesSettingsDidChangeNotification, nullptr,
                                       [&](const fnd::Notification&) { ++posted; });
    checkAndWait(book);
    EXPECT_EQ(posted, 0);
    EXPECT_FALSE(flag(book, kSettingCheckForNewShowBadge));
}

TEST_F(NewEventsCheckTest, TheContactsCheckStaysAwayWhileTheAutomaticSyncOrItsSwitchesSayNo) {
    addPerson("Bohdan", "Král", {1990, 7, 1});
    contacts_->reloadIfChanged();
    ZoveVize& book = ZoveVize::sharedBook();
    (void)fnd::UserDefaults::standard().set(kAutomaticContactSyncDefaultsKey, fnd::Value(true));
    checkAndWait(book);
    EXPECT_FALSE(flag(book, kSettingContactEventChanges)) << "the automatic sync applies changes itself";
    (void)fnd::UserDefaults::standard().set(kAutomaticContactSyncDefaultsKey, fnd::Value(false));
    book.updateSettings([](fnd::Dictionary& s) { setSettingBool(s, kSettingCheckForNewContacts, false); });
    checkAndWait(book);
    EXPECT_FALSE(flag(book, kSettingContactEventChanges)) << "Check for Changes is off";
    book.updateSettings([](fnd::Dictionary& s) { setSettingBool(s, kSettingCheckForNewContacts, true); });
    checkAndWait(book);
    EXPECT_TRUE(flag(book, kSettingContactEventChanges));
}

TEST_F(NewEventsCheckTest, ACancelDropsTheRequestAndTheFiredCheck) {
    addPerson("Bohdan", "Král", {1990, 7, 1});
    contacts_->reloadIfChanged();
    ZoveVize& book = ZoveVize::sharedBook();
    // Cancelled while the timer is pending; an earlier request is replaced,
    // not left armed.
    book.checkForNewEvents();
    book.checkForNewEvents();
    book.cancelCheckForNewEvents();
    EXPECT_FALSE(book.checkForNewEventsPending());
    // Cancelled after the timer fired, before its main-queue block ran.
    book.checkForNewEvents();
    book.checkForNewTimerFired();
    EXPECT_TRUE(book.processCheckingForNewEvents());
    book.cancelCheckForNewEvents();
    fnd::RunLoop::main().runUntil([] { return false; }, 1.0);
    EXPECT_EQ(book.newEventsChecksRunning(), 0);
    EXPECT_FALSE(flag(book, kSettingContactEventChanges));
}

// A check never meets a Contacts sync: while one is asked for or running
// the check stays away (the sync brings the changes in), and a check begun
// before a sync tells nothing of what it read.
TEST_F(NewEventsCheckTest, TheContactsCheckStaysAwayFromASync) {
    addPerson("Bohdan", "Král", {1990, 7, 1});
    contacts_->reloadIfChanged();
    ZoveVize& book = ZoveVize::sharedBook();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> syncing{false};
    setContactsSync([&, released](ZoveVize&, data::ManagedObjectContext&) {
        syncing = true;
        fnd::RunLoop::main().post([] {}); // wakes the waiting test
        released.wait();
    });
    bool done = false;
    book.syncAddressBook([&](bool) { done = true; });
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return syncing.load(); }, 60));
    const int begun = book.newEventsChecksBegun();
    checkAndWait(book);
    EXPECT_EQ(book.newEventsChecksBegun(), begun) << "no check while the sync runs";
    release.set_value();
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return done; }, 60));
    waitForQueue(book);

    // Begun, then a sync asked for before its answer lands: nothing stored.
    setContactsSync(nullptr);
    book.checkForNewContactEvents();
    ASSERT_EQ(book.newEventsChecksBegun(), begun + 1);
    done = false;
    book.syncAddressBook([&](bool) { done = true; });
    ASSERT_TRUE(
        fnd::RunLoop::main().runUntil([&] { return done && book.newEventsChecksRunning() == 0; }, 60));
    fnd::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(flag(book, kSettingContactEventChanges));
}

// A scripted Kinlink session: open or not, and the friends it answers with
// (or the failure of reading them).
class FakeKinlinkSession : public KinlinkCheckSession {
public:
    bool open = true;
    bool failing = false;
    fnd::Array friends;
    std::vector<std::string> permissionsAsked;
    int requests = 0;
    void openActiveSessionWithoutLoginUI(const std::vector<std::string>& permissions,
                                         std::function<void(bool)> handler) override {
        permissionsAsked = permissions;
        handler(open);
    }
    void startFriendsRequest(FriendsCompletion completion) override {
        ++requests;
        if (failing)
            completion(fnd::Error("Kinlink", 3, "The rest of the friends list could not be read."));
        else
            completion(friends);
    }
};

fnd::Value kinlinkFriend(const std::string& id) {
    fnd::Dictionary entry;
    entry.set("id", fnd::Value(id));
    entry.set("name", fnd::Value("Friend " + id));
    return fnd::Value(std::move(entry));
}

TEST_F(NewEventsCheckTest, TheKinlinkCheckComparesTheFriendsWithTheLinkedContacts) {
    ZoveVize& book = ZoveVize::sharedBook();
    book.updateSettings([](fnd::Dictionary& s) {
        setSettingBool(s, kSettingKinlinkSynced, true);
        setSettingBool(s, kSettingKinlinkSyncEnabled, true);
    });
    // Two contacts linked to friends "10" and "20"; the second hidden.
    auto context = book.mainThreadContext();
    context->performAndWait([&] {
        for (const auto& [id, hidden] : {std::pair{"10", false}, std::pair{"20", true}}) {
            auto contact = context->insertNewObject<Contact>(kContactEntity).value();
            contact->setFirstName("Friend");
            contact->setLastName(id);
            contact->setSource(ContactSourceKinlink);
            contact->setKlID(std::string(id));
            contact->setKlHidden(hidden);
        }
        ASSERT_TRUE(context->save());
    });
    auto session = std::make_shared<FakeKinlinkSession>();
    book.setKinlinkCheckSession(session);

    struct Case {
        const char* name;
        bool open;
        std::vector<std::string> friends;
        bool expected;
        bool failing = false;
    };
    const Case cases[] = {
        {"the same friends", true, {"10", "20"}, false},
        {"the hidden contact's friend gone", true, {"10"}, false},
        {"a new friend", true, {"10", "30"}, true},
        {"a friend gone", true, {"20"}, true},
        {"no friends at all", true, {}, true},
        {"no session: the flag stays", false, {"10"}, true},
        {"the list could not be read: the flag stays", true, {"10", "20"}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session->open = c.open;
        session->failing = c.failing;
        session->friends.clear();
        for (const auto& id : c.friends)
            session->friends.push_back(kinlinkFriend(id));
        const int requests = session->requests;
        checkAndWait(book);
        EXPECT_EQ(flag(book, kSettingKinlinkEventChanges), c.expected);
        EXPECT_EQ(session->requests, requests + (c.open ? 1 : 0));
        EXPECT_EQ(session->permissionsAsked, std::vector<std::string>{"friends_birthday"});
    }
}

} // namespace
