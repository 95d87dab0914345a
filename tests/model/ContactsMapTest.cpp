#include "model/ContactsMap.h"

#include "model/AddressBookDisplayName.h"
#include "model/ModelTypes.h"
#include "platform/contacts/AddressBook.h"
#include "platform/contacts/ContactsDatabase.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "tests/model/ModelTestSupport.h"
#include "tests/support/foundation/ScopedLogCapture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <thread>

using namespace morvaines;
namespace fs = std::filesystem;

namespace {

const std::string kContactA = "C0000000-0000-4000-8000-00000000000A";
const std::string kContactB = "C0000000-0000-4000-8000-00000000000B";

class ContactsMapTest : public modeltest::StoreFixture {
protected:
    fs::path mapFile() const { return dir_.path() / "LocalAddressBook.mapping"; }
};

TEST_F(ContactsMapTest, RoundTripThroughTheFile) {
    ContactsMap map(mapFile());
    EXPECT_EQ(map.setup(), ContactsMap::LoadResult::Created);
    EXPECT_TRUE(fs::exists(mapFile()));
    map.setRecordID(12, kContactA);
    map.setRecordID(345, kContactB);
    EXPECT_TRUE(map.changed());
    ASSERT_TRUE(map.write());
    EXPECT_FALSE(map.changed());

    auto onFile = fnd::PropertyList::readFile(mapFile());
    ASSERT_TRUE(onFile);
    EXPECT_EQ(onFile->asDictionary().size(), 4u);
    EXPECT_EQ((*onFile)[kContactA].asInteger(), 12);
    EXPECT_EQ((*onFile)["345"].asString(), kContactB);

    ContactsMap reread(mapFile());
    EXPECT_EQ(reread.setup(), ContactsMap::LoadResult::Loaded);
    EXPECT_TRUE(reread.contentEquals(map));
    EXPECT_EQ(reread.recordIDForContactID(kContactB), 345);
    EXPECT_EQ(reread.contactIDForRecordID(12), kContactA);
    EXPECT_EQ(reread.recordIDForContactID("C0000000-0000-4000-8000-0000000000FF"),
              contacts::kInvalidRecordID);
    EXPECT_FALSE(reread.changed());

    EXPECT_TRUE(reread.clear());
    EXPECT_EQ(fnd::PropertyList::readFile(mapFile())->asDictionary().size(), 0u);
}

// Maps written before, in either form, read as they were: links, a contact
// kept with -1, entries that are no link left out, and only the linked
// contacts' identities.
TEST_F(ContactsMapTest, ReadsMapFilesOfEitherForm) {
    const fs::path identities = dir_.path() / "LocalAddressBook.identities";
    for (auto format : {fnd::PropertyListFormat::Binary, fnd::PropertyListFormat::Xml}) {
        const std::string kContactC = "C0000000-0000-4000-8000-00000000000C";
        fnd::Dictionary entries{{kContactA, fnd::Value(12)},    {"12", fnd::Value(kContactA)},
                                {kContactB, fnd::Value(-1)},    {"77", fnd::Value(kContactB)},
                                {"abc", fnd::Value(kContactA)}, {"13", fnd::Value(5)},
                                {"14", fnd::Value("")}};
        ASSERT_TRUE(fnd::PropertyList::writeFile(mapFile(), fnd::Value(entries), format));
        fnd::Dictionary cards{
            {kContactA, fnd::Value("uid-a")}, {kContactC, fnd::Value("uid-c")}, {kContactB, fnd::Value(3)}};
        ASSERT_TRUE(fnd::PropertyList::writeFile(identities, fnd::Value(cards), format));

        fnd::ScopedLogCapture log;
        ContactsMap map(mapFile());
        EXPECT_EQ(map.setup(), ContactsMap::LoadResult::Loaded);
        EXPECT_EQ(map.recordIDForContactID(kContactA), 12);
        EXPECT_EQ(map.recordIDForContactID(kContactB), -1);
        EXPECT_EQ(map.contactIDForRecordID(12), kContactA);
        EXPECT_EQ(map.contactIDForRecordID(77), kContactB);
        EXPECT_FALSE(map.hasRecordID(13));
        EXPECT_FALSE(map.hasRecordID(14));
        EXPECT_TRUE(log.contains("\"abc\" ignored"));
        EXPECT_EQ(map.identities(), (std::vector<std::pair<std::string, std::string>>{{kContactA, "uid-a"}}));
        EXPECT_FALSE(map.changed());
    }
}

// The files hold what the dictionaries of the map's content would: the same
// bytes, for no link, one, and many, with negative, unlinked (-1) and
// non-ASCII and empty identities, contact keys that share their first bytes
// and ones that sort among the record keys (a contact named before or after
// its record key); and they read back to the same map.
TEST_F(ContactsMapTest, FilesHoldTheBytesOfTheContentsDictionaries) {
    const fs::path identitiesFile = dir_.path() / "LocalAddressBook.identities";
    for (int links : {0, 1, 600}) {
        ContactsMap map(mapFile());
        map.setup();
        ASSERT_TRUE(map.clear());
        char contactID[40];
        // The content as its two tables hold it, in the keys' byte order.
        std::map<std::string, fnd::Value> content;
        for (int i = 0; i < links; ++i) {
            if (i % 2 == 0)
                std::snprintf(contactID, sizeof contactID, "C0000000-0000-4000-8000-%012d", i);
            else
                std::snprintf(contactID, sizeof contactID, "%08X-0000-4000-8000-%012d",
                              static_cast<unsigned>(i) * 2654435761u, i);
            const int recordID = i % 7 == 3 ? -1 : i * 37 - 100;
            content[contactID] = fnd::Value(recordID);
            content[std::to_string(recordID)] = fnd::Value(std::string(contactID));
            switch (i % 3) {
            case 0:
                map.setRecordID(recordID, contactID, "Ďábelský kůň " + std::to_string(i));
                break;
            case 1:
                map.setRecordID(recordID, contactID, "");
                break;
            default:
                map.setRecordID(recordID, contactID);
                break;
            }
        }
        ASSERT_TRUE(map.write());

        const auto bytesOf = [](const fs::path& file) {
            const std::string text = testsupport::readFile(file);
            return fnd::Data(text.begin(), text.end());
        };
        fnd::Dictionary sorted;
        for (const auto& [key, value] : content)
            sorted.set(key, value);
        EXPECT_EQ(map.propertyList(), fnd::Value(sorted)) << links << " links";
        EXPECT_EQ(bytesOf(mapFile()),
                  *fnd::PropertyList::write(fnd::Value(sorted), fnd::PropertyListFormat::Binary))
            << links << " links";
        auto identities = map.identities();
        std::sort(identities.begin(), identities.end());
        fnd::Dictionary cards;
        for (const auto& [contact, identity] : identities)
            cards.set(contact, fnd::Value(identity));
        EXPECT_EQ(bytesOf(identitiesFile),
                  *fnd::PropertyList::write(fnd::Value(cards), fnd::PropertyListFormat::Binary))
            << links << " links";

        ContactsMap reread(mapFile());
        EXPECT_EQ(reread.setup(), ContactsMap::LoadResult::Loaded);
        EXPECT_TRUE(reread.contentEquals(map));
        auto rereadIdentities = reread.identities();
        std::sort(rereadIdentities.begin(), rereadIdentities.end());
        EXPECT_EQ(rereadIdentities, identities);
    }
}

// A write on a thread of its own leaves the bytes the write in place leaves,
// of the content as it stood when the write began (a change made meanwhile
// waits for the write), and fails as that one does, logged the same way.
TEST_F(ContactsMapTest, AWriteInTheBackgroundLeavesWhatTheWriteInPlaceLeaves) {
    const fs::path notAFolder = dir_.path() / "not-a-folder";
    testsupport::writeFile(notAFolder, "a file");
    const auto bytes = [](const fs::path& file) { return testsupport::readFile(file); };
    struct Case {
        const char* what;
        bool background;
        bool writable;
    };
    std::string mapBytes, identitiesBytes; // of the write in place
    for (const Case& c :
         {Case{"in place", false, true}, Case{"in the background", true, true},
          Case{"in place, unwritable", false, false}, Case{"in the background, unwritable", true, false}}) {
        SCOPED_TRACE(c.what);
        const fs::path folder = c.writable ? dir_.path() / c.what : notAFolder;
        fs::create_directories(c.writable ? folder : dir_.path());
        ContactsMap map(folder / "map", folder / "identities");
        // Enough links that the change below comes while the write runs.
        char contactID[40];
        for (int i = 0; i < 20000; ++i) {
            std::snprintf(contactID, sizeof contactID, "%08X-0000-4000-8000-%012d",
                          static_cast<unsigned>(i) * 2654435761u, i);
            map.setRecordID(i + 1, contactID, "card " + std::to_string(i));
        }
        fnd::ScopedLogCapture log;
        const bool inPlace = c.background ? map.beginWrite() : map.write();
        map.setRecordID(123456, kContactA, "a later card");
        map.removeItemsForContactID(map.contactIDForRecordID(1).value());
        EXPECT_EQ(c.background ? map.finishWrite() : inPlace, c.writable);
        EXPECT_TRUE(map.finishWrite()) << "the outcome is told once";
        EXPECT_EQ(log.contains("Contacts map could not be written"), !c.writable);
        EXPECT_TRUE(map.changed());
        if (!c.writable)
            continue;
        if (!c.background) {
            mapBytes = bytes(folder / "map");
            identitiesBytes = bytes(folder / "identities");
            ASSERT_FALSE(mapBytes.empty());
            continue;
        }
        EXPECT_TRUE(bytes(folder / "map") == mapBytes);
        EXPECT_TRUE(bytes(folder / "identities") == identitiesBytes);
    }
}

TEST_F(ContactsMapTest, UnreadableOrWrongFileStartsAnEmptyMapAndWritesItAgain) {
    for (const std::string& junk :
         {std::string("\x00\x01garbage", 9),
          std::string("<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>")}) {
        testsupport::writeFile(mapFile(), junk);
        fnd::ScopedLogCapture log;
        ContactsMap map(mapFile());
        EXPECT_EQ(map.setup(), ContactsMap::LoadResult::Recovered);
        EXPECT_TRUE(log.contains("unreadable"));
        EXPECT_EQ(map.entryCount(), 0u);
        auto onFile = fnd::PropertyList::readFile(mapFile());
        ASSERT_TRUE(onFile && onFile->isDictionary());
        // Edits work on the new map.
        map.setRecordID(7, kContactA);
        EXPECT_EQ(map.recordIDForContactID(kContactA), 7);
    }
}

TEST_F(ContactsMapTest, UnlinkingKeepsAReverseEntryThatPointsElsewhere) {
    ContactsMap map;
    map.setRecordID(12, kContactA);
    map.setRecordID(12, kContactB); // the person now belongs to B
    map.removeItemsForContactID(kContactA);
    EXPECT_EQ(map.recordIDForContactID(kContactA), contacts::kInvalidRecordID);
    EXPECT_EQ(map.contactIDForRecordID(12), kContactB);
    map.removeItemsForContactID(kContactB);
    EXPECT_EQ(map.entryCount(), 0u);
    EXPECT_FALSE(map.write()) << "a map without file writes nothing";
}

TEST_F(ContactsMapTest, ScrubDropsContactKeysOfContactsThatAreGone) {
    auto live = Contact::createContactWithSource(ContactSourceAddressBook, *context_).value();
    ASSERT_TRUE(context_->save());
    ContactsMap map;
    map.setRecordID(1, *live->contactID());
    map.setRecordID(5, kContactA);
    map.setRecordID(6, kContactA); // "5" still names A: a record key alone
    map.scrubDudEntries(*context_);
    EXPECT_EQ(map.recordIDForContact(*live), 1);
    EXPECT_EQ(map.contactIDForRecordID(1), *live->contactID());
    EXPECT_EQ(map.recordIDForContactID(kContactA), contacts::kInvalidRecordID);
    EXPECT_FALSE(map.contactIDForRecordID(6));
    EXPECT_EQ(map.contactIDForRecordID(5), kContactA) << "record keys are never dropped by the scrub";
    EXPECT_EQ(map.entryCount(), 3u);
}

TEST_F(ContactsMapTest, AHeldLockKeepsOtherWritersOut) {
    ContactsMap map;
    std::atomic<bool> written{false};
    std::thread writer;
    {
        auto guard = map.lock(); // as a sync holds it over its whole run
        writer = std::thread([&] {
            map.setRecordID(1, kContactA);
            written = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(written);
        map.setRecordID(2, kContactB); // the holder itself may go on
    }
    writer.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(map.entryCount(), 4u);
}

// The map keeps contactIDs and identities as short as a UUID in place and
// longer ones apart: every length around that limit reads back as it was
// written, through the lookups, a copy, the files and a change of identity.
TEST_F(ContactsMapTest, TextsOfEveryLengthAroundTheInPlaceLimitKeepTheirBytes) {
    struct Case {
        std::string contactID;
        std::string identity;
        std::string otherIdentity; // the identity it is given next
    };
    const auto text = [](std::size_t size, char fill) {
        std::string t(size, fill);
        t.front() = 'C'; // a contact key is no record number
        return t;
    };
    const std::vector<Case> cases = {
        {text(kContactKeyMinimumLength, 'a'), "", std::string(39, 'x')},
        {text(38, 'b'), std::string(38, 'i'), std::string(200, 'y')},
        {text(39, 'c'), std::string(39, 'j'), "short"},
        {text(40, 'd'), "\xc5\xbeivot-\xc4\x8d\xc3\xadslo", std::string(38, 'z')},
        {text(200, 'e'), std::string(200, 'k'), ""},
    };
    ContactsMap map(mapFile());
    map.setup();
    contacts::RecordID record = 1;
    for (const Case& c : cases)
        map.setRecordID(record++, c.contactID, c.identity);
    const auto expectHeld = [&](const ContactsMap& m, bool other, const char* where) {
        contacts::RecordID r = 1;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(where) + ": contactID of " + std::to_string(c.contactID.size()) +
                         " bytes");
            EXPECT_EQ(m.recordIDForContactID(c.contactID), r);
            EXPECT_EQ(m.contactIDForRecordID(r), c.contactID);
            EXPECT_EQ(m.identityForContactID(c.contactID), other ? c.otherIdentity : c.identity);
            ++r;
        }
        auto identities = m.identities();
        std::sort(identities.begin(), identities.end());
        std::vector<std::pair<std::string, std::string>> expected;
        for (const Case& c : cases)
            expected.emplace_back(c.contactID, other ? c.otherIdentity : c.identity);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(identities, expected) << where;
    };
    expectHeld(map, false, "as set");
    auto copy = map.copy();
    expectHeld(*copy, false, "copied");

    map.beginChangeTracking();
    record = 1;
    for (const Case& c : cases)
        map.setRecordID(record++, c.contactID, c.otherIdentity);
    EXPECT_TRUE(map.changedSinceTrackingBegan());
    map.endChangeTracking();
    expectHeld(map, true, "given other identities");
    expectHeld(*copy, false, "the copy as it was");
    EXPECT_FALSE(copy->contentEquals(map));

    ASSERT_TRUE(map.write());
    ContactsMap reread(mapFile());
    ASSERT_EQ(reread.setup(), ContactsMap::LoadResult::Loaded);
    expectHeld(reread, true, "read from the files");
    EXPECT_TRUE(reread.contentEquals(map));
    for (const Case& c : cases)
        reread.removeItemsForContactID(c.contactID);
    EXPECT_EQ(reread.entryCount(), 0u);
    EXPECT_TRUE(reread.identities().empty());
}

TEST_F(ContactsMapTest, CopyIsIndependentAndHasNoFile) {
    ContactsMap map(mapFile());
    map.setup();
    map.setRecordID(1, kContactA);
    auto copy = map.copy();
    EXPECT_TRUE(copy->contentEquals(map));
    EXPECT_FALSE(copy->file());
    copy->setRecordID(2, kContactB);
    EXPECT_FALSE(copy->contentEquals(map));
    EXPECT_EQ(map.entryCount(), 2u);
}

// A sync unlinks and links contacts again; the map is written only when its
// content differs from what it was when the sync began.
TEST_F(ContactsMapTest, ChangeTrackingSeesContentNotTheEditsOnTheWay) {
    struct Case {
        const char* what;
        std::function<void(ContactsMap&)> edit;
        bool changed;
    };
    const std::vector<Case> cases = {
        {"nothing", [](ContactsMap&) {}, false},
        {"unlinked and linked again as it was",
         [](ContactsMap& m) {
             m.removeItemsForContactID(kContactA);
             m.setRecordID(1, kContactA, std::string("uid-a"));
         },
         false},
        {"linked again to the same record",
         [](ContactsMap& m) { m.setRecordID(1, kContactA, std::string("uid-a")); }, false},
        {"moved to another record", [](ContactsMap& m) { m.setRecordID(3, kContactA, std::string("uid-a")); },
         true},
        {"another card's identity", [](ContactsMap& m) { m.setRecordID(1, kContactA, std::string("uid-x")); },
         true},
        {"linked again without identity (it keeps its own)",
         [](ContactsMap& m) { m.setRecordID(1, kContactA); }, false},
        {"moved without identity", [](ContactsMap& m) { m.setRecordID(4, kContactA); }, true},
        {"unlinked", [](ContactsMap& m) { m.removeItemsForContactID(kContactB); }, true},
        {"a new link", [](ContactsMap& m) { m.setRecordID(7, "C0000000-0000-4000-8000-00000000000C"); },
         true},
        {"unlinked, another linked, put back",
         [](ContactsMap& m) {
             m.removeItemsForContactID(kContactB);
             m.setRecordID(2, kContactA, std::string("uid-a")); // record 2 names A for a while
             m.setRecordID(1, kContactA, std::string("uid-a"));
             m.setRecordID(2, kContactB, std::string("uid-b"));
         },
         false},
        {"moved around, then unlinked",
         [](ContactsMap& m) {
             m.setRecordID(2, kContactA, std::string("uid-a"));
             m.setRecordID(1, kContactA, std::string("uid-a"));
             m.setRecordID(2, kContactB, std::string("uid-b"));
             m.removeItemsForContactID(kContactB); // "2" goes with B: before, it named B
         },
         true},
        {"emptied", [](ContactsMap& m) { m.clear(); }, true},
    };
    for (const auto& c : cases) {
        ContactsMap map;
        map.setRecordID(1, kContactA, std::string("uid-a"));
        map.setRecordID(2, kContactB, std::string("uid-b"));
        const auto before = map.copy();
        map.beginChangeTracking();
        c.edit(map);
        EXPECT_EQ(map.changedSinceTrackingBegan(), c.changed) << c.what;
        EXPECT_EQ(map.changedSinceTrackingBegan(), !map.contentEquals(*before)) << c.what;
        map.endChangeTracking();
    }
    // From an empty map (a first sync): changed when anything stays.
    const std::vector<Case> fromEmpty = {
        {"nothing", [](ContactsMap&) {}, false},
        {"linked, then unlinked",
         [](ContactsMap& m) {
             m.setRecordID(1, kContactA, std::string("uid-a"));
             m.removeItemsForContactID(kContactA);
         },
         false},
        {"a new link", [](ContactsMap& m) { m.setRecordID(1, kContactA); }, true},
    };
    for (const auto& c : fromEmpty) {
        ContactsMap map;
        map.beginChangeTracking();
        c.edit(map);
        EXPECT_EQ(map.changedSinceTrackingBegan(), c.changed) << "from empty: " << c.what;
        map.endChangeTracking();
    }
}

// ---------------------------------------------------------------- journal

class ContactsMapJournalTest : public ContactsMapTest {
protected:
    fs::path identitiesFile() const { return dir_.path() / "LocalAddressBook.identities"; }
    fs::path journalFile() const { return dir_.path() / "LocalAddressBook.journal"; }
    static std::string contactKey(int i) {
        char key[40];
        std::snprintf(key, sizeof key, "%08X-0000-4000-8000-%012d", static_cast<unsigned>(i) * 2654435761u,
                      i);
        return key;
    }
    // Links contacts `from` to `to` - 1 to records 1000 + i, with identities.
    static void link(ContactsMap& map, int from, int to) {
        for (int i = from; i < to; ++i)
            map.setRecordID(1000 + i, contactKey(i), "card " + std::to_string(i));
    }
    static std::vector<std::pair<std::string, std::string>> sortedIdentities(const ContactsMap& map) {
        auto identities = map.identities();
        std::sort(identities.begin(), identities.end());
        return identities;
    }
    // The map a new run reads from the files and the journal equals `expected`.
    void expectOnDisk(const ContactsMap& expected, const std::string& where) {
        ContactsMap reread(mapFile(), identitiesFile());
        ASSERT_EQ(reread.setup(), ContactsMap::LoadResult::Loaded) << where;
        EXPECT_TRUE(reread.contentEquals(expected)) << where;
        EXPECT_EQ(sortedIdentities(reread), sortedIdentities(expected)) << where;
        EXPECT_FALSE(reread.changed()) << where;
    }
};

// Each write of the changes appends them to the journal and leaves both files
// as they were; the files and the journal read back as the map written whole
// would, through links made, moved, unlinked and relinked, identities changed
// and dropped, a whole write between (which folds the journal in and removes
// it), and more changes than a journal record takes (written whole).
TEST_F(ContactsMapJournalTest, TheFilesAndTheJournalReadAsTheMapWrittenWhole) {
    ContactsMap map(mapFile(), identitiesFile());
    ASSERT_EQ(map.setup(), ContactsMap::LoadResult::Created);
    link(map, 0, 3);
    ASSERT_TRUE(map.write());
    using Kind = ContactsMap::WriteKind;
    struct Step {
        const char* what;
        std::function<void(ContactsMap&)> edit;
        Kind kind;
        bool whole = false; // the files written anew
        bool background = false;
    };
    const std::vector<Step> steps = {
        {"new links", [](ContactsMap& m) { link(m, 3, 60); }, Kind::Changes},
        {"a link moved to another record", [](ContactsMap& m) { m.setRecordID(77, contactKey(4), "card 4"); },
         Kind::Changes},
        {"another card's identity, and one dropped",
         [](ContactsMap& m) {
             m.setRecordID(1005, contactKey(5), "another card");
             m.setRecordID(88, contactKey(6)); // moved without identity
         },
         Kind::Changes},
        {"unlinked, a reverse entry kept that names another",
         [](ContactsMap& m) {
             m.setRecordID(1007, contactKey(8));
             m.removeItemsForContactID(contactKey(7));
             m.removeItemsForContactID(contactKey(1));
         },
         Kind::Changes},
        {"unlinked and linked again, in the background",
         [](ContactsMap& m) {
             m.removeItemsForContactID(contactKey(9));
             m.setRecordID(1009, contactKey(9), "card 9 again");
         },
         Kind::Changes, false, true},
        {"nothing", [](ContactsMap&) {}, Kind::Changes},
        {"written whole", [](ContactsMap& m) { link(m, 60, 70); }, Kind::Whole, true},
        {"changes after the whole write", [](ContactsMap& m) { link(m, 70, 80); }, Kind::Changes},
        {"more than a journal record takes", [](ContactsMap& m) { link(m, 100, 17000); }, Kind::Changes,
         true},
        {"changes after that", [](ContactsMap& m) { m.removeItemsForContactID(contactKey(100)); },
         Kind::Changes},
    };
    std::string wholeBytes = testsupport::readFile(mapFile());
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.edit(map);
        ASSERT_TRUE(step.background ? map.beginWrite(step.kind) && map.finishWrite() : map.write(step.kind));
        EXPECT_FALSE(map.changed());
        const std::string bytes = testsupport::readFile(mapFile());
        if (step.whole) {
            EXPECT_FALSE(fs::exists(journalFile())) << "folded in";
            EXPECT_TRUE(bytes != wholeBytes);
            wholeBytes = bytes;
        } else {
            EXPECT_TRUE(bytes == wholeBytes) << "only the journal is written";
        }
        expectOnDisk(map, step.what);
    }
    EXPECT_TRUE(fs::exists(journalFile()));
}

// A record cut short (the run stopped while appending) or damaged is dropped
// with whatever follows it; the records before it stand. A journal whose
// header is not whole stands for nothing. The next append goes on right after
// the last whole record.
TEST_F(ContactsMapJournalTest, ARecordCutShortOrDamagedIsDropped) {
    ContactsMap map(mapFile(), identitiesFile());
    map.setup();
    link(map, 0, 3);
    ASSERT_TRUE(map.write());
    const auto base = map.copy();
    link(map, 3, 10);
    ASSERT_TRUE(map.write(ContactsMap::WriteKind::Changes));
    const auto first = map.copy();
    const std::uintmax_t firstEnd = fs::file_size(journalFile());
    link(map, 10, 20);
    map.removeItemsForContactID(contactKey(0));
    ASSERT_TRUE(map.write(ContactsMap::WriteKind::Changes));
    const std::string journal = testsupport::readFile(journalFile());
    const std::size_t end = journal.size();

    struct Case {
        const char* what;
        std::function<std::string(std::string)> damage;
        const ContactsMap* expected;
    };
    const auto cut = [](std::size_t size) { return [size](std::string j) { return j.substr(0, size); }; };
    const auto flip = [](std::size_t at) {
        return [at](std::string j) {
            j[at] = static_cast<char>(j[at] ^ 0x20);
            return j;
        };
    };
    const std::vector<Case> cases = {
        {"whole", [](std::string j) { return j; }, &map},
        {"cut in the last record's length", cut(firstEnd + 2), first.get()},
        {"cut in its checksum", cut(firstEnd + 9), first.get()},
        {"cut after its head", cut(firstEnd + 12), first.get()},
        {"cut in its entries", cut(end - 30), first.get()},
        {"one byte short", cut(end - 1), first.get()},
        {"a byte of its entries changed", flip(end - 20), first.get()},
        {"its length beyond the file", flip(firstEnd + 3), first.get()},
        {"a byte of the first record changed", flip(firstEnd - 5), base.get()},
        {"cut in the header", cut(20), base.get()},
        {"a byte of the header changed", flip(10), base.get()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::writeFile(journalFile(), c.damage(journal));
        expectOnDisk(*c.expected, "as read");
        // A run that read it goes on: its next record follows the last
        // whole one, and the damaged bytes never stand before it.
        ContactsMap next(mapFile(), identitiesFile());
        ASSERT_EQ(next.setup(), ContactsMap::LoadResult::Loaded);
        next.setRecordID(5000, contactKey(5000), "after");
        ASSERT_TRUE(next.write(ContactsMap::WriteKind::Changes));
        fnd::ScopedLogCapture log;
        expectOnDisk(next, "appended to");
        EXPECT_FALSE(log.contains("no whole record"));
        EXPECT_TRUE(next.contactIDForRecordID(5000));
    }
}

// A journal left beside files written whole after it (the run stopped before
// removing it) is not applied, even when those files hold the very content
// the journal began from (its links unlinked again).
TEST_F(ContactsMapJournalTest, AJournalOfFilesWrittenSinceIsNotApplied) {
    struct Case {
        const char* what;
        std::function<void(ContactsMap&)> afterJournal; // then written whole
    };
    const std::vector<Case> cases = {
        {"the map as the journal began from",
         [](ContactsMap& m) { m.removeItemsForContactID(contactKey(5)); }},
        {"a link after the journal's", [](ContactsMap& m) { link(m, 6, 7); }},
        {"the journal's link given another identity",
         [](ContactsMap& m) { m.setRecordID(1005, contactKey(5), "other card"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(journalFile());
        ContactsMap map(mapFile(), identitiesFile());
        map.setup();
        map.clear();
        link(map, 0, 3);
        ASSERT_TRUE(map.write());
        link(map, 5, 6);
        ASSERT_TRUE(map.write(ContactsMap::WriteKind::Changes));
        const std::string journal = testsupport::readFile(journalFile());
        c.afterJournal(map);
        ASSERT_TRUE(map.write());
        EXPECT_FALSE(fs::exists(journalFile()));
        testsupport::writeFile(journalFile(), journal); // left behind
        expectOnDisk(map, c.what);
    }
}

// ---------------------------------------------------------------- source selection

class SourceSelectionTest : public modeltest::ContactsStoreFixture {
protected:
    // A source with `count` people; `mails` gives each person's mail lines.
    contacts::RecordID addSource(const std::optional<std::string>& name, int type, int count,
                                 const std::vector<std::string>& mails = {}) {
        contacts::RecordID id = ContactsStoreFixture::addSource(name, type);
        EXPECT_NE(id, contacts::kInvalidRecordID);
        fs::path folder = db_->snapshot()->source(id)->path;
        std::string text;
        for (int i = 0; i < count; ++i) {
            text += "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Person" + std::to_string(i) +
                    ";P;;;\r\nUID:" + std::to_string(id) + "-" + std::to_string(i) + "\r\n";
            if (i < static_cast<int>(mails.size()))
                text += mails[i];
            text += "END:VCARD\r\n";
        }
        testsupport::writeFile(folder / "people.vcf", text);
        db_->reloadIfChanged();
        return id;
    }
    std::shared_ptr<contacts::AddressBook> book() { return contacts::AddressBook::create(db_).value(); }
};

TEST_F(SourceSelectionTest, KinlinkSourceIsANamelessCardDAVSourceOfFewPeopleOrWithKinlinkMail) {
    const std::string kinlinkMail = "EMAIL:someone@KINLINK.com\r\n";
    const std::string otherMail = "EMAIL:someone@example.org\r\n";
    struct Case {
        std::optional<std::string> name;
        int type;
        int people;
        std::vector<std::string> mails;
        bool kinlink;
    } cases[] = {
        {std::nullopt, contacts::kSourceTypeCardDAV, 5, {}, true},
        {std::nullopt, contacts::kSourceTypeCardDAV, 6, {}, false},
        {std::nullopt, contacts::kSourceTypeCardDAV, 6, {otherMail, otherMail, kinlinkMail}, true},
        {std::nullopt, contacts::kSourceTypeCardDAV, 6, {otherMail + kinlinkMail}, false},
        {std::string("Card"), contacts::kSourceTypeCardDAV, 2, {}, false},
        {std::nullopt, contacts::kSourceTypeLocal, 2, {}, false},
        {std::nullopt, contacts::kSourceTypeCardDAV | contacts::kSourceTypeSearchableMask, 2, {}, false},
    };
    for (const Case& c : cases) {
        contacts::RecordID id = addSource(c.name, c.type, c.people, c.mails);
        auto b = book();
        SourceSelection selection(fnd::Value(fnd::Array{addressBookGroupEntry(c.type, id, c.name)}));
        EXPECT_EQ(selection.isKinlinkSource(*b, *b->sourceWithRecordID(id)), c.kinlink)
            << c.people << " people, type " << c.type;
        auto people = b->peopleInSource(id);
        ASSERT_FALSE(people.empty());
        bool searchable = c.type & contacts::kSourceTypeSearchableMask;
        EXPECT_EQ(selection.isRecordInASelectedSource(*b, *people.front()), !c.kinlink && !searchable);
        EXPECT_EQ(selection.newScrubbedContactArray(*b, people).size(),
                  c.kinlink || searchable ? 0u : people.size());
    }
}

TEST_F(SourceSelectionTest, SelectionMatchesTypeRecordIDAndName) {
    contacts::RecordID local = addSource(std::nullopt, contacts::kSourceTypeLocal, 1);
    contacts::RecordID work = addSource(std::string("Work"), contacts::kSourceTypeExchange, 1);
    auto b = book();
    auto localPerson = b->peopleInSource(local).front();
    auto workPerson = b->peopleInSource(work).front();
    struct Case {
        fnd::Value groups;
        bool local, work;
    } cases[] = {
        {fnd::Value(false), false, false},
        {fnd::Value(fnd::Array{}), false, false},
        {fnd::Value(fnd::Array{addressBookGroupEntry(contacts::kSourceTypeLocal, local, std::nullopt)}), true,
         false},
        {fnd::Value(
             fnd::Array{addressBookGroupEntry(contacts::kSourceTypeLocal, local, std::string("Local"))}),
         false, false},
        {fnd::Value(
             fnd::Array{addressBookGroupEntry(contacts::kSourceTypeExchange, work, std::string("Work"))}),
         false, true},
        {fnd::Value(
             fnd::Array{addressBookGroupEntry(contacts::kSourceTypeExchange, work, std::string("Other"))}),
         false, false},
        {fnd::Value(fnd::Array{addressBookGroupEntry(contacts::kSourceTypeLocal, work, std::string("Work"))}),
         false, false},
    };
    for (const Case& c : cases) {
        SourceSelection selection(c.groups);
        EXPECT_EQ(selection.isRecordInASelectedSource(*b, *localPerson), c.local) << c.groups.description();
        EXPECT_EQ(selection.isRecordInASelectedSource(*b, *workPerson), c.work) << c.groups.description();
        EXPECT_EQ(selection.kinlinkRecordCountInArray(*b, {localPerson, workPerson}), 2u - c.local - c.work);
    }
}

// An entry keeps its source by where the source lives: the name and type a
// source shows change when it is renamed (a "displayname" file written, or
// the book renamed on its server). An entry stored before places were kept
// is matched by name once and takes the place; an entry whose source is not
// there any more is missing.
TEST(AddressBookGroupPlacesTest, AnEntryChoosesTheSourceWhereItLivesWhateverItsName) {
    auto source = [](contacts::RecordID id, std::optional<std::string> name, int type, std::string place) {
        contacts::Source s;
        s.recordID = id;
        s.name = std::move(name);
        s.type = type;
        s.place = std::move(place);
        return s;
    };
    const contacts::Source friends = source(3, "friends", contacts::kSourceTypeLocal, "/ab/friends");
    const fnd::Value entry = addressBookGroupEntry(friends);
    struct Case {
        const char* what;
        contacts::Source now;
        bool chosen;
    } cases[] = {
        {"as it was", friends, true},
        {"given a name", source(3, "Friends", contacts::kSourceTypeCardDAV, "/ab/friends"), true},
        {"its record id given anew", source(9, "friends", contacts::kSourceTypeLocal, "/ab/friends"), true},
        {"another folder of that name", source(3, "friends", contacts::kSourceTypeLocal, "/ab/pals"), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(addressBookGroupEntryChooses(entry, c.now), c.chosen) << c.what;
        EXPECT_EQ(missingAddressBooks(fnd::Value(fnd::Array{entry}), {c.now}).empty(), c.chosen) << c.what;
    }
    EXPECT_EQ(missingAddressBooks(fnd::Value(fnd::Array{entry, entry}), {}),
              (std::vector<MissingAddressBook>{{"friends", "/ab/friends"}}));

    // Stored by name: matched once, then kept by place; a group's entry keeps its group.
    fnd::Value byName = addressBookGroupEntry(contacts::kSourceTypeLocal, 3, std::string("friends"));
    fnd::Value groupByName = byName;
    groupByName.mutableDictionary().set(kAddressBookGroupGroupName, "Family");
    const auto placed = placedAddressBookGroups(fnd::Value(fnd::Array{byName, groupByName}), {friends});
    ASSERT_TRUE(placed);
    EXPECT_EQ((*placed)[0], entry);
    EXPECT_EQ((*placed)[1][kAddressBookGroupGroupName].asString(), "Family");
    EXPECT_EQ((*placed)[1][kAddressBookGroupSourcePlace].asString(), "/ab/friends");
    const contacts::Source renamed = cases[1].now;
    EXPECT_TRUE(addressBookGroupEntryChooses((*placed)[0], renamed));
    EXPECT_FALSE(addressBookGroupEntryChooses(byName, renamed));
    // The name shown follows the source; nothing changes once it is current.
    const auto followed = placedAddressBookGroups(*placed, {renamed});
    ASSERT_TRUE(followed);
    EXPECT_EQ((*followed)[0][kAddressBookGroupSourceName].asString(), "Friends");
    EXPECT_FALSE(placedAddressBookGroups(*followed, {renamed}));
    EXPECT_FALSE(placedAddressBookGroups(fnd::Value(false), {renamed}));
}

// A chosen address book that is not found is taken as moved to a source no
// entry chooses only when that source alone has its type, its name and its
// cards; the setting then chooses it there, its group kept.
TEST(AddressBookGroupPlacesTest, AMissingAddressBookIsFollowedToTheOneSourceWithItsNameAndCards) {
    auto source = [](contacts::RecordID id, std::string name, int type, std::string place) {
        contacts::Source s;
        s.recordID = id;
        s.name = std::move(name);
        s.type = type;
        s.path = place;
        s.place = std::move(place);
        return s;
    };
    const int dav = contacts::kSourceTypeCardDAV;
    const contacts::Source family = source(3, "Family", dav, "/ab/A"), work = source(4, "Work", dav, "/ab/W");
    fnd::Value familyGroup = addressBookGroupEntry(family);
    familyGroup.mutableDictionary().set(kAddressBookGroupGroupName, "Cousins");
    const fnd::Value groups(
        fnd::Array{addressBookGroupEntry(family), familyGroup, addressBookGroupEntry(work)});
    // The places whose sources hold the cards the book at /ab/A held.
    const std::vector<std::string> familyCards = {"/ab/B", "/ab/C", "/ab/W2", "/ab/L"};
    auto sameCards = [&familyCards](const std::string& place, const contacts::Source& s) {
        return place == "/ab/A" &&
               std::find(familyCards.begin(), familyCards.end(), s.place) != familyCards.end();
    };
    const contacts::Source copy = source(7, "Family", dav, "/ab/B");
    struct Case {
        const char* what;
        std::vector<contacts::Source> found;
        bool followed;
    } cases[] = {
        {"a copy", {work, copy}, true},
        {"a copy with other cards", {work, source(7, "Family", dav, "/ab/D")}, false},
        {"a copy named otherwise", {work, source(7, "Relatives", dav, "/ab/B")}, false},
        {"a copy of another type", {work, source(7, "Family", contacts::kSourceTypeLocal, "/ab/L")}, false},
        {"two copies", {work, copy, source(8, "Family", dav, "/ab/C")}, false},
        {"a copy that another entry chooses", {source(4, "Family", dav, "/ab/W")}, false},
        {"still there", {family, work, copy}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<MovedAddressBook> moved = movedAddressBooks(groups, c.found, sameCards);
        if (!c.followed) {
            EXPECT_TRUE(moved.empty());
            continue;
        }
        ASSERT_EQ(moved, (std::vector<MovedAddressBook>{{"Family", "/ab/A", "/ab/B"}}));
        const fnd::Value followed = followedAddressBookGroups(groups, moved, c.found);
        EXPECT_EQ(followed[0], addressBookGroupEntry(copy));
        EXPECT_EQ(followed[1][kAddressBookGroupSourcePlace].asString(), "/ab/B");
        EXPECT_EQ(followed[1][kAddressBookGroupGroupName].asString(), "Cousins");
        EXPECT_EQ(followed[2], groups[2]);
        EXPECT_TRUE(missingAddressBooks(followed, c.found).empty());
    }
    // Two books gone that the one copy could be either of: neither is taken for it.
    const contacts::Source cousins = source(5, "Family", dav, "/ab/A2");
    const fnd::Value two(fnd::Array{addressBookGroupEntry(family), addressBookGroupEntry(cousins)});
    EXPECT_TRUE(movedAddressBooks(two, {copy}, [](const std::string&, const contacts::Source&) {
                    return true;
                }).empty());
}

// A chosen address book that is gone is named as it was shown while it was
// there: this computer's own book, which has no name, as "My Computer" (not by
// its folder), a book of a service by the service, any other by its name or,
// without one, its folder's.
TEST(AddressBookGroupPlacesTest, AMissingAddressBookIsNamedAsItWasShown) {
    struct Case {
        const char* what;
        int type;
        std::optional<std::string> name;
        const char* place;
        const char* shown;
    } cases[] = {
        {"named", contacts::kSourceTypeLocal, "friends", "/ab/friends", "friends"},
        {"the device's own", contacts::kSourceTypeLocal, std::nullopt, "/ab/Local", "My Computer"},
        {"iCloud", contacts::kSourceTypeCardDAV, "Card", "/ab/card", "iCloud"},
        {"a nameless server book", contacts::kSourceTypeCardDAV, std::nullopt, "/ab/cloud", "cloud"},
    };
    for (const Case& c : cases) {
        contacts::Source source;
        source.recordID = 3;
        source.type = c.type;
        source.name = c.name;
        source.path = c.place;
        source.place = c.place;
        EXPECT_EQ(addressBookDisplayName(source), c.shown) << c.what;
        EXPECT_EQ(missingAddressBooks(fnd::Value(fnd::Array{addressBookGroupEntry(source)}), {}),
                  (std::vector<MissingAddressBook>{{c.shown, c.place}}))
            << c.what;
    }
}

TEST_F(SourceSelectionTest, PersonWithRecordIDFallsBackToALinkedPersonInASelectedSource) {
    contacts::RecordID local = ContactsStoreFixture::addSource(std::nullopt, contacts::kSourceTypeLocal);
    contacts::RecordID work =
        ContactsStoreFixture::addSource(std::string("Work"), contacts::kSourceTypeExchange);
    std::string shared = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Novak;Anna;;;\r\nUID:same-uid\r\nEND:VCARD\r\n";
    testsupport::writeFile(db_->snapshot()->source(local)->path / "a.vcf", shared);
    testsupport::writeFile(db_->snapshot()->source(work)->path / "a.vcf", shared);
    db_->reloadIfChanged();
    auto b = book();
    auto inLocal = b->peopleInSource(local).front();
    auto inWork = b->peopleInSource(work).front();

    SourceSelection onlyWork(fnd::Value(
        fnd::Array{addressBookGroupEntry(contacts::kSourceTypeExchange, work, std::string("Work"))}));
    EXPECT_EQ(onlyWork.personWithRecordID(*b, inLocal->recordID()), inWork);
    EXPECT_EQ(onlyWork.personWithRecordID(*b, inWork->recordID()), inWork);
    SourceSelection none(fnd::Value(false));
    EXPECT_FALSE(none.personWithRecordID(*b, inLocal->recordID()));
    EXPECT_FALSE(onlyWork.personWithRecordID(*b, 99999));
}

} // namespace
