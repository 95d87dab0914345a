#include "platform/contacts/AddressBook.h"
#include "platform/contacts/CardCache.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/ResultAssertions.h"
#include "tests/support/TestSupport.h"
#include "tests/support/contacts/ContactsDatabaseTestApi.h"
#include "tests/support/foundation/RunLoopTestApi.h"
#include "tests/support/foundation/ScopedLogCapture.h"

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unordered_set>

using namespace contacts;
namespace fs = std::filesystem;

namespace {

std::string card(const std::string& uid, const std::string& first, const std::string& birthday) {
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Test;" + first + ";;;\r\nUID:" + uid + "\r\nBDAY:" + birthday +
           "\r\nEND:VCARD\r\n";
}

void describeSource(std::ostringstream& out, const Source& s) {
    out << "source " << s.recordID << ' ' << s.name.value_or("-") << ' ' << s.type << ' ' << s.path.string()
        << ' ' << s.readOnly << '\n';
}

void describeGroup(std::ostringstream& out, const Group& g) {
    out << "group " << g.recordID << ' ' << g.sourceID << ' ' << g.name << ' ' << g.uid << ':';
    for (RecordID member : g.members)
        out << ' ' << member;
    out << '\n';
}

// A person's ids, identity, card and values.
void describePerson(std::ostringstream& out, const Person& p) {
    const CardLocation& at = p.location();
    out << "person " << p.recordID() << ' ' << p.sourceID() << ' ' << p.identity() << ' ' << p.uid() << ' '
        << at.file() << '#' << at.index << ' ' << at.begin << '-' << at.end << ' ' << at.digest << ' '
        << p.hasImageData() << ' ' << p.firstName().value_or("-") << ' ' << p.values().bytes().size() << ' '
        << std::hash<std::string_view>{}(p.values().bytes());
}

// Everything a snapshot shows but its generation, as text to compare.
std::string describe(const ContactsSnapshot& snapshot) {
    std::ostringstream out;
    for (const auto& s : snapshot.sources())
        describeSource(out, s);
    for (const auto& g : snapshot.groups())
        describeGroup(out, g);
    for (const auto& p : snapshot.people()) {
        describePerson(out, *p);
        out << " linked:";
        for (const auto& linked : snapshot.linkedPeople(*p))
            out << ' ' << linked->recordID();
        out << " same identity:";
        for (const auto& same : snapshot.peopleWithIdentity(p->identity()))
            out << ' ' << same->recordID();
        out << '\n';
    }
    for (const char* name : {"a", "anna", "novák", "smith", "test", "zo", "ola"}) {
        out << "name " << name << ':';
        for (const auto& p : snapshot.peopleWithName(name))
            out << ' ' << p->recordID();
        out << '\n';
    }
    return out.str();
}

// What a handle that has not read yet answers, asked as the sync of the
// people changed since the last run asks, as text to compare: the sources,
// groups and count; every record id up to two past the highest, with its
// person's source; and of the people of each source among `among`, in
// order, each person, its linked people and the person by its record id.
std::string describeByRecordID(AddressBook& book, RecordID highest, const std::vector<RecordID>& among) {
    std::ostringstream out;
    const std::unordered_set<RecordID> wanted(among.begin(), among.end());
    out << "people " << book.peopleCount() << '\n';
    for (const auto& g : book.groups())
        describeGroup(out, g);
    for (RecordID id = 0; id <= highest + 2; ++id)
        if (const std::optional<RecordID> source = book.sourceIDOfPerson(id))
            out << "id " << id << " in " << *source << '\n';
    for (const auto& s : book.sources()) {
        describeSource(out, s);
        for (const auto& p : book.peopleInSource(s.recordID, wanted)) {
            describePerson(out, *p);
            out << " linked:";
            for (const auto& linked : book.linkedPeople(*p)) {
                out << ' ';
                describePerson(out, *linked);
            }
            out << " by id: ";
            if (const PersonPtr same = book.personWithRecordID(p->recordID()))
                describePerson(out, *same);
            out << '\n';
        }
    }
    return out.str();
}

// The same bytes written to the file anew: another file at its path.
void writeAgain(const fs::path& file) {
    const std::string bytes = testsupport::readFile(file);
    fs::remove(file);
    testsupport::writeFile(file, bytes);
}

// The sample Contacts (two sources, a person linked across them, a group),
// a folder of cards two of which share a UID, and a one-file address book,
// opened in a folder of their own (one for each case of a table).
class LettingPeopleGoTest : public testing::Test {
public: // the tables' steps reach in
    void SetUp() override {
        fnd::setEnvironment(testsupport::fixedEnvironment());
        fnd::RunLoopTestApi::reset(fnd::RunLoop::main());
        fnd::RunLoop::main().bindToCurrentThread();
        open("main");
    }
    void TearDown() override {
        db_.reset();
        fnd::RunLoopTestApi::reset(fnd::RunLoop::main());
    }

    void open(const std::string& name) {
        db_.reset();
        base_ = dir_.path() / name;
        fs::create_directories(base_);
        fs::copy(fs::path(CONTACTS_TEST_DATA) / "Contacts", base_ / "Contacts", fs::copy_options::recursive);
        fs::create_directories(twins());
        testsupport::writeFile(twins() / "a.vcf", card("SAME", "Ada", "1990-01-02"));
        testsupport::writeFile(twins() / "b.vcf", card("SAME", "Bea", "1991-03-04"));
        testsupport::writeFile(twins() / "c.vcf", card("ola", "Ola", "1992-05-06"));
        writeOneFileBook("Zuzana");
        reopen();
        db_->setAuthorizationStatus(AuthorizationStatus::Authorized);
    }
    // The same address books opened again, as by the next run, with the
    // state in `stateFolder` (default: the state).
    std::shared_ptr<ContactsDatabase> openAgain(const fs::path& stateFolder = {}) const {
        ContactsConfiguration configuration;
        configuration.addressBooks = {{base_ / "Contacts"}, {twins()}, {base_ / "one.vcf"}};
        configuration.stateFolder = stateFolder.empty() ? state() : stateFolder;
        auto opened = ContactsDatabase::open(std::move(configuration));
        EXPECT_TRUE(testsupport::succeeded(opened));
        return opened ? *opened : nullptr;
    }
    void reopen() {
        db_.reset();
        db_ = openAgain();
        ASSERT_TRUE(db_);
    }
    // Two cards, the first with the UID of a person of the sample.
    void writeOneFileBook(const std::string& second) {
        testsupport::writeFile(base_ / "one.vcf",
                               card("5B1E8F7C-0A1D-4C55-9E0B-1A2B3C4D5E02", "Zoran", "1970-01-01") +
                                   card("zz", second, "1980-02-03"));
    }
    // The marks on disk as the first version of the marks wrote them
    // (without the people's marks), for the same cache and record ids.
    void writeMarksOfFirstVersion() const {
        std::optional<CardMarks> marks = loadCardMarks(this->marks());
        ASSERT_TRUE(marks);
        const std::string cacheState = fileState(cache());
        ASSERT_TRUE(saveCardMarks(this->marks(), *marks, 1));
        ASSERT_EQ(fileState(cache()), cacheState);
    }
    std::uint32_t marksVersion() const {
        const std::string bytes = testsupport::readFile(marks());
        std::uint32_t version = 0;
        if (bytes.size() >= 12)
            std::memcpy(&version, bytes.data() + 8, sizeof version);
        return version;
    }
    fs::path twins() const { return base_ / "twins"; }
    fs::path state() const { return base_ / "State"; }
    fs::path cache() const { return state() / "Cards.cache"; }
    fs::path marks() const { return state() / "Cards.marks"; }
    PersonPtr named(const std::string& first) const {
        for (const auto& p : db_->snapshot()->people())
            if (p->firstName() == first)
                return p;
        return nullptr;
    }

    fnd::ScopedLogCapture quiet_; // a reading logs the shared UID
    testsupport::TempDir dir_;
    fs::path base_;
    std::shared_ptr<ContactsDatabase> db_;
};

// Let go and read back, the people are the same ones: ids, identities,
// values, card files, links, groups and name lookups; the same generation,
// and a reading after finds nothing changed but what changed since.
TEST_F(LettingPeopleGoTest, PeopleReadBackAreThePeopleLetGo) {
    const struct {
        const char* state;
        std::function<void(LettingPeopleGoTest&)> reach;
    } cases[] = {
        {"after the first reading", [](LettingPeopleGoTest&) {}},
        {"after a reading with changes",
         [](LettingPeopleGoTest& t) {
             testsupport::writeFile(t.twins() / "c.vcf", card("ola", "Olaf", "1992-05-07"));
             testsupport::writeFile(t.twins() / "d.vcf", card("SAME", "Dora", "1993-07-08"));
             fs::remove(t.twins() / "a.vcf");
             ASSERT_TRUE(t.db_->reloadIfChanged());
         }},
        {"after a save",
         [](LettingPeopleGoTest& t) {
             auto handle = AddressBook::create(t.db_).value();
             handle->mutablePerson(t.named("Bob")->recordID())->setLastName("Smithe");
             ASSERT_TRUE(handle->save());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        open(c.state);
        c.reach(*this);
        const std::string before = describe(*db_->snapshot());
        const std::uint64_t generation = db_->generation();
        // Let go through a handle that has read, as the sync does.
        auto handle = AddressBook::create(db_).value();
        ASSERT_FALSE(handle->people().empty());
        const PersonPtr held = handle->people().front();
        const std::string heldName = held->firstName().value_or("");
        std::weak_ptr<const ContactsSnapshot> letGo = db_->snapshot();
        ASSERT_TRUE(handle->releasePeople());
        EXPECT_TRUE(letGo.expired()) << "nothing else holds the people";
        EXPECT_EQ(held->firstName().value_or(""), heldName) << "a person handed out stays valid";
        EXPECT_EQ(db_->generation(), generation);

        EXPECT_EQ(describe(*db_->snapshot()), before);
        EXPECT_EQ(db_->snapshot()->generation(), generation);
        EXPECT_EQ(handle->people().size(), db_->snapshot()->people().size());
        EXPECT_FALSE(db_->reloadIfChanged()) << "the card files read back are those on disk";

        // Let go again, a reading compares with the cards read back.
        const RecordID zuzana = db_->snapshot()->peopleWithIdentity("zz").at(0)->recordID();
        ASSERT_TRUE(db_->releasePeople());
        writeOneFileBook("Zuzanka");
        ASSERT_TRUE(db_->reloadIfChanged());
        EXPECT_EQ(db_->peopleChangedSince(generation), std::vector<RecordID>{zuzana});
        EXPECT_EQ(db_->snapshot()->person(zuzana)->firstName(), "Zuzanka");
    }
}

// Writes a file anew with bytes of the same size, its modification time set
// back to what it was: only its status-change time tells the edit.
void rewriteKeepingTime(const fs::path& file, const std::string& bytes) {
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    ASSERT_EQ(static_cast<std::size_t>(before.st_size), bytes.size());
    testsupport::writeFile(file, bytes);
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// A start whose card files and sources are as the card marks beside the
// cache name them starts with its people let go, having made none; so does
// one that finds some card files changed in address books without groups,
// no card kept apart from another of its UID there, reading only those
// files. Any change since is found, and the people, record ids, sources,
// groups, names, digest and the people changed since the cache are what a
// reading of every card (and of the cache) gives.
TEST_F(LettingPeopleGoTest, AStartFromTheCardMarksFindsEveryChange) {
    const std::string kovacs =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Kovács;János;;;\r\nFN:Kovács János\r\nUID:kj\r\n"
        "END:VCARD\r\n";
    const struct {
        const char* state;
        std::function<void(LettingPeopleGoTest&)> change;
        bool letGo;                       // the start makes no people
        std::vector<std::string> changed; // first names of the people found changed
        // A handle asked of the people changed answers with the people let
        // go (none of the cards of their UIDs kept from the cache).
        bool fromView = false;
    } cases[] = {
        {"nothing changed", [](LettingPeopleGoTest&) {}, true, {}},
        {"a card touched, its bytes the same",
         [](LettingPeopleGoTest& t) {
             testsupport::writeFile(t.twins() / "c.vcf", card("ola", "Ola", "1992-05-06"));
         },
         true,
         {},
         true},
        {"a card edited, size and modification time kept",
         [](LettingPeopleGoTest& t) {
             rewriteKeepingTime(t.twins() / "c.vcf", card("ola", "Olo", "1992-05-06"));
         },
         true,
         {"Olo"},
         true},
        {"a card added",
         [](LettingPeopleGoTest& t) {
             testsupport::writeFile(t.twins() / "d.vcf", card("dora", "Dora", "1993-07-08"));
         },
         true,
         {"Dora"},
         true},
        {"a card removed", [](LettingPeopleGoTest& t) { fs::remove(t.twins() / "c.vcf"); }, true, {}, true},
        {"two cards of one folder, one edited and one added",
         [](LettingPeopleGoTest& t) {
             testsupport::writeFile(t.twins() / "c.vcf", card("ola", "Olina", "1992-05-06"));
             testsupport::writeFile(t.twins() / "0.vcf", card("nula", "Nula", "1990-10-10"));
         },
         true,
         {"Olina", "Nula"},
         true},
        {"a card moved to another address book",
         [](LettingPeopleGoTest& t) {
             fs::rename(t.twins() / "c.vcf", t.base_ / "Contacts" / "Local" / "c.vcf");
         },
         true,
         {"Ola"},
         true},
        {"a card of a one-file address book edited, its first card linked to a person elsewhere",
         [](LettingPeopleGoTest& t) { t.writeOneFileBook("Zuzka"); },
         true,
         {"Zuzka", "Zoran"}},
        {"a card linked to a person elsewhere removed",
         [](LettingPeopleGoTest& t) {
             testsupport::writeFile(t.base_ / "one.vcf", card("zz", "Zuzana", "1980-02-03"));
         },
         true,
         {"Zuzana"}},
        {"a UID moved from one card to a new one",
         [](LettingPeopleGoTest& t) {
             testsupport::writeFile(t.twins() / "c.vcf", card("ola2", "Ola", "1992-05-06"));
             testsupport::writeFile(t.twins() / "e.vcf", card("ola", "Eva", "1994-01-01"));
         },
         true,
         {"Ola", "Eva"},
         true},
        {"a card without UID added, and one's UID taken away",
         [](LettingPeopleGoTest& t) {
             testsupport::writeFile(t.twins() / "f.vcf", card("", "Filip", "1995-02-02"));
             testsupport::writeFile(t.twins() / "c.vcf", card("", "Ola", "1992-05-06"));
         },
         true,
         {"Filip", "Ola"},
         true},
        {"a card taking the UID of a card kept",
         [](LettingPeopleGoTest& t) {
             testsupport::writeFile(t.twins() / "c.vcf", card("kj", "Ola", "1992-05-06"));
         },
         false,
         {"Ola"}},
        {"a card removed from a folder whose cards share a UID",
         [](LettingPeopleGoTest& t) { fs::remove(t.twins() / "a.vcf"); },
         false,
         {}},
        {"a name written family name first changed",
         [](LettingPeopleGoTest& t) {
             testsupport::writeFile(t.twins() / "k.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Kovács;János;;;\r\n"
                                                         "FN:János Kovács\r\nUID:kj\r\nEND:VCARD\r\n");
             testsupport::writeFile(t.twins() / "n.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Novák;Petr;;;\r\n"
                                                         "FN:Novák Petr\r\nUID:np\r\nEND:VCARD\r\n");
         },
         true,
         {"János", "Petr"},
         true},
        {"a group renamed",
         [](LettingPeopleGoTest& t) {
             const fs::path family = t.base_ / "Contacts" / "iCloud" / "family.vcf";
             std::string bytes = testsupport::readFile(family);
             bytes.replace(bytes.find("FN:Family"), 9, "FN:Rodina");
             testsupport::writeFile(family, bytes);
         },
         false,
         {}},
        {"a card of an address book with a group edited",
         [](LettingPeopleGoTest& t) {
             const fs::path people = t.base_ / "Contacts" / "iCloud" / "people.vcf";
             testsupport::writeFile(people,
                                    testsupport::readFile(people) + card("new", "Nova", "1999-09-09"));
         },
         false,
         {"Nova"}},
        {"an address book's folder renamed",
         [](LettingPeopleGoTest& t) {
             fs::rename(t.base_ / "Contacts" / "Local", t.base_ / "Contacts" / "Moved");
         },
         false,
         {}},
        {"an address book given a name, its cards the same",
         [](LettingPeopleGoTest& t) {
             testsupport::writeFile(
                 t.base_ / "Contacts" / "Local" / "Source.plist",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                 "<key>Name</key><string>Home</string>\n<key>Type</key><integer>0</integer>\n"
                 "</dict>\n</plist>\n");
         },
         false,
         {}},
        {"a cache of before the marks", [](LettingPeopleGoTest& t) { fs::remove(t.marks()); }, false, {}},
        {"marks that disagree with the files and the cache",
         [](LettingPeopleGoTest& t) {
             std::optional<CardMarks> marks = loadCardMarks(t.marks());
             ASSERT_TRUE(marks);
             // Every file marked one byte longer than it is.
             CardFiles::Files files;
             for (const auto& file : marks->files) {
                 auto wrong = std::make_shared<CardFile>(*file);
                 wrong->size += 1;
                 files.push_back(std::move(wrong));
             }
             marks->files = CardFiles(std::move(files));
             ASSERT_TRUE(saveCardMarks(t.marks(), *marks));
         },
         false,
         {}},
        {"marks of the first version",
         [](LettingPeopleGoTest& t) { t.writeMarksOfFirstVersion(); },
         true,
         {}},
        {"marks of the first version, a card edited",
         [](LettingPeopleGoTest& t) {
             t.writeMarksOfFirstVersion();
             testsupport::writeFile(t.twins() / "c.vcf", card("ola", "Olga", "1992-05-06"));
         },
         false,
         {"Olga"}},
        {"marks of another cache", [](LettingPeopleGoTest& t) { writeAgain(t.cache()); }, false, {}},
        {"the marks damaged",
         [](LettingPeopleGoTest& t) {
             std::string bytes = testsupport::readFile(t.marks());
             bytes.resize(bytes.size() - 3);
             testsupport::writeFile(t.marks(), bytes);
         },
         false,
         {}},
        {"the record ids written since",
         [](LettingPeopleGoTest& t) { writeAgain(t.state() / "RecordIDs.txt"); },
         false,
         {}},
        {"a card edited, the cache not as its marks say",
         [](LettingPeopleGoTest& t) {
             testsupport::writeFile(t.twins() / "c.vcf", card("ola", "Olga", "1992-05-06"));
             // The marks of a cache that holds one file less.
             std::optional<CardMarks> marks = loadCardMarks(t.marks());
             ASSERT_TRUE(marks);
             CardFiles::Files files(marks->files.begin(), marks->files.end());
             files.pop_back();
             marks->files = CardFiles(std::move(files));
             ASSERT_TRUE(saveCardMarks(t.marks(), *marks));
         },
         false,
         {"Olga"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        open(c.state);
        // A name written family name first, for nameAsWritten.
        testsupport::writeFile(twins() / "k.vcf", kovacs);
        ASSERT_TRUE(db_->reloadIfChanged());
        ASSERT_EQ(db_->nameAsWritten("János", "Kovács"), "Kovács János");
        ASSERT_TRUE(db_->releasePeople());
        const std::string cacheState = db_->cacheState(db_->generation());
        ASSERT_FALSE(cacheState.empty());
        ASSERT_TRUE(fs::exists(marks()));
        db_.reset();
        // The state as it was, without marks: a start that reads the cache.
        const fs::path fromCache = base_ / "State from the cache";
        fs::copy(state(), fromCache);
        fs::remove(fromCache / "Cards.marks");
        c.change(*this);

        // What a reading of every card gives, with the same record ids.
        const fs::path everyCard = base_ / "State of every card";
        fs::copy(state(), everyCard);
        fs::remove(everyCard / "Cards.cache");
        fs::remove(everyCard / "Cards.marks");
        fnd::ScopedLogCapture capture;
        reopen();
        EXPECT_EQ(ContactsDatabaseTestApi::peopleLetGo(*db_), c.letGo);
        const auto reference = openAgain(everyCard);
        ASSERT_TRUE(reference);
        const auto expected = reference->snapshot();
        // Asked before the people are made, if ever.
        for (const auto& [first, last] :
             {std::pair<const char*, const char*>{"János", "Kovács"}, {"Petr", "Novák"}})
            EXPECT_EQ(db_->nameAsWritten(first, last), reference->nameAsWritten(first, last)) << first;
        EXPECT_EQ(db_->peopleCount(), expected->people().size());
        EXPECT_EQ(db_->peopleDigest(), reference->peopleDigest());
        EXPECT_EQ(db_->sources().size(), expected->sources().size());
        EXPECT_EQ(db_->groups().size(), expected->groups().size());
        const std::optional<std::vector<RecordID>> changed = db_->peopleChangedSince(cacheState);
        EXPECT_EQ(ContactsDatabaseTestApi::peopleLetGo(*db_), c.letGo) << "none of those makes the people";
        if (c.letGo) {
            // The people changed since the cache, as a start from the cache finds them.
            const std::string cacheCopied = fileState(fromCache / "Cards.cache");
            const auto read = openAgain(fromCache);
            ASSERT_TRUE(read);
            ASSERT_TRUE(changed);
            EXPECT_EQ(changed, read->peopleChangedSince(cacheCopied));
        }
        if (changed) {
            for (const std::string& name : c.changed) {
                const auto it = std::find_if(expected->people().begin(), expected->people().end(),
                                             [&](const PersonPtr& p) { return p->firstName() == name; });
                ASSERT_NE(it, expected->people().end()) << name;
                EXPECT_NE(std::find(changed->begin(), changed->end(), (*it)->recordID()), changed->end())
                    << name;
            }
        } else {
            EXPECT_TRUE(c.changed.empty() || !c.letGo) << "the people changed are not known";
        }
        const std::string every = describe(*expected);
        const std::uint64_t generation = db_->generation();
        if (changed) {
            // Whatever the view itself answers is the snapshot's, asked in any
            // order (before a handle's question brings the people back).
            if (const auto view = db_->releasedView()) {
                auto ids = [](const std::vector<PersonPtr>& people) {
                    std::vector<RecordID> out;
                    for (const auto& p : people)
                        out.push_back(p->recordID());
                    return out;
                };
                const std::unordered_set<RecordID> among(changed->begin(), changed->end());
                for (auto id = changed->rbegin(); id != changed->rend(); ++id) {
                    const std::optional<PersonPtr> p = view->person(*id);
                    const auto linked = p && *p ? view->linkedPeople(**p) : std::nullopt;
                    if (linked) {
                        EXPECT_EQ(ids(*linked), ids(expected->linkedPeople(**p))) << *id;
                    }
                }
                for (const auto& source : expected->sources())
                    if (const auto people = view->peopleInSource(source.recordID, among)) {
                        std::vector<PersonPtr> inSource;
                        for (const auto& p : expected->peopleInSource(source.recordID))
                            if (among.count(p->recordID()))
                                inSource.push_back(p);
                        EXPECT_EQ(ids(*people), ids(inSource)) << source.recordID;
                    }
            }
            // A handle asked by record id, for the people changed since the
            // cache, answers as one over every card, with those people still
            // let go where the start read their files anew and no one else
            // can be among them.
            const RecordID highest = expected->people().empty() ? 0 : expected->people().back()->recordID();
            auto all = AddressBook::create(reference).value();
            auto handle = AddressBook::create(db_).value();
            EXPECT_EQ(describeByRecordID(*handle, highest, *changed),
                      describeByRecordID(*all, highest, *changed));
            EXPECT_EQ(handle->generation(), generation);
            if (c.fromView) {
                EXPECT_TRUE(ContactsDatabaseTestApi::peopleLetGo(*db_)) << "answered without the people";
            }
        }
        // Read back from the cache as let go (not every card file read anew:
        // a new generation).
        EXPECT_EQ(describe(*db_->snapshot()), every);
        EXPECT_EQ(db_->generation(), generation);

        // The next start, with nothing changed, starts from the marks again
        // (written as marks of this version).
        ASSERT_TRUE(db_->releasePeople());
        EXPECT_EQ(marksVersion(), kCardMarksVersion);
        reopen();
        EXPECT_TRUE(ContactsDatabaseTestApi::peopleLetGo(*db_));
        EXPECT_EQ(db_->peopleDigest(), reference->peopleDigest());
        const std::uint64_t again = db_->generation();
        EXPECT_EQ(describe(*db_->snapshot()), every);
        EXPECT_EQ(db_->generation(), again);
        EXPECT_FALSE(db_->reloadIfChanged());
    }
}

// A start that read the changed cards alone leaves marks the next start
// starts from, also when nobody asked for the people in between (nothing
// brought them back to be let go again, which writes the marks anew).
TEST_F(LettingPeopleGoTest, TheNextStartAfterOneThatReadTheChangedCardsStartsFromTheMarks) {
    ASSERT_TRUE(db_->releasePeople());
    testsupport::writeFile(twins() / "c.vcf", card("ola", "Olo", "1992-05-06"));
    reopen();
    ASSERT_TRUE(ContactsDatabaseTestApi::peopleLetGo(*db_));
    reopen();
    EXPECT_TRUE(ContactsDatabaseTestApi::peopleLetGo(*db_));
    EXPECT_FALSE(db_->reloadIfChanged());
    EXPECT_EQ(named("Olo")->uid(), "ola");
}

// After a start that read one changed card, a handle answers of that card
// without the people; a save through it, and a reading of a later edit,
// each let the people go again: a handle taken then answers the card as
// saved or read, never as the start found it.
TEST_F(LettingPeopleGoTest, AnswersWithoutThePeopleFollowLaterSavesAndReadings) {
    ASSERT_TRUE(db_->releasePeople());
    const std::string cacheState = db_->cacheState(db_->generation());
    testsupport::writeFile(twins() / "c.vcf", card("ola", "Olo", "1992-05-06"));
    reopen();
    ASSERT_TRUE(ContactsDatabaseTestApi::peopleLetGo(*db_));
    const std::vector<RecordID> changed =
        db_->peopleChangedSince(cacheState).value_or(std::vector<RecordID>());
    ASSERT_EQ(changed.size(), 1u);
    const RecordID olo = changed[0];
    auto first = AddressBook::create(db_).value();
    ASSERT_TRUE(first->personWithRecordID(olo));
    EXPECT_EQ(first->personWithRecordID(olo)->firstName(), "Olo");
    ASSERT_TRUE(ContactsDatabaseTestApi::peopleLetGo(*db_));

    const struct {
        const char* step;
        std::function<void()> change;
        const char* name;
    } steps[] = {
        {"saved through the handle",
         [&] {
             first->mutablePerson(olo)->setFirstName("Olga");
             ASSERT_TRUE(first->save());
         },
         "Olga"},
        {"edited and read",
         [&] {
             testsupport::writeFile(twins() / "c.vcf", card("ola", "Olja", "1992-05-06"));
             ASSERT_TRUE(db_->reloadIfChanged());
         },
         "Olja"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        step.change();
        ASSERT_TRUE(db_->releasePeople());
        auto later = AddressBook::create(db_).value();
        ASSERT_TRUE(later->personWithRecordID(olo));
        EXPECT_EQ(later->personWithRecordID(olo)->firstName(), step.name);
        EXPECT_EQ(later->linkedPeople(*later->personWithRecordID(olo)).at(0)->firstName(), step.name);
        EXPECT_EQ(later->generation(), db_->generation());
    }
    EXPECT_EQ(first->personWithRecordID(olo)->firstName(), "Olja") << "a handle's save renews its view";
}

// The people stay while the cache on disk does not hold exactly them.
TEST_F(LettingPeopleGoTest, PeopleStayWhenTheCacheDoesNotHoldThem) {
    const struct {
        const char* state;
        std::function<void(LettingPeopleGoTest&)> reach;
        std::function<bool(LettingPeopleGoTest&)> release;
    } cases[] = {
        {"the cache rewritten since", [](LettingPeopleGoTest& t) { writeAgain(t.cache()); },
         [](LettingPeopleGoTest& t) { return t.db_->releasePeople(); }},
        {"the cache not written for the last reading",
         [](LettingPeopleGoTest& t) {
             fs::remove(t.cache());
             fs::create_directories(t.cache() / "in the way");
             testsupport::writeFile(t.twins() / "c.vcf", card("ola", "Olaf", "1992-05-07"));
             fnd::ScopedLogCapture capture;
             EXPECT_TRUE(t.db_->reloadIfChanged());
             EXPECT_TRUE(capture.contains("card cache is not written"));
         },
         [](LettingPeopleGoTest& t) { return t.db_->releasePeople(); }},
        {"a handle with an edit not saved", [](LettingPeopleGoTest&) {},
         [](LettingPeopleGoTest& t) {
             auto handle = AddressBook::create(t.db_).value();
             const RecordID bob = t.named("Bob")->recordID();
             handle->mutablePerson(bob)->setLastName("Smithe");
             const bool released = handle->releasePeople();
             EXPECT_EQ(handle->personWithRecordID(bob)->lastName(), "Smithe");
             EXPECT_TRUE(handle->hasUnsavedChanges());
             return released;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        open(c.state);
        c.reach(*this);
        const auto kept = db_->snapshot();
        const std::string before = describe(*kept);
        EXPECT_FALSE(c.release(*this));
        EXPECT_EQ(db_->snapshot(), kept) << "the same snapshot, never read back";
        EXPECT_EQ(describe(*db_->snapshot()), before);
    }
}

// A cache that can't give the people back after they were let go: the card
// files are read again, nobody is lost, and the change is told (as a change
// of everything: what the people were is not known any more).
TEST_F(LettingPeopleGoTest, ACacheLostAfterLettingGoReadsTheCardsAgain) {
    const struct {
        const char* state;
        std::function<void(LettingPeopleGoTest&)> damage;
    } cases[] = {
        {"the cache removed", [](LettingPeopleGoTest& t) { fs::remove(t.cache()); }},
        {"the cache damaged",
         [](LettingPeopleGoTest& t) {
             std::string bytes = testsupport::readFile(t.cache());
             bytes.resize(bytes.size() / 2);
             testsupport::writeFile(t.cache(), bytes);
         }},
        {"the record ids written since",
         [](LettingPeopleGoTest& t) { writeAgain(t.state() / "RecordIDs.txt"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        open(c.state);
        const std::string before = describe(*db_->snapshot());
        const std::uint64_t generation = db_->generation();
        std::vector<ContactsChange> told;
        db_->addObserver([&told](const ContactsChange& change) { told.push_back(change); }, nullptr);
        ASSERT_TRUE(db_->releasePeople());
        c.damage(*this);

        fnd::ScopedLogCapture capture;
        const auto snapshot = db_->snapshot();
        EXPECT_TRUE(capture.contains("every card file is read again"));
        EXPECT_EQ(describe(*snapshot), before) << "the same people, with the same record ids";
        EXPECT_GT(snapshot->generation(), generation);
        EXPECT_EQ(db_->peopleChangedSince(generation), std::nullopt);
        fnd::RunLoop::main().runUntilIdle();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_TRUE(told[0].sourcesChanged);
        // The cache is whole again: the people may go once more.
        EXPECT_TRUE(db_->releasePeople());
        EXPECT_EQ(describe(*db_->snapshot()), before);
    }
}

// Each snapshot's name search finds its own people, however late it is
// first searched (the index is made at the first search), and from several
// threads at once.
TEST_F(LettingPeopleGoTest, ASnapshotSearchedLateFindsItsOwnPeople) {
    const auto before = db_->snapshot();
    testsupport::writeFile(twins() / "c.vcf", card("ola", "Olga", "1992-05-06"));
    ASSERT_TRUE(db_->reloadIfChanged());
    const auto after = db_->snapshot();
    ASSERT_NE(before, after);
    const RecordID ola = after->peopleWithIdentity("ola").at(0)->recordID();
    std::vector<std::thread> searchers;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        searchers.emplace_back([&] {
            const auto found = [](const ContactsSnapshot& s, const char* name) {
                std::vector<RecordID> ids;
                for (const auto& p : s.peopleWithName(name))
                    ids.push_back(p->recordID());
                return ids;
            };
            if (found(*after, "olg") != std::vector<RecordID>{ola} || !found(*before, "olg").empty() ||
                found(*before, "ola") != std::vector<RecordID>{ola})
                ++wrong;
        });
    for (auto& searcher : searchers)
        searcher.join();
    EXPECT_EQ(wrong, 0);
}

// Readers on other threads, through the database and through handles of
// their own, always find everyone while the people are let go and read back.
TEST_F(LettingPeopleGoTest, ReadersOnOtherThreadsFindEveryoneWhileThePeopleGo) {
    const auto snapshot = db_->snapshot();
    const std::size_t people = snapshot->people().size();
    const RecordID bob = named("Bob")->recordID();
    const std::size_t tests = snapshot->peopleWithName("test").size();
    const std::string before = describe(*snapshot);
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0}, reads{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&, t] {
            while (!done) {
                if (t == 0) {
                    const auto s = db_->snapshot();
                    if (s->people().size() != people || !s->person(bob) ||
                        s->peopleWithName("test").size() != tests)
                        ++wrong;
                } else {
                    auto handle = AddressBook::create(db_).value();
                    const PersonPtr p = handle->personWithRecordID(bob);
                    if (!p || p->firstName() != "Bob" || handle->people().size() != people)
                        ++wrong;
                    if (t == 2)
                        handle->releasePeople();
                }
                ++reads;
            }
        });
    int released = 0;
    for (int i = 0; i < 200 || reads < 200; ++i)
        released += db_->releasePeople() ? 1 : 0;
    done = true;
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(released, 0);
    EXPECT_EQ(describe(*db_->snapshot()), before);
}

} // namespace
