/*
 * Tests the contacts AddressBook handle and the ContactsDatabase under it against real card files
 * in a temporary folder. Each fixture test copies the sample Contacts tree, opens a database with
 * a state folder beside it, grants access and creates one handle; other tests build their own
 * folders of vCard files and open databases on them through ContactsConfiguration. Reads go
 * through the handle or a database snapshot. Edits go through mutablePerson and are written back
 * by save. Changes from files or from other handles arrive as callbacks on the main run loop,
 * which the tests drive with runUntilIdle or runUntil. The card cache and settings kept in the
 * state folder are checked across reopenings, which stand for separate runs.
 */
#include "platform/contacts/AddressBook.h"

#include "platform/contacts/CardCache.h"
#include "platform/contacts/Labels.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/ResultAssertions.h"
#include "tests/support/TestSupport.h"
#include "tests/support/contacts/ContactsDatabaseTestApi.h"
#include "tests/support/foundation/RunLoopTestApi.h"
#include "tests/support/foundation/ScopedLogCapture.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <thread>

using namespace contacts;
namespace fs = std::filesystem;

namespace {

// UID shared by the two linked Anna records, one in each sample source;
// LinkedPeopleShareTheUIDAcrossSources compares both against it.
const std::string kAnnaUID = "5B1E8F7C-0A1D-4C55-9E0B-1A2B3C4D5E01";

// The sample Contacts (two sources, a linked person, a group) copied into a
// temporary folder, opened, with access granted.
class AddressBookTest : public testing::Test {
protected:
    void SetUp() override {
        // The environment is replaced before anything opens, so every test starts from the same
        // settings.
        fnd::setEnvironment(testsupport::fixedEnvironment());
        // The main run loop is reset and bound to the test thread, so that callbacks posted to it
        // run only when the test drives the loop itself.
        fnd::RunLoopTestApi::reset(fnd::RunLoop::main());
        fnd::RunLoop::main().bindToCurrentThread();
        // Only the copy is opened and written, so the checked-in sample data stays untouched
        // between tests.
        fs::copy(fs::path(CONTACTS_TEST_DATA) / "Contacts", root(), fs::copy_options::recursive);
        db_ = open();
        db_->setAuthorizationStatus(AuthorizationStatus::Authorized);
        // Created only after access is granted; with Denied the handle cannot be created (see
        // AuthorisationGatesAccess).
        auto created = AddressBook::create(db_);
        ASSERT_TRUE(testsupport::succeeded(created));
        book_ = *created;
    }
    void TearDown() override {
        // The handle is released before the database it was created on, and the run loop is reset
        // last so that tasks posted during this test cannot run in the next one.
        book_.reset();
        db_.reset();
        fnd::RunLoopTestApi::reset(fnd::RunLoop::main());
    }

    fs::path root() const { return dir_.path() / "Contacts"; }
    fs::path state() const { return dir_.path() / "State"; }
    // Each call opens a fresh database on the same Contacts and State folders, so it stands for a
    // later run that reads the cache and settings the earlier one left. It returns null after a
    // failed expectation instead of aborting.
    std::shared_ptr<ContactsDatabase> open() {
        auto db = ContactsDatabase::open(root(), state());
        EXPECT_TRUE(testsupport::succeeded(db));
        return std::move(db).valueOr(nullptr);
    }
    // Returns the first person in people() order with that first name. The default
    // kInvalidRecordID means any source, so callers pass a source when a name occurs in more than
    // one, as Anna does.
    PersonPtr named(const AddressBook& book, const std::string& first, RecordID source = kInvalidRecordID) {
        for (const auto& p : book.people())
            if (p->firstName() == first && (source == kInvalidRecordID || p->sourceID() == source))
                return p;
        return nullptr;
    }
    // Compares optional names, so std::nullopt finds the source that has no name at all (the local
    // one in the sample data).
    RecordID sourceNamed(const std::optional<std::string>& name) {
        for (const auto& s : book_->sources())
            if (s.name == name)
                return s.recordID;
        return kInvalidRecordID;
    }
    // Despite its name, each entry is "first last" joined by a space. A missing part becomes
    // empty, so a person with only a first name gives "Eva ".
    static std::vector<std::string> firstNames(const std::vector<PersonPtr>& people) {
        std::vector<std::string> out;
        for (const auto& p : people)
            out.push_back(p->firstName().value_or("") + " " + p->lastName().value_or(""));
        return out;
    }

    testsupport::TempDir dir_;
    std::shared_ptr<ContactsDatabase> db_;
    std::shared_ptr<AddressBook> book_;
};

TEST_F(AddressBookTest, ReadsSourcesPeopleAndGroups) {
    auto sources = book_->sources();
    ASSERT_EQ(sources.size(), 2u);
    // In the sample data the CardDAV source is the one named "Card", and the local source has no
    // name.
    RecordID icloud = sourceNamed("Card");
    RecordID local = sourceNamed(std::nullopt);
    ASSERT_NE(icloud, kInvalidRecordID);
    ASSERT_NE(local, kInvalidRecordID);
    EXPECT_EQ(book_->sourceWithRecordID(icloud)->type, kSourceTypeCardDAV);
    EXPECT_EQ(book_->sourceWithRecordID(local)->type, kSourceTypeLocal);
    // Three local and two CardDAV people, five in all, the same count AuthorisationGatesAccess
    // expects once access is granted.
    EXPECT_EQ(book_->peopleInSource(local).size(), 3u);
    EXPECT_EQ(book_->peopleInSource(icloud).size(), 2u);

    // Anna exists in both sources, so the local one is chosen explicitly.
    auto anna = named(*book_, "Anna", local);
    ASSERT_TRUE(anna);
    EXPECT_EQ(anna->birthday(), (ContactDate{1985, 3, 15}));
    EXPECT_EQ(anna->dates()[0].label, kLabelAnniversary);
    EXPECT_EQ(anna->addresses()[0].value.street, "Dlouhá 12\nByt 4");
    EXPECT_EQ(book_->sourceOfPerson(*anna)->recordID, local);
    auto bob = named(*book_, "Bob");
    // A birthday without a year keeps the year empty and still compares equal on month and day.
    EXPECT_EQ(bob->birthday(), (ContactDate{std::nullopt, 11, 2}));
    auto chloe = named(*book_, "Chloé");
    EXPECT_EQ(chloe->uid(), "5b1e8f7c-0a1d-4c55-9e0b-1a2b3c4d5e03");
    EXPECT_EQ(chloe->dates()[0], (LabeledValue<ContactDate>{kLabelAnniversary, {2015, 9, 12}}));

    auto groups = book_->groupsInSource(icloud);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].name, "Family");
    // The group holds members by record id. Anna is listed once here although she has a linked
    // record in the other source.
    EXPECT_EQ(firstNames(book_->peopleInGroup(groups[0].recordID)),
              (std::vector<std::string>{"Anna Novák", "Zoë Ångström"}));
    EXPECT_TRUE(book_->groupsInSource(local).empty());
}

TEST_F(AddressBookTest, LinkedPeopleShareTheUIDAcrossSources) {
    auto anna = named(*book_, "Anna", sourceNamed(std::nullopt));
    auto linked = book_->linkedPeople(*anna);
    // linkedPeople collects the records sharing Anna's UID across sources, one per source, so two
    // here.
    ASSERT_EQ(linked.size(), 2u);
    EXPECT_EQ(linked[0]->uid(), kAnnaUID);
    EXPECT_EQ(linked[1]->uid(), kAnnaUID);
    EXPECT_NE(linked[0]->sourceID(), linked[1]->sourceID());
    // The order of the linked records is not fixed, so either entry may be the record asked for.
    EXPECT_TRUE(linked[0]->recordID() == anna->recordID() || linked[1]->recordID() == anna->recordID());
    auto bob = named(*book_, "Bob");
    ASSERT_EQ(book_->linkedPeople(*bob).size(), 1u); // itself
}

TEST_F(AddressBookTest, RecordIDsAreStableAcrossRunsAndNeverReused) {
    std::map<std::string, RecordID> before;
    for (const auto& p : book_->people())
        before[p->uid() + "@" + std::to_string(p->sourceID())] = p->recordID();
    auto sources = book_->sources();
    book_.reset();
    db_.reset();

    // Reopening both the database and the handle stands for a new run; record ids must come back
    // from the state folder.
    auto again = AddressBook::create(open()).value();
    for (const auto& p : again->people())
        EXPECT_EQ(before[p->uid() + "@" + std::to_string(p->sourceID())], p->recordID()) << *p->firstName();
    EXPECT_EQ(again->sources().size(), sources.size());
    EXPECT_EQ(again->sources()[0].recordID, sources[0].recordID);

    // A removed person's id is not given to a newcomer.
    auto bob = named(*again, "Bob");
    RecordID bobID = bob->recordID();
    // Bob's removal is saved before the newcomer is added, so his id is already free when a new
    // one is handed out.
    ASSERT_TRUE(again->removePerson(bobID));
    ASSERT_TRUE(again->save());
    auto newcomer = std::make_shared<Person>();
    newcomer->setFirstName("Dana");
    ASSERT_TRUE(again->addPerson(newcomer, bob->sourceID()));
    ASSERT_TRUE(again->save());
    EXPECT_NE(newcomer->recordID(), kInvalidRecordID);
    EXPECT_NE(newcomer->recordID(), bobID);
    EXPECT_FALSE(again->personWithRecordID(bobID));
    EXPECT_EQ(again->personWithRecordID(newcomer->recordID())->firstName(), "Dana");
}

// The cards an address book held are known after it is no longer read (a
// copy of it read in its stead): by their identities, in that book alone.
TEST_F(AddressBookTest, TheCardsAnAddressBookHeldAreKnownWhenItIsNoLongerRead) {
    // Identities are grouped by the path of the source folder they were read from. At least two
    // sources are required so the cross-source checks below have something to compare.
    std::map<std::string, std::vector<std::string>> held; // by source path
    for (const auto& source : book_->sources())
        for (const auto& p : book_->peopleInSource(source.recordID))
            held[source.path.string()].push_back(p->identity());
    ASSERT_GE(held.size(), 2u);
    book_.reset();
    db_.reset();
    const fs::path copy = dir_.path() / "Copy";
    // The Contacts folder is renamed away, so the old source paths no longer exist and the
    // database reads the copy while keeping the same state folder.
    fs::rename(root(), copy);
    ContactsConfiguration configuration;
    configuration.addressBooks.emplace_back(copy);
    configuration.stateFolder = state();
    auto db = ContactsDatabase::open(configuration).value();
    for (const auto& [path, identities] : held) {
        SCOPED_TRACE(path);
        ASSERT_FALSE(identities.empty());
        for (const std::string& identity : identities)
            EXPECT_TRUE(db->heldCard(path, identity)) << identity;
        EXPECT_FALSE(db->heldCard(path, "no such card"));
        // Identities of the other sources must not be attributed to this one. The find guard skips
        // identities both sources hold, such as linked Anna's UID.
        for (const auto& [other, theirs] : held)
            for (const std::string& identity : theirs)
                if (other != path &&
                    std::find(identities.begin(), identities.end(), identity) == identities.end()) {
                    EXPECT_FALSE(db->heldCard(path, identity)) << identity << " of " << other;
                }
        // Maps the old source path into the copy, so the same card is checked under the path it is
        // read from now.
        const fs::path now = copy / fs::path(path).lexically_relative(root());
        EXPECT_TRUE(db->heldCard(now, identities.front())) << "read now, in the copy";
    }
}

TEST_F(AddressBookTest, NameSearchIgnoresCaseAndDiacriticsAndMatchesPrefixes) {
    struct Case {
        const char* query;
        std::vector<std::string> expected;
    } cases[] = {
        {"anna", {"Anna Novák", "Anna Novák"}}, // both linked records
        {"NOVAK", {"Anna Novák", "Anna Novák"}},
        {"Anna Novák", {"Anna Novák", "Anna Novák"}},
        {"novák  anna", {"Anna Novák", "Anna Novák"}},
        {"zoe", {"Zoë Ångström"}},
        {"angst", {"Zoë Ångström"}},
        {"chloe dup", {"Chloé Dupont"}},
        {"B", {"Bob Smith"}},
        {"ovák", {}}, // not a prefix
        {"Anna Smith", {}},
        {"", {}},
        {"   ", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(firstNames(book_->peopleWithName(c.query)), c.expected) << c.query;
}

TEST_F(AddressBookTest, NameIndexFollowsSavesAndEditsInTheHandle) {
    auto bob = named(*book_, "Bob");
    // mutablePerson gives an editable copy bound to this handle. Its search index reflects the
    // edit before anything is saved.
    auto editable = book_->mutablePerson(bob->recordID());
    editable->setFirstName("Robert");
    // Unsaved edits are seen by this handle only.
    EXPECT_EQ(firstNames(book_->peopleWithName("robert")), (std::vector<std::string>{"Robert Smith"}));
    EXPECT_TRUE(book_->peopleWithName("bob").empty());
    // A second handle on the same database still sees the saved state, so unsaved edits are
    // private to the handle that made them.
    auto other = AddressBook::create(db_).value();
    EXPECT_EQ(firstNames(other->peopleWithName("bob")), (std::vector<std::string>{"Bob Smith"}));

    ASSERT_TRUE(book_->save());
    // revert drops the other handle's view and reloads it, which is how it picks up the saved
    // rename.
    other->revert();
    EXPECT_EQ(firstNames(other->peopleWithName("rob")), (std::vector<std::string>{"Robert Smith"}));
    EXPECT_TRUE(other->peopleWithName("bob").empty());
    EXPECT_EQ(other->personWithRecordID(bob->recordID())->firstName(), "Robert");
}

// Writing back one person of a file with several cards (and a broken one)
// leaves every other byte of the file as it was.
TEST_F(AddressBookTest, WriteBackInAMultiCardFileKeepsTheOtherCards) {
    fs::path file = root() / "Local" / "people.vcf";
    std::string broken =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Broken;Card\r\nthis line is not a property\r\nEND:VCARD\r\n";
    std::string original = testsupport::readFile(file);
    testsupport::writeFile(file, original + broken);
    // The file was changed behind the database's back, so it is reloaded and the handle reverted
    // before anything is measured.
    db_->reloadIfChanged();
    book_->revert();
    std::string before = testsupport::readFile(file);
    // Anna's card comes first in the file, and Bob's begins with his N:Smith line. Everything from
    // bobStart on is Bob plus the broken card.
    auto bobStart = before.find("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Smith");
    ASSERT_NE(bobStart, std::string::npos);
    std::string annaCard = before.substr(0, bobStart);

    auto anna = named(*book_, "Anna", sourceNamed(std::nullopt));
    auto edit = book_->mutablePerson(anna->recordID());
    edit->setBirthday(ContactDate{std::nullopt, 3, 16});
    auto dates = edit->dates();
    dates.push_back({"Graduation", {2007, 6, 30}});
    edit->setDates(dates);
    ASSERT_TRUE(book_->hasUnsavedChanges());
    ASSERT_TRUE(testsupport::succeeded(book_->save()));
    EXPECT_FALSE(book_->hasUnsavedChanges());

    std::string after = testsupport::readFile(file);
    // The tail of the new file must equal the old tail exactly. For example, if before is 1000
    // bytes and Bob starts at 400, the last 600 bytes of after must match before from offset 400.
    EXPECT_EQ(after.substr(after.size() - (before.size() - bobStart)),
              before.substr(bobStart)); // Bob + broken card
    // Properties the edit did not touch, such as the escaped NOTE and the X-SOCIALPROFILE line,
    // are written back as they were read.
    EXPECT_NE(after.find("NOTE:Met at the conference\\, 2019.\r\n"), std::string::npos);
    EXPECT_NE(after.find("X-SOCIALPROFILE;type=twitter:x-apple:annanovak\r\n"), std::string::npos);
    // A yearless birthday is written in the --MM-DD form with VALUE=date.
    EXPECT_NE(after.find("BDAY;VALUE=date:--03-16\r\n"), std::string::npos) << after;
    EXPECT_NE(after.find("REV:2026-03-15T12:00:00Z\r\n"), std::string::npos) << after;

    auto reread = AddressBook::create(open()).value();
    auto annaAgain = reread->personWithRecordID(anna->recordID());
    ASSERT_TRUE(annaAgain);
    EXPECT_EQ(annaAgain->birthday(), (ContactDate{std::nullopt, 3, 16}));
    EXPECT_EQ(annaAgain->dates(), dates);
    EXPECT_EQ(annaAgain->emails(), anna->emails());
    // The card with a broken line is a person too (the line is skipped).
    EXPECT_EQ(reread->peopleInSource(anna->sourceID()).size(), 4u);
}

TEST_F(AddressBookTest, SaveMergesWithAnEditMadeMeanwhileAndFailsForAVanishedPerson) {
    auto anna = named(*book_, "Anna", sourceNamed(std::nullopt));
    auto edit = book_->mutablePerson(anna->recordID());
    // The edit is held in the handle while the file changes underneath; save must merge both
    // rather than overwrite.
    edit->setPhones({{kLabelWork, "123"}});

    // Someone else adds a note to Anna's card meanwhile.
    fs::path file = root() / "Local" / "people.vcf";
    std::string text = testsupport::readFile(file);
    // Inserts an X-ADDED line in front of Anna's NOTE by replacing the five characters of "NOTE:".
    text.replace(text.find("NOTE:"), 5, "X-ADDED:by someone else\r\nNOTE:");
    testsupport::writeFile(file, text);
    ASSERT_TRUE(book_->save());
    std::string after = testsupport::readFile(file);
    EXPECT_NE(after.find("X-ADDED:by someone else"), std::string::npos);
    EXPECT_NE(after.find("TEL;TYPE=WORK:123"), std::string::npos) << after;

    auto bob = named(*book_, "Bob");
    book_->mutablePerson(bob->recordID())->setFirstName("Robert");
    text = testsupport::readFile(file);
    // Erasing from Bob's first line to the end of the file removes his card, so his pending rename
    // has no card to go into.
    text.erase(text.find("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Smith"));
    testsupport::writeFile(file, text);
    EXPECT_EQ(testsupport::failureOf(book_->save()).code, kContactsErrorRecordGone);
}

TEST_F(AddressBookTest, NewPersonGetsItsOwnFileAndRemovalEmptiesIt) {
    RecordID icloud = sourceNamed("Card");
    auto p = std::make_shared<Person>();
    p->setFirstName("Eva");
    p->setLastName("Horváthová");
    p->setBirthday(ContactDate{2001, 12, 24});
    // Before save, a person added to a source has no record id; save assigns it and creates the
    // person's own file.
    ASSERT_TRUE(book_->addPerson(p, icloud));
    ASSERT_TRUE(book_->save());
    ASSERT_NE(p->recordID(), kInvalidRecordID);
    EXPECT_EQ(p->sourceID(), icloud);
    ASSERT_TRUE(fs::exists(p->location().file()));
    EXPECT_EQ(firstNames(book_->peopleWithName("horvath")), (std::vector<std::string>{"Eva Horváthová"}));

    // Removing the only person of that file and saving deletes the file, and drops the person from
    // the name index.
    ASSERT_TRUE(book_->removePerson(p->recordID()));
    ASSERT_TRUE(book_->save());
    EXPECT_FALSE(fs::exists(p->location().file()));
    EXPECT_TRUE(book_->peopleWithName("eva").empty());
}

TEST_F(AddressBookTest, AuthorisationGatesAccess) {
    db_->setAuthorizationStatus(AuthorizationStatus::Denied);
    // Denied access refuses the handle outright with kContactsErrorNotAuthorized.
    EXPECT_EQ(testsupport::failureOf(AddressBook::create(db_)).code, kContactsErrorNotAuthorized);

    db_->setAuthorizationStatus(AuthorizationStatus::NotDetermined);
    db_->setAccessRequestAnswer(true);
    // NotDetermined still yields a handle, but it shows no people until access is granted. The
    // preset answer of true makes the request below succeed.
    auto book = AddressBook::create(db_).value();
    ASSERT_TRUE(book);
    EXPECT_TRUE(book->people().empty());
    // The answer may arrive on another thread, so both flags are atomic.
    std::atomic<bool> answered{false}, granted{false};
    book->requestAccess([&](bool ok, const fnd::Error&) {
        granted = ok;
        answered = true;
    });
    book.reset(); // the request outlives the handle
    // Polls for at most 500 times 2 ms, about a second, before giving up.
    for (int i = 0; i < 500 && !answered; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(answered);
    EXPECT_TRUE(granted);
    EXPECT_EQ(db_->authorizationStatus(), AuthorizationStatus::Authorized);
    // A freshly opened database on the same folders reads the granted status back from the state
    // folder.
    EXPECT_EQ(open()->authorizationStatus(), AuthorizationStatus::Authorized); // kept in the folder
    EXPECT_EQ(AddressBook::create(db_).value()->people().size(), 5u);
}

TEST_F(AddressBookTest, ExternalChangeCallbackFiresForFileEditsAndOtherHandles) {
    int calls = 0, ownCalls = 0;
    auto other = AddressBook::create(db_).value();
    other->registerExternalChangeCallback([&] { ++calls; });
    book_->registerExternalChangeCallback([&] { ++ownCalls; });

    // A save through one handle tells the others, not itself.
    book_->mutablePerson(named(*book_, "Bob")->recordID())->setLastName("Smithe");
    ASSERT_TRUE(book_->save());
    // Change callbacks are posted to the main run loop and only run when it is driven here.
    fnd::RunLoop::main().runUntilIdle();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(ownCalls, 0);

    // A file edited by someone else, found by the watcher.
    db_->startWatching(0.01);
    fs::path file = root() / "Local" / "chloe.vcf";
    std::string text = testsupport::readFile(file);
    // Both replacements keep the line length. "BDAY:--0704" is 11 characters and "N:Dupont" is 8,
    // the lengths passed to replace.
    text.replace(text.find("BDAY:--0704"), 11, "BDAY:--0705");
    text.replace(text.find("N:Dupont"), 8, "N:Durand");
    testsupport::writeFile(file, text);
    // The change came from a file, not a handle, so both handles are told: calls reaches 2 and
    // ownCalls 1. The wait is bounded at 5.
    EXPECT_TRUE(fnd::RunLoop::main().runUntil([&] { return calls == 2; }, 5));
    EXPECT_EQ(ownCalls, 1);
    auto fresh = AddressBook::create(db_).value();
    EXPECT_EQ(named(*fresh, "Chloé")->birthday(), (ContactDate{std::nullopt, 7, 5}));
    EXPECT_EQ(firstNames(fresh->peopleWithName("durand")), (std::vector<std::string>{"Chloé Durand"}));
    EXPECT_TRUE(fresh->peopleWithName("dupont").empty());
    // No change, no call.
    fnd::RunLoop::main().runUntil([] { return false; }, 0.1);
    EXPECT_EQ(calls, 2);
    db_->stopWatching();

    // The test API raises an external change directly, which reaches every registered handle.
    contacts::ContactsDatabaseTestApi::fireExternalChange(*db_);
    fnd::RunLoop::main().runUntilIdle();
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(ownCalls, 2);

    // Destroying the handle removes its callback; the next change must not reach it.
    other.reset(); // unregisters
    contacts::ContactsDatabaseTestApi::fireExternalChange(*db_);
    fnd::RunLoop::main().runUntilIdle();
    EXPECT_EQ(calls, 3);
}

// Broken files and cards are logged with the reason and skipped; everything
// else is read.
TEST_F(AddressBookTest, MalformedFilesAreLoggedAndSkipped) {
    fs::path local = root() / "Local";
    std::string good = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Good;Gina;;;\r\nUID:G1\r\nEND:VCARD\r\n";
    std::string junk;
    // Two thousand bytes produced by arithmetic, not card text. The reader must report the file as
    // holding no vCard and go on.
    for (int i = 0; i < 2000; ++i)
        junk += static_cast<char>((i * 131 + 7) & 0xff);
    testsupport::writeFile(local / "junk.vcf", junk);
    // The second card never reaches END:VCARD, so only Gina, the complete first card, is kept.
    testsupport::writeFile(local / "truncated.vcf", good + "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Half;Hal");
    testsupport::writeFile(
        local / "folding.vcf",
        "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Fold;Fay;;;\r\nNOTE:broken\r\nfold\r\nEND:VCARD\r\n");
    testsupport::writeFile(local / "dates.vcf",
                           "BEGIN:VCARD\r\nVERSION:4.0\r\nN:Date;Dan;;;\r\nBDAY:2023-02-29\r\nEND:VCARD\r\n");
    // Base64 turns 3 bytes into 4 characters, so kMaximumPhotoBytes / 3 * 4 characters decode to
    // about the limit. The extra 4000 characters add about 3000 bytes over it, so the photo is
    // dropped and Pia kept.
    std::string photo(kMaximumPhotoBytes / 3 * 4 + 4000, 'Q');
    testsupport::writeFile(local / "photo.vcf",
                           "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Photo;Pia;;;\r\nPHOTO;ENCODING=b:" + photo +
                               "\r\nEND:VCARD\r\n");

    // UTF-16 with a byte-order mark, as some address books export.
    std::string utf16 = "\xFF\xFE";
    for (char c : std::string("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Utf;Ulla;;;\r\nEND:VCARD\r\n")) {
        // Each ASCII character followed by a zero byte, after the FF FE byte-order mark, is
        // little-endian UTF-16.
        utf16 += c;
        utf16 += '\0';
    }
    testsupport::writeFile(local / "utf16.vcf", utf16);

    fnd::ScopedLogCapture capture;
    auto book = AddressBook::create(open()).value();
    EXPECT_TRUE(capture.contains("junk.vcf holds no vCard"));
    EXPECT_TRUE(capture.contains("truncated.vcf: card 2"));
    EXPECT_TRUE(capture.contains("folding.vcf: card 1, line 5: a line that is not a property"));
    EXPECT_TRUE(capture.contains("the line is skipped"));
    EXPECT_TRUE(capture.contains("dates.vcf: card 1: BDAY is not a date"));
    EXPECT_TRUE(capture.contains("PHOTO of"));

    EXPECT_TRUE(named(*book, "Gina"));
    EXPECT_FALSE(named(*book, "Hal"));
    EXPECT_TRUE(named(*book, "Fay")); // the broken line is skipped
    ASSERT_TRUE(named(*book, "Dan"));
    EXPECT_FALSE(named(*book, "Dan")->birthday());
    ASSERT_TRUE(named(*book, "Pia"));
    EXPECT_FALSE(named(*book, "Pia")->hasImageData());
    EXPECT_TRUE(named(*book, "Ulla"));
    // The five sample people plus Gina, Fay, Dan, Pia and Ulla. Hal and the junk file add no one.
    EXPECT_EQ(book->people().size(), 5u + 5u);
}

// A reading reads only the files that changed since the last one, also
// across runs (the cards kept from the last run); the change callback names
// just the people that changed.
TEST_F(AddressBookTest, ReadsOnlyWhatChangedAndTellsWhoChanged) {
    const fs::path book = dir_.path() / "vdir";
    fs::create_directories(book);
    // A displayname file in the folder gives the address book its name.
    testsupport::writeFile(book / "displayname", "Friends\n");
    auto card = [](const std::string& uid, const std::string& first, const std::string& extra = {}) {
        return "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Test;" + first + ";;;\r\nUID:" + uid + "\r\n" + extra +
               "END:VCARD\r\n";
    };
    // Each card has a line the reader skips, logged when the card is read.
    const std::string skipped = "# a comment\r\n";
    for (const char* who : {"ann", "ben", "cat", "dan"})
        testsupport::writeFile(book / (std::string(who) + ".vcf"), card(who, who, skipped));
    const fs::path state = dir_.path() / "vdir-state";
    // Each call is a new run on the same card folder and the same state folder, so later calls
    // start from the cache the earlier ones left.
    auto open = [&] {
        auto db = ContactsDatabase::open(book, state).value();
        db->setAuthorizationStatus(AuthorizationStatus::Authorized);
        return db;
    };
    std::map<std::string, RecordID> ids;
    std::string lastRun; // the cache the first run left
    {
        fnd::ScopedLogCapture capture;
        auto db = open();
        EXPECT_EQ(db->snapshot()->people().size(), 4u);
        for (const auto& p : db->snapshot()->people())
            ids[p->uid()] = p->recordID();
        EXPECT_TRUE(capture.contains("ann.vcf: card 1, line 5: a comment line"));
        // cacheState gives an opaque token for the cache at this generation. peopleChangedSince
        // takes it in a later run to say who changed since.
        lastRun = db->cacheState(db->snapshot()->generation());
        EXPECT_FALSE(lastRun.empty());
    }

    // The next run: one card edited, one only touched, one gone, one new.
    testsupport::writeFile(book / "ben.vcf", card("ben", "Benjamin", skipped));
    // Only the modification time of cat.vcf moves, not its content. The test expects the card to
    // be taken from the last run, with no log line for it.
    fs::last_write_time(book / "cat.vcf", fs::last_write_time(book / "cat.vcf") + std::chrono::seconds(5));
    fs::remove(book / "dan.vcf");
    testsupport::writeFile(book / "eve.vcf", card("eve", "eve", skipped));
    fnd::ScopedLogCapture capture;
    auto db = open();
    for (const char* untouched : {"ann.vcf", "cat.vcf"})
        EXPECT_FALSE(capture.contains(untouched)) << untouched << " is taken from the last run";
    EXPECT_TRUE(capture.contains("ben.vcf: card 1"));
    EXPECT_TRUE(capture.contains("eve.vcf: card 1"));
    auto snapshot = db->snapshot();
    EXPECT_EQ(snapshot->people().size(), 4u);
    EXPECT_EQ(snapshot->person(ids["ben"])->firstName(), "Benjamin");
    EXPECT_EQ(snapshot->person(ids["ann"])->firstName(), "ann");
    // Dan's file is gone, so his record id no longer finds anyone.
    EXPECT_FALSE(snapshot->person(ids["dan"]));
    // Since the last run: the people of the files read anew (the one gone
    // is no longer known).
    const RecordID eve = snapshot->peopleWithIdentity("eve").at(0)->recordID();
    // Ben was edited and Eve is new. Dan's removal is not listed, since the removed person is not
    // known by this run.
    EXPECT_EQ(db->peopleChangedSince(lastRun), (std::vector<RecordID>{ids["ben"], eve}));
    // A token this database never wrote leaves the changes unknown rather than empty.
    EXPECT_EQ(db->peopleChangedSince(std::string("another cache")), std::nullopt);

    // While it runs: the callback names who changed.
    auto handle = AddressBook::create(db).value();
    std::vector<ContactsChange> changes;
    // This callback form receives a ContactsChange that splits people into changed, removed and
    // added.
    handle->registerExternalChangeCallback([&](const ContactsChange& c) { changes.push_back(c); });
    // Generation of the snapshot at the start of this run, used below as the baseline for
    // peopleChangedSince.
    const std::uint64_t opened = db->snapshot()->generation();
    testsupport::writeFile(book / "ann.vcf", card("ann", "Annabel", skipped));
    // Fay's card has no skipped line, unlike the others.
    testsupport::writeFile(book / "fay.vcf", card("fay", "fay"));
    fs::remove(book / "cat.vcf");
    // One reload picks up all three file changes and reports them in a single change.
    EXPECT_TRUE(db->reloadIfChanged());
    fnd::RunLoop::main().runUntilIdle();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].changed, std::vector<RecordID>{ids["ann"]});
    EXPECT_EQ(changes[0].removed, std::vector<RecordID>{ids["cat"]});
    ASSERT_EQ(changes[0].added.size(), 1u);
    EXPECT_EQ(db->snapshot()->person(changes[0].added[0])->uid(), "fay");
    // A second reload without file changes reports nothing.
    EXPECT_FALSE(db->reloadIfChanged()) << "nothing changed since";

    // Who changed since a snapshot: known back to the run's first reading,
    // and only while no source changed.
    std::vector<RecordID> since = {ids["ann"], ids["cat"], changes[0].added[0]};
    // The comparison below expects record ids in ascending order, so the expected list is sorted
    // too.
    std::sort(since.begin(), since.end());
    EXPECT_EQ(db->peopleChangedSince(opened), since);
    EXPECT_EQ(db->peopleChangedSince(db->snapshot()->generation()), std::vector<RecordID>{});
    // Generation opened - 1 lies before the run's first reading, so nothing is known about it.
    EXPECT_EQ(db->peopleChangedSince(opened - 1), std::nullopt) << "before the first reading";
    std::vector<RecordID> sinceLastRun = since;
    // Since the last run means this run's changes plus Ben and Eve from the changes found on
    // opening.
    sinceLastRun.insert(sinceLastRun.end(), {ids["ben"], eve});
    std::sort(sinceLastRun.begin(), sinceLastRun.end());
    EXPECT_EQ(db->peopleChangedSince(lastRun), sinceLastRun) << "and what changed in this run";
    // Renaming the address book changes the source itself. After that, changes are unknown against
    // any earlier baseline.
    testsupport::writeFile(book / "displayname", "Renamed");
    EXPECT_TRUE(db->reloadIfChanged());
    EXPECT_EQ(db->peopleChangedSince(opened), std::nullopt) << "the source changed";
    EXPECT_EQ(db->peopleChangedSince(lastRun), std::nullopt) << "the source changed";

    // A run that found nothing changed knows that; a group card read anew
    // (groups are not compared across runs) leaves the changes unknown.
    handle.reset();
    db.reset();
    // Reopening with no file changed reads everything from the cache, and its token then reports
    // an empty list.
    db = open();
    const std::string unchanged = db->cacheState(db->snapshot()->generation());
    EXPECT_EQ(db->peopleChangedSince(unchanged), std::vector<RecordID>{});
    db.reset();
    // A group card is not compared across runs, so adding one makes the changes since the previous
    // token unknown.
    testsupport::writeFile(
        book / "friends.vcf",
        "BEGIN:VCARD\r\nVERSION:4.0\r\nKIND:group\r\nFN:Friends\r\nUID:friends\r\nEND:VCARD\r\n");
    db = open();
    EXPECT_EQ(db->peopleChangedSince(unchanged), std::nullopt);
}

// Two cards of one address book with the same UID (a copy made by hand, a
// merge gone wrong) stay two people, each with its own record id that the
// next run gives them again; the log says so.
TEST_F(AddressBookTest, CardsSharingAUIDInOneAddressBookStayTwoPeople) {
    const fs::path book = dir_.path() / "twins";
    fs::create_directories(book);
    // Both cards carry the same UID, so identity by UID alone cannot tell them apart.
    auto card = [](const std::string& first, const std::string& birthday) {
        return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:SAME-UID\r\nN:Twin;" + first + ";;;\r\nBDAY:" + birthday +
               "\r\nEND:VCARD\r\n";
    };
    testsupport::writeFile(book / "a.vcf", card("Ada", "1990-01-02"));
    testsupport::writeFile(book / "b.vcf", card("Bea", "1991-03-04"));
    const fs::path state = dir_.path() / "twins-state";
    auto read = [&] {
        auto db = ContactsDatabase::open(book, state).value();
        db->setAuthorizationStatus(AuthorizationStatus::Authorized);
        std::map<std::string, std::pair<RecordID, std::optional<ContactDate>>> people;
        for (const auto& p : db->snapshot()->people())
            people[p->firstName().value_or("")] = {p->recordID(), p->birthday()};
        return people;
    };
    fnd::ScopedLogCapture capture;
    const auto first = read();
    // The duplicate UID is reported in the log, and the cards stay two people.
    EXPECT_TRUE(capture.contains("kept apart as two people"));
    ASSERT_EQ(first.size(), 2u);
    EXPECT_NE(first.at("Ada").first, first.at("Bea").first);
    EXPECT_EQ(first.at("Ada").second, (ContactDate{1990, 1, 2}));
    EXPECT_EQ(first.at("Bea").second, (ContactDate{1991, 3, 4}));
    // The map holds record ids and birthdays by first name, so equality shows each twin kept both
    // across the second open.
    EXPECT_EQ(read(), first) << "the next run gives each the same record id";
}

// A card without UID is known by its file (and, among several cards of one
// file, by its content): its person keeps its record id while the card is
// edited in its own file and while other such cards come and go.
TEST_F(AddressBookTest, CardsWithoutUIDAreKnownByTheirFiles) {
    const fs::path book = dir_.path() / "no-uids";
    fs::create_directories(book);
    // These cards have no UID line, so each is known by its file, and, within c.vcf, by its
    // content.
    auto card = [](const std::string& first, const std::string& birthday) {
        return "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Plain;" + first + ";;;\r\nBDAY:" + birthday +
               "\r\nEND:VCARD\r\n";
    };
    testsupport::writeFile(book / "a.vcf", card("Ada", "1990-01-02"));
    testsupport::writeFile(book / "b.vcf", card("Bea", "1991-03-04"));
    // Cy and Di share one file; telling them apart relies on their content.
    testsupport::writeFile(book / "c.vcf", card("Cy", "1992-05-06") + card("Di", "1993-07-08"));
    const fs::path state = dir_.path() / "no-uids-state";
    auto read = [&] {
        auto db = ContactsDatabase::open(book, state).value();
        std::map<std::string, RecordID> people;
        for (const auto& p : db->snapshot()->people())
            people[p->firstName().value_or("")] = p->recordID();
        return people;
    };
    fnd::ScopedLogCapture capture;
    const auto first = read();
    ASSERT_EQ(first.size(), 4u);
    // Without UIDs there is no duplicate to report, since each file names its own cards.
    EXPECT_FALSE(capture.contains("kept apart as two people")) << "each file names its own cards";
    struct Step {
        const char* what;
        std::function<void()> edit;
        std::vector<std::string> kept;
    };
    // The steps run in order on the same folder, and each compares against the ids of the first
    // reading.
    const std::vector<Step> steps = {
        {"a card edited in its own file",
         [&] { testsupport::writeFile(book / "b.vcf", card("Bea", "1991-04-05")); },
         {"Ada", "Bea", "Cy", "Di"}},
        {"another such file gone", [&] { fs::remove(book / "a.vcf"); }, {"Bea", "Cy", "Di"}},
        {"a file of its own added before the others",
         [&] { testsupport::writeFile(book / "0.vcf", card("Eva", "1994-09-10")); },
         {"Bea", "Cy", "Di"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.edit();
        const auto now = read();
        for (const std::string& name : step.kept) {
            ASSERT_TRUE(now.count(name)) << name;
            EXPECT_EQ(now.at(name), first.at(name)) << name;
        }
    }
}

// One reading reads a bounded number of bytes: the files beyond the bound
// are skipped with a log line, and read by a later reading.
TEST_F(AddressBookTest, OneReadingReadsABoundedAmount) {
    const fs::path book = dir_.path() / "bounded";
    fs::create_directories(book);
    std::size_t size = 0;
    for (const char* who : {"ann", "ben", "cat"}) {
        // ann, ben and cat are each three letters, so all three cards have the same size and size
        // holds it for each.
        const std::string text = std::string("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:") + who + "\r\nN:Test;" +
                                 who + ";;;\r\nEND:VCARD\r\n";
        size = text.size();
        testsupport::writeFile(book / (std::string(who) + ".vcf"), text);
    }
    ContactsConfiguration configuration;
    configuration.addressBooks = {{book}};
    configuration.stateFolder = dir_.path() / "bounded-state";
    // Room for two of the three equal cards: the first reading gets two people and logs the limit,
    // and the next reading reads the third.
    configuration.maximumReadBytes = 2 * size;
    fnd::ScopedLogCapture capture;
    auto db = ContactsDatabase::open(configuration).value();
    ASSERT_TRUE(db);
    db->setAuthorizationStatus(AuthorizationStatus::Authorized);
    EXPECT_EQ(db->snapshot()->people().size(), 2u);
    EXPECT_TRUE(capture.contains("this reading has read its limit of"));
    EXPECT_TRUE(db->reloadIfChanged());
    EXPECT_EQ(db->snapshot()->people().size(), 3u);
}

// The bound is kept in listing order however many threads read: the files
// whose bytes the files before them leave are read, a larger one that does
// not fit is skipped while smaller ones after it still are, and the rest
// wait for the next reading.
TEST_F(AddressBookTest, TheReadingBoundKeepsTheListingOrderOnSeveralThreads) {
    const fs::path book = dir_.path() / "bounded-many";
    fs::create_directories(book);
    // Every uid is p followed by three digits, so all cards with the same padding have the same
    // size.
    auto card = [](int i, std::size_t padding) {
        char uid[16];
        std::snprintf(uid, sizeof uid, "p%03d", i);
        return std::string("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:") + uid + "\r\nN:Test;" + uid +
               ";;;\r\nNOTE:" + std::string(padding, 'x') + "\r\nEND:VCARD\r\n";
    };
    constexpr int kFiles = 400;
    const std::size_t size = card(0, 100).size();
    for (int i = 0; i < kFiles; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "p%03d.vcf", i);
        // The 151st file three times the size of the others.
        testsupport::writeFile(book / name, card(i, i == 150 ? 100 + 2 * size : 100));
    }
    ContactsConfiguration configuration;
    configuration.addressBooks = {{book}};
    configuration.stateFolder = dir_.path() / "bounded-many-state";
    configuration.readingThreads = 4;
    // 150 files, then room for two of the others but not the large one.
    configuration.maximumReadBytes = 152 * size;
    fnd::ScopedLogCapture capture;
    auto db = ContactsDatabase::open(configuration).value();
    db->setAuthorizationStatus(AuthorizationStatus::Authorized);
    std::set<std::string> read;
    for (const auto& p : db->snapshot()->people())
        read.insert(p->uid());
    std::set<std::string> expected;
    for (int i : {151, 152})
        expected.insert("p" + std::to_string(i));
    for (int i = 0; i < 150; ++i) {
        char uid[16];
        std::snprintf(uid, sizeof uid, "p%03d", i);
        expected.insert(uid);
    }
    EXPECT_EQ(read, expected);
    // Both the too-large p150 and the last file p399, left for a later reading, are logged with
    // their sizes.
    EXPECT_TRUE(capture.contains("p150.vcf (" + std::to_string(3 * size) + " bytes) is skipped"));
    EXPECT_TRUE(capture.contains("p399.vcf (" + std::to_string(size) + " bytes) is skipped"));
    EXPECT_TRUE(db->reloadIfChanged());
    // A second reading of 152 * size more matches p150 at 3 * size plus 149 small files, 150 new
    // people and 302 in all.
    EXPECT_EQ(db->snapshot()->people().size(), 152u + 150u) << "the next reading reads as many bytes more";
}

// A card file beyond the largest one read is skipped unread however high the
// configured limits are (a sparse file: nothing of it is on disk).
TEST_F(AddressBookTest, AFileBeyondTheLargestIsSkippedWhateverTheLimits) {
    const fs::path book = dir_.path() / "huge";
    fs::create_directories(book);
    testsupport::writeFile(book / "ann.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ann\r\nEND:VCARD\r\n");
    testsupport::writeFile(book / "huge.vcf", "BEGIN:VCARD\r\n");
    // resize_file extends the file without writing it, so the test does not need that much disk.
    fs::resize_file(book / "huge.vcf", kLargestCardFileBytes + 1);
    ContactsConfiguration configuration;
    configuration.addressBooks = {{book}};
    configuration.stateFolder = dir_.path() / "huge-state";
    // Both configured limits are set to the largest value, leaving kLargestCardFileBytes as the
    // only bound; the message expects 2147483648 for it.
    configuration.maximumFileBytes = configuration.maximumReadBytes = UINTMAX_MAX;
    fnd::ScopedLogCapture capture;
    auto db = ContactsDatabase::open(configuration).value();
    EXPECT_EQ(db->snapshot()->people().size(), 1u);
    EXPECT_TRUE(capture.contains("huge.vcf (2147483649 bytes) is skipped: it is larger than the limit of "
                                 "2147483648 bytes"));
}

// A folder of a few thousand card files, listed on several threads, opens
// the next time from the cache with no card read and the same people under
// the same record ids; an edited file is the only one read. The cache reads
// the same on several threads as on one.
TEST_F(AddressBookTest, ALargeFolderOpensFromTheCacheReadingOnlyWhatChanged) {
    const fs::path book = dir_.path() / "large";
    fs::create_directories(book);
    auto card = [](int i, int day) {
        return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:P" + std::to_string(i) + "\r\nN:Person;P" +
               std::to_string(i) + ";;;\r\nBDAY:1990-01-" + (day < 10 ? "0" : "") + std::to_string(day) +
               "\r\nEND:VCARD\r\n";
    };
    constexpr int kPeople = 2500; // the cache keeps them in three runs
    for (int i = 0; i < kPeople; ++i)
        testsupport::writeFile(book / ("p" + std::to_string(i) + ".vcf"), card(i, 1 + i % 28));
    std::size_t filesRead = 0;
    auto open = [&] {
        ContactsConfiguration configuration;
        configuration.addressBooks = {{book}};
        configuration.stateFolder = dir_.path() / "large-state";
        configuration.readingThreads = 3;
        // Only the second argument is kept: the number of files this opening has to read.
        configuration.progress = [&](std::size_t, std::size_t toRead, std::size_t) { filesRead = toRead; };
        filesRead = 0;
        return ContactsDatabase::open(configuration).value();
    };
    auto people = [](const ContactsDatabase& db) {
        std::map<std::string, std::pair<RecordID, std::optional<ContactDate>>> out;
        for (const auto& p : db.snapshot()->people())
            out[p->uid()] = {p->recordID(), p->birthday()};
        return out;
    };
    const auto first = people(*open());
    EXPECT_EQ(filesRead, static_cast<std::size_t>(kPeople));
    ASSERT_EQ(first.size(), static_cast<std::size_t>(kPeople));

    // The second opening must read no file and give the same people, record ids and birthdays.
    EXPECT_EQ(people(*open()), first);
    EXPECT_EQ(filesRead, 0u) << "every card came from the cache";
    const CardCache cache(dir_.path() / "large-state" / "Cards.cache");
    // The same cache file is loaded with 1 and with 3 as the argument. The entries are then
    // compared pairwise, in order, by path, digest and card data.
    const CardFiles one = cache.load(1), three = cache.load(3);
    ASSERT_EQ(one.size(), static_cast<std::size_t>(kPeople));
    ASSERT_EQ(three.size(), one.size());
    for (auto a = one.begin(), b = three.begin(); a != one.end(); ++a, ++b) {
        ASSERT_EQ((*a)->path.view(), (*b)->path.view());
        ASSERT_EQ((*a)->digest, (*b)->digest);
        ASSERT_EQ((*a)->people.size(), 1u);
        ASSERT_EQ((*b)->people.size(), 1u);
        EXPECT_EQ((*a)->people[0]->data(), (*b)->people[0]->data()) << (*a)->path.view();
    }

    // The trailing blank line changes the file content as well as the day. P1234 had day 1 + 1234
    // % 28 = 3 and now has 28, and only this file is read.
    testsupport::writeFile(book / "p1234.vcf", card(1234, 28) + "\r\n");
    auto edited = first;
    edited["P1234"].second = ContactDate{1990, 1, 28};
    EXPECT_EQ(people(*open()), edited);
    EXPECT_EQ(filesRead, 1u);
}

// A cache that can't be read is ignored: every card is read again.
TEST_F(AddressBookTest, DamagedCardCacheIsIgnored) {
    const auto before = firstNames(book_->people());
    book_.reset();
    db_.reset();
    std::string cache = testsupport::readFile(state() / "Cards.cache");
    // A cache of more than 64 bytes cut in half is surely damaged, not just shorter.
    ASSERT_GT(cache.size(), 64u);
    cache.resize(cache.size() / 2);
    testsupport::writeFile(state() / "Cards.cache", cache);
    fnd::ScopedLogCapture capture;
    auto again = AddressBook::create(open()).value();
    EXPECT_TRUE(capture.contains("the card cache is damaged"));
    // The same names in the same order as before, read from the cards after the cache was
    // rejected.
    EXPECT_EQ(firstNames(again->people()), before);
}

// Writing back replaces the one file in place (its mode kept); a card
// without UID gets one and keeps its record id; a read-only address book
// is never written.
TEST_F(AddressBookTest, WriteBackKeepsTheFileModeGivesAUIDAndSparesReadOnlyBooks) {
    const fs::path file = root() / "Local" / "nouid.vcf";
    testsupport::writeFile(
        file, "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Free;Fred;;;\r\nBDAY:1980-01-01\r\nEND:VCARD\r\n");
    // A mode set explicitly, so the check after save can tell it was kept.
    fs::permissions(file, fs::perms(0644));
    db_->reloadIfChanged();
    book_->revert();
    auto fred = named(*book_, "Fred");
    ASSERT_TRUE(fred);
    // The card has no UID line, so the person starts with an empty UID.
    EXPECT_TRUE(fred->uid().empty());
    const RecordID id = fred->recordID();
    book_->mutablePerson(id)->setBirthday(ContactDate{1980, 1, 2});
    ASSERT_TRUE(testsupport::succeeded(book_->save()));
    // Write-back replaces the file in place and keeps its permission bits.
    EXPECT_EQ(static_cast<unsigned>(fs::status(file).permissions()), 0644u);
    const std::string text = testsupport::readFile(file);
    EXPECT_NE(text.find("\r\nUID:"), std::string::npos) << text;
    EXPECT_NE(text.find("BDAY:1980-01-02"), std::string::npos) << text;
    // rfind with position 0 tests whether the name starts with the prefix, which would mark a
    // leftover temporary file.
    for (const auto& entry : fs::directory_iterator(root() / "Local"))
        EXPECT_EQ(entry.path().filename().string().rfind(".morvaines-", 0), std::string::npos)
            << "no temporary left";
    auto saved = book_->personWithRecordID(id);
    ASSERT_TRUE(saved);
    // The UID written into the card by save is also seen on the saved person.
    EXPECT_FALSE(saved->uid().empty());
    EXPECT_EQ(saved->birthday(), (ContactDate{1980, 1, 2}));
    // A new database and handle find Fred under the same record id, although he now has a UID.
    EXPECT_EQ(AddressBook::create(open()).value()->personWithRecordID(id)->firstName(), "Fred")
        << "the id stays";

    // The same folder given as read-only.
    book_.reset();
    db_.reset();
    ContactsConfiguration configuration;
    configuration.addressBooks.push_back({root(), true});
    configuration.stateFolder = state();
    auto readOnly = ContactsDatabase::open(configuration).value();
    ASSERT_TRUE(readOnly);
    auto handle = AddressBook::create(readOnly).value();
    const std::string before = testsupport::readFile(file);
    handle->mutablePerson(id)->setBirthday(ContactDate{1980, 1, 3});
    // Saving into a read-only book fails with kContactsErrorReadOnly and leaves the file byte for
    // byte as it was.
    EXPECT_EQ(testsupport::failureOf(handle->save()).code, kContactsErrorReadOnly);
    EXPECT_EQ(testsupport::readFile(file), before);
    EXPECT_TRUE(readOnly->snapshot()->source(saved->sourceID())->readOnly);
}

TEST(PersonIdentityTest, AUIDGivenLaterLeavesTheIdentity) {
    // The identity a record id was given to stays when the UID changes,
    // whether it was the card's UID or one derived for a card without.
    Person withUID;
    withUID.setUID("old-uid");
    withUID.setIdentity("old-uid");
    withUID.setUID("new-uid");
    EXPECT_EQ(withUID.identity(), "old-uid");
    EXPECT_EQ(withUID.uid(), "new-uid");
    // The copy has its own identity: changing it leaves the original as it was.
    Person copy = withUID;
    copy.setIdentity("new-uid");
    EXPECT_EQ(copy.identity(), "new-uid");
    EXPECT_EQ(withUID.identity(), "old-uid");

    Person without;
    // An identity not taken from a UID is kept the same way when a UID is set later.
    without.setIdentity("derived:0123");
    without.setUID("given");
    EXPECT_EQ(without.identity(), "derived:0123");
}

TEST_F(AddressBookTest, SettingsAndSources) {
    // Defaults of a state folder no setting has been written to yet.
    EXPECT_EQ(book_->sortOrdering(), SortOrdering::ByLastName);
    EXPECT_EQ(book_->compositeNameFormat(), CompositeNameFormat::FirstNameFirst);
    // Both settings are written through the database and read back by a fresh open of the same
    // state folder.
    db_->setSortOrdering(SortOrdering::ByFirstName);
    db_->setCompositeNameFormat(CompositeNameFormat::LastNameFirst);
    auto reopened = open();
    EXPECT_EQ(reopened->sortOrdering(), SortOrdering::ByFirstName);
    EXPECT_EQ(reopened->compositeNameFormat(), CompositeNameFormat::LastNameFirst);
    // A setting given the value it holds leaves the file as it was (each
    // start grants access again); one that changes writes it.
    const fs::path settings = state() / "AddressBook.plist";
    const std::string written = fileState(settings);
    ASSERT_FALSE(written.empty());
    // The same authorisation status and sort ordering it already holds are set again; neither may
    // rewrite the settings file.
    reopened->setAuthorizationStatus(AuthorizationStatus::Authorized);
    reopened->setSortOrdering(SortOrdering::ByFirstName);
    EXPECT_EQ(fileState(settings), written);
    reopened->setSortOrdering(SortOrdering::ByLastName);
    EXPECT_NE(fileState(settings), written);
    EXPECT_EQ(open()->sortOrdering(), SortOrdering::ByLastName);

    // A new address book of the collection, in the layout sync tools keep.
    fs::create_directories(root() / "family");
    // A subfolder with a displayname becomes a new address book once the database reloads.
    testsupport::writeFile(root() / "family" / "displayname", "Family book\n");
    // Card files are known by their extension, .vcf or .vcard in any case;
    // hidden files and other extensions are left alone.
    struct File {
        const char* name;
        const char* person;
        bool card;
    };
    const File files[] = {{"dana.VCF", "Dana", true},   {"erin.vcard", "Erin", true},
                          {"fred.VCard", "Fred", true}, {"gail.vcf.bak", "Gail", false},
                          {".hana.vcf", "Hana", false}, {"ivan.txt", "Ivan", false}};
    std::vector<std::string> expected;
    for (const File& file : files) {
        testsupport::writeFile(root() / "family" / file.name,
                               std::string("BEGIN:VCARD\r\nVERSION:3.0\r\nN:White;") + file.person +
                                   ";;;\r\nUID:" + file.person + "\r\nEND:VCARD\r\n");
        if (file.card)
            expected.push_back(std::string(file.person) + " White");
    }
    EXPECT_TRUE(db_->reloadIfChanged());
    // revert makes the handle see the reloaded database, including the new source.
    book_->revert();
    RecordID id = sourceNamed("Family book");
    ASSERT_NE(id, kInvalidRecordID);
    EXPECT_EQ(book_->sourceWithRecordID(id)->type, kSourceTypeCardDAV);
    // Only the three card files give people, in the order dana, erin, fred, in which they were
    // written.
    EXPECT_EQ(firstNames(book_->peopleInSource(id)), expected);
}

} // namespace
