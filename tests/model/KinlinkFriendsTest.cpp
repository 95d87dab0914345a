/*
 * Tests turning Kinlink friend entries into friends, parsing their birthday text, matching them to
 * stored contacts, and writing and saving the result. The save path runs in this order: build the
 * list from graph entries, match against the context, split into lists, write, then save. Matching
 * reads the store, so each test saves its contacts first. The locale test changes the process-wide
 * environment and sets it back at the end. The save tests also read and change the book's
 * settings.
 */
#include "model/KinlinkFriends.h"

#include "model/Contact.h"
#include "model/Event.h"
#include "model/EventView.h"
#include "model/ModelTypes.h"
#include "model/NewEventsCheck.h"
#include "model/Settings.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/data/Predicate.h"
#include "tests/model/BookFixture.h"
#include "tests/model/ModelTestSupport.h"
#include "tests/support/ResultAssertions.h"

#include <gtest/gtest.h>

namespace {

using morvaines::Contact;
using morvaines::KinlinkFriend;
using morvaines::KinlinkFriendList;
using morvaines::MorvainesDate;

// Builds one graph entry and parses it. An empty birthday leaves the key out, so the friend has no
// birthday text at all.
std::shared_ptr<KinlinkFriend> makeFriend(const std::string& id, const std::string& first,
                                          const std::string& last, const std::string& birthday = {}) {
    fnd::Dictionary entry{{"id", id}, {"first_name", first}, {"last_name", last}};
    if (!birthday.empty())
        entry.set("birthday", birthday);
    return KinlinkFriend::fromGraph(fnd::Value(entry));
}

// The same table runs under a Gregorian locale and two other calendars, so month/day text must be
// read the same whatever the user's calendar. Text with no year reads as year 1604. So "02/29" is
// accepted, while "02/30/1990" is not. A one-digit month, a word, empty text and trailing text are
// all rejected.
TEST(KinlinkBirthdayTest, ReadsTheServiceFormatsOnlyWhateverTheUsersCalendar) {
    struct Case {
        const char* text;
        std::optional<MorvainesDate> date;
    } cases[] = {
        {"05/17", MorvainesDate(1604, 5, 17)},
        {"05/17/1990", MorvainesDate(1990, 5, 17)},
        {"02/29", MorvainesDate(1604, 2, 29)},
        {"12/31/2001", MorvainesDate(2001, 12, 31)},
        {"02/30/1990", std::nullopt},
        {"13/01", std::nullopt},
        {"5/17/1990", std::nullopt},
        {"next week", std::nullopt},
        {"", std::nullopt},
        {"05/17/1990 junk", std::nullopt},
    };
    for (const char* locale : {"en_US", "th_TH@calendar=buddhist", "ja_JP@calendar=japanese"}) {
        fnd::Environment environment = testsupport::fixedEnvironment();
        environment.locale = locale;
        fnd::setEnvironment(environment);
        for (const Case& c : cases)
            EXPECT_EQ(morvaines::parseKinlinkBirthday(c.text), c.date) << c.text << " in " << locale;
    }
    // Only non-fatal checks run in the loop, so this reset is always reached. Later tests then
    // don't run under the last locale set.
    fnd::setEnvironment(testsupport::fixedEnvironment());
}

// The entry with no "id" is dropped rather than given an empty one. The kept friend's unreadable
// birthday becomes no date. Its display name is the first name alone, with nothing added for the
// missing last name.
TEST(KinlinkBirthdayTest, AFriendWithoutIdIsLeftOutAndAnUnreadableBirthdayIsNone) {
    const fnd::Array entries{
        fnd::Dictionary{{"first_name", "No"}, {"last_name", "Id"}},
        fnd::Dictionary{{"id", "7"}, {"first_name", "Eva"}, {"birthday", "not a date"}},
    };
    const KinlinkFriendList friends = morvaines::kinlinkFriendsFromGraph(entries);
    ASSERT_EQ(friends.size(), 1u);
    EXPECT_EQ(friends[0]->kinlinkID, "7");
    EXPECT_FALSE(friends[0]->date);
    EXPECT_EQ(friends[0]->displayName(), "Eva");
}

// Matches friends against contacts in a plain store. The helper's birthday is a yyyymmdd integer,
// used as both the event's date and its sort date.
class KinlinkMatchingTest : public modeltest::StoreFixture {
protected:
    std::shared_ptr<Contact> person(const std::string& first, const std::string& last,
                                    std::optional<int> birthday = std::nullopt,
                                    int source = morvaines::ContactSourceAddressBook) {
        auto contact = makeContact(source, first, last);
        if (birthday)
            contact->addEventsObject(makeEvent(morvaines::EventTypeBirthday, *birthday, *birthday));
        return contact;
    }

    // A failed save returns from this helper before matching. The calling test then continues and
    // fails on its own expectations.
    void match(const KinlinkFriendList& friends) {
        ASSERT_TRUE(testsupport::succeeded(context_->save()));
        morvaines::matchKinlinkFriends(*context_, friends);
    }
};

// "%", "_" and quotes in names must match only the same literal text. Only "Ann lee" matches,
// which shows the last name is compared without case. The matched name is the contact's "Ann Lee",
// not the friend's text. A fresh match is both new and selected.
TEST_F(KinlinkMatchingTest, NamesWithQueryCharactersAreMatchedAsTextNeverAsPatterns) {
    auto ann = person("Ann", "Lee", 19900517);
    person("Zed", "O'Brien", 19800101);
    auto wild = makeFriend("1", "A_n%", "Lee");
    auto quote = makeFriend("2", "x' OR 1=1 --", "O'Brien");
    auto percent = makeFriend("3", "%", "%");
    auto real = makeFriend("4", "Ann", "lee");
    match({wild, quote, percent, real});
    EXPECT_FALSE(wild->isMatched());
    EXPECT_FALSE(quote->isMatched());
    EXPECT_FALSE(percent->isMatched());
    ASSERT_TRUE(real->isMatched());
    EXPECT_EQ(real->matchedContactID, ann->objectID());
    EXPECT_EQ(real->matchedName, "Ann Lee");
    EXPECT_TRUE(real->newFriend);
    EXPECT_TRUE(real->selected);
}

// Each contact goes to at most one friend, the earliest in the list.
TEST_F(KinlinkMatchingTest, AContactGoesToTheFirstFriendAndBirthdaysMatchWithinALastName) {
    auto alex = person("Alex", "Novak", 19850310);
    auto jana = person("Jana", "Novak", 19700704);
    auto first = makeFriend("1", "Alexander", "Novak", "03/10");
    auto second = makeFriend("2", "Alexandra", "Novak", "07/04/1970");
    // Alexis has no birthday, so once Alex is taken there is nothing else to pick a Novak by.
    auto third = makeFriend("3", "Alexis", "Novak");
    match({first, second, third});
    EXPECT_EQ(first->matchedContactID, alex->objectID());
    // The name fits Alex too, but Alex is taken: the birthday finds Jana.
    EXPECT_EQ(second->matchedContactID, jana->objectID());
    EXPECT_FALSE(third->isMatched());
}

// Kinlink-source contacts with a klID record the user's past choices. For 42, automatch is off, so
// the address-book Petr with the same birthday is ignored. The friend stays selected and not new.
// For 43, the hidden marker leaves the friend unmatched and unselected.
TEST_F(KinlinkMatchingTest, AnUnmatchTheUserMadeSurvivesTheNextSync) {
    person("Petr", "Svoboda", 19800101);
    auto own = person("Petr", "Svoboda", 19800101, morvaines::ContactSourceKinlink);
    own->setKlID(std::string("42"));
    own->setKlAutomatchOff(true);
    auto marker = person("Eva", "Mala", std::nullopt, morvaines::ContactSourceKinlink);
    person("Eva", "Mala", 19910202);
    marker->setKlID(std::string("43"));
    marker->setHidden(true);
    marker->setKlHidden(true);
    marker->setKlAutomatchOff(true);
    auto petr = makeFriend("42", "Petr", "Svoboda", "01/01");
    auto eva = makeFriend("43", "Eva", "Mala");
    match({petr, eva});
    EXPECT_FALSE(petr->isMatched());
    EXPECT_TRUE(petr->noAutomatch);
    EXPECT_TRUE(petr->selected);
    EXPECT_FALSE(petr->newFriend);
    EXPECT_FALSE(eva->isMatched());
    EXPECT_FALSE(eva->selected);
}

// The existing link to the birthday-less Olga keeps the friend off the other Olga, and it is not
// new.
TEST_F(KinlinkMatchingTest, AFriendLinkedToAPersonWithoutBirthdayIsNotMatchedByName) {
    auto linked = person("Olga", "Bila");
    linked->setKlID(std::string("9"));
    person("Olga", "Bila", 19750505);
    auto olga = makeFriend("9", "Olga", "Bila");
    match({olga});
    EXPECT_FALSE(olga->isMatched());
    EXPECT_FALSE(olga->newFriend);
}

// With no earlier links, nothing counts as newly found. Ada Young sorts before Bob Zeman by first
// name and by last name alike, so both flags give one order.
TEST_F(KinlinkMatchingTest, FirstSyncPutsEveryFriendInOneSortedList) {
    auto b = makeFriend("1", "Bob", "Zeman");
    auto a = makeFriend("2", "Ada", "Young");
    match({b, a});
    const auto lists = morvaines::splitKinlinkFriends({b, a}, false);
    EXPECT_TRUE(lists.newlyFoundFriends.empty());
    EXPECT_EQ(lists.friends, (KinlinkFriendList{a, b}));
    const auto byLast = morvaines::splitKinlinkFriends({b, a}, true);
    EXPECT_EQ(byLast.friends, (KinlinkFriendList{a, b}));
}

// The stored state is id 1 linked to a visible contact and id 2 as a hidden Kinlink record.
// Traced: {1,2} gives no change. {1} gives no change either, so losing a hidden friend doesn't
// count. {1,3} adds a friend, {2} loses the linked one, and an empty list loses both.
TEST_F(KinlinkMatchingTest, TheCheckFindsNewAndLostFriends) {
    auto linked = person("Ivo", "Dvorak", 19800101);
    linked->setKlID(std::string("1"));
    auto hidden = person("Ema", "Kral", std::nullopt, morvaines::ContactSourceKinlink);
    hidden->setKlID(std::string("2"));
    hidden->setKlHidden(true);
    ASSERT_TRUE(testsupport::succeeded(context_->save()));
    struct Case {
        std::vector<std::string> ids;
        bool changed;
    } cases[] = {{{"1", "2"}, false}, {{"1"}, false}, {{"1", "3"}, true}, {{"2"}, true}, {{}, true}};
    for (const Case& c : cases) {
        auto changed = morvaines::kinlinkFriendsChanged(*context_, c.ids);
        ASSERT_TRUE(testsupport::succeeded(changed));
        EXPECT_EQ(*changed, c.changed) << c.ids.size();
    }
    // A walk stopped between rows (the stores being changed) ends there,
    // with no answer.
    struct Stopped {};
    // The callback runs once per row walked. Throwing on the second row must pass out of the
    // check, and rows == 2 shows no further row was visited.
    int rows = 0;
    EXPECT_THROW(static_cast<void>(morvaines::kinlinkFriendsChanged(*context_, {"1", "2"},
                                                                    [&] {
                                                                        if (++rows == 2)
                                                                            throw Stopped{};
                                                                    })),
                 Stopped);
    EXPECT_EQ(rows, 2);
}

// Runs the full save path on a started book, in its main-thread context.
class KinlinkSaveTest : public modeltest::BookFixture {
protected:
    void SetUp() override {
        BookFixture::SetUp();
        book_ = &startBook();
        context_ = book_->mainThreadContext();
    }

    std::shared_ptr<Contact> person(const std::string& first, const std::string& last,
                                    std::optional<int> birthday,
                                    int source = morvaines::ContactSourceAddressBook) {
        auto contact = Contact::createContactWithSource(source, *context_).value();
        contact->setFirstName(first);
        contact->setLastName(last);
        if (birthday) {
            auto event = morvaines::Event::createEventInManagedObjectContext(*context_).value();
            event->view()->setEventType(morvaines::EventTypeBirthday);
            event->setDate(*birthday);
            contact->addEventsObject(event);
        }
        return contact;
    }

    // Fetches contacts by a predicate format, with %@ and %d filled from args in order.
    std::vector<std::shared_ptr<Contact>> contactsWith(const char* format, fnd::Array args) {
        data::FetchRequest request(morvaines::kContactEntity, data::Predicate::parse(format, args).value());
        std::vector<std::shared_ptr<Contact>> out;
        for (const auto& o : context_->executeFetchRequest(request).value())
            out.push_back(std::dynamic_pointer_cast<Contact>(o));
        return out;
    }

    // The sync screen's path from the friends list to the save.
    void syncEntries(const fnd::Array& entries) { sync(morvaines::kinlinkFriendsFromGraph(entries)); }

    // Mirrors the screen's order. Writing needs the split lists, and the save must succeed for the
    // test to go on.
    void sync(const KinlinkFriendList& friends) {
        morvaines::matchKinlinkFriends(*context_, friends);
        const auto lists = morvaines::splitKinlinkFriends(friends, false);
        morvaines::writeKinlinkFriends(*book_, *context_, lists);
        ASSERT_TRUE(testsupport::succeeded(morvaines::saveKinlinkFriends(*book_, *context_)));
    }

    // Non-owning pointer to the fixture's book, set in SetUp before any test body runs.
    morvaines::ZoveVize* book_ = nullptr;
    std::shared_ptr<data::ManagedObjectContext> context_;
};

// Traced: the address-book Ann takes id 1 and has automatch turned off. She gets 1990-05-17 from
// the friend. Her notes are joined with the old record's as "from Contacts\nlikes tea", and that
// record is removed. Friend 2 gets a new visible Kinlink record: its 300-character last name is
// cut to kKinlinkNameLimit and "12/24" becomes 1604-12-24. Id 99, absent from the list, loses its
// link.
TEST_F(KinlinkSaveTest, BirthdaysLandOnMatchedPeopleAndOnNewFriendRecordsAndGoneFriendsAreUnlinked) {
    auto ann = person("Ann", "Lee", std::nullopt);
    ann->setNotes(std::string("from Contacts"));
    auto own = person("Ann", "Lee", 19900517, morvaines::ContactSourceKinlink);
    own->setKlID(std::string("1"));
    own->setNotes(std::string("likes tea"));
    auto gone = person("Old", "Friend", 19600101);
    gone->setKlID(std::string("99"));
    ASSERT_TRUE(testsupport::succeeded(context_->save()));
    // Both flags start true, so the end can show that saving clears only the Kinlink one.
    book_->updateSettings([](fnd::Dictionary& s) {
        morvaines::setSettingBool(s, morvaines::kSettingKinlinkEventChanges, true);
        s.set("ContactEventChanges", true);
    });

    auto annFriend = makeFriend("1", "Ann", "Lee", "05/17/1990");
    auto newFriend = makeFriend("2", "Bo", std::string(300, 'x'), "12/24");
    sync({annFriend, newFriend});

    EXPECT_EQ(ann->klID(), "1");
    EXPECT_EQ(ann->klAutomatchOff(), true);
    EXPECT_EQ(ann->birthday(), MorvainesDate(1990, 5, 17));
    EXPECT_EQ(ann->notes(), "from Contacts\nlikes tea");
    EXPECT_TRUE(contactsWith("klID == %@ && source == %d", {fnd::Value("1"), fnd::Value(2)}).empty());
    auto records = contactsWith("klID == %@", {fnd::Value("2")});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]->source(), morvaines::ContactSourceKinlink);
    EXPECT_EQ(records[0]->lastName()->size(), morvaines::kKinlinkNameLimit);
    EXPECT_EQ(records[0]->birthday(), MorvainesDate(1604, 12, 24));
    EXPECT_EQ(records[0]->klHidden(), false);
    EXPECT_FALSE(gone->klID());

    const fnd::Dictionary settings = book_->settings();
    EXPECT_FALSE(settings["KinlinkEventChanges"].asBool(true));
    EXPECT_TRUE(settings["KinlinkSyncEnabled"].asBool());
    EXPECT_TRUE(settings["KinlinkSynced"].asBool());
    EXPECT_TRUE(settings["ContactEventChanges"].asBool());
}

// Whatever the check finds, the sync of the same list clears: afterwards the
// check finds nothing, so the changes button does not come back.
TEST_F(KinlinkSaveTest, ASyncClearsWhatTheCheckFound) {
    // Matches the contact linked as id 1 in each case.
    const fnd::Dictionary ann{
        {"id", "1"}, {"first_name", "Ann"}, {"last_name", "Lee"}, {"birthday", "05/17"}};
    struct Case {
        const char* name;
        fnd::Array entries;
    } cases[] = {
        {"no friends at all", {}},
        {"entries without a text id",
         {ann, fnd::Dictionary{{"first_name", "No"}, {"last_name", "Id"}},
          fnd::Dictionary{{"id", 77}, {"first_name", "Number"}}, fnd::Dictionary{{"id", ""}}}},
        {"a new friend", {ann, fnd::Dictionary{{"id", "2"}, {"first_name", "Bo"}, {"last_name", "Ek"}}}},
    };
    // Each case makes its own linked and gone contacts. Id 99 is never in the entries, so the
    // first check finds a change every time.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto linked = person("Ann", "Lee", 19900517);
        linked->setKlID(std::string("1"));
        auto gone = person("Old", "Friend", 19600101);
        gone->setKlID(std::string("99"));
        ASSERT_TRUE(testsupport::succeeded(context_->save()));
        EXPECT_EQ(morvaines::NewEventsCheck::kinlinkEventsChanged(*book_, c.entries), true);

        syncEntries(c.entries);
        // The sync unlinked 99 and wrote any new friend, so the same entries now show nothing.
        EXPECT_EQ(morvaines::NewEventsCheck::kinlinkEventsChanged(*book_, c.entries), false);
        EXPECT_FALSE(gone->klID());
    }
}

// Unticking a matched friend unlinks the contact. It leaves a hidden Kinlink marker with id 5 and
// no events. The next match reads that marker and keeps the friend unselected and not new.
TEST_F(KinlinkSaveTest, AnUncheckedMatchedFriendLeavesAMarkerAndTheNextSyncKeepsIt) {
    auto petr = person("Petr", "Svoboda", 19800101);
    petr->setKlID(std::string("5"));
    ASSERT_TRUE(testsupport::succeeded(context_->save()));
    auto f = makeFriend("5", "Petr", "Svoboda", "01/01/1980");
    morvaines::matchKinlinkFriends(*context_, {f});
    ASSERT_TRUE(f->isMatched());
    f->selected = false;
    morvaines::writeKinlinkFriends(*book_, *context_, morvaines::splitKinlinkFriends({f}, false));
    ASSERT_TRUE(testsupport::succeeded(morvaines::saveKinlinkFriends(*book_, *context_)));
    EXPECT_FALSE(petr->klID());
    auto markers =
        contactsWith("klID == %@ && klHidden == YES && source == %d", {fnd::Value("5"), fnd::Value(2)});
    ASSERT_EQ(markers.size(), 1u);
    EXPECT_TRUE(markers[0]->events().empty());

    auto again = makeFriend("5", "Petr", "Svoboda", "01/01/1980");
    morvaines::matchKinlinkFriends(*context_, {again});
    EXPECT_FALSE(again->selected);
    EXPECT_FALSE(again->newFriend);
}

} // namespace
