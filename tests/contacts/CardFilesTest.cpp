#include "platform/contacts/CardFile.h"
#include "platform/contacts/ContactsDatabase.h"
#include "platform/contacts/SourceScanner.h"
#include "platform/foundation/Environment.h"
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>

using namespace contacts;
namespace fs = std::filesystem;

namespace {

using Contents = std::vector<std::pair<std::string, std::uint64_t>>; // path, digest

std::shared_ptr<CardFile> cardFile(const std::string& path, std::uint64_t digest) {
    auto file = makeCardFile(path);
    file->digest = digest;
    return file;
}

Contents contents(const CardFiles& files) {
    Contents out;
    for (const auto& file : files)
        out.emplace_back(file->path.view(), file->digest);
    return out;
}

// Files given in any order, made one set of by path or put one by one,
// come out in byte order of their paths, the last file of a path kept; a
// path looked up finds its file, one not there (before, between and after
// the others) finds none.
TEST(CardFilesTest, KeepsOneFileAPathInPathOrder) {
    struct Case {
        const char* name;
        Contents given;
        Contents kept;
    };
    const Case cases[] = {
        {"none", {}, {}},
        {"in order", {{"/x/a", 1}, {"/x/b", 2}, {"/x/c", 3}}, {{"/x/a", 1}, {"/x/b", 2}, {"/x/c", 3}}},
        {"reversed", {{"/x/c", 3}, {"/x/b", 2}, {"/x/a", 1}}, {{"/x/a", 1}, {"/x/b", 2}, {"/x/c", 3}}},
        {"a path twice", {{"/x/b", 1}, {"/x/a", 2}, {"/x/b", 3}}, {{"/x/a", 2}, {"/x/b", 3}}},
        {"a path three times in order",
         {{"/x/a", 1}, {"/x/a", 2}, {"/x/a", 3}, {"/x/b", 4}},
         {{"/x/a", 3}, {"/x/b", 4}}},
        {"prefixes, case and bytes above ASCII",
         {{"/x/\xc3\xa4.vcf", 1}, {"/x/a.vcf", 2}, {"/x/a", 3}, {"/x/B.vcf", 4}},
         {{"/x/B.vcf", 4}, {"/x/a", 3}, {"/x/a.vcf", 2}, {"/x/\xc3\xa4.vcf", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CardFiles::Files given;
        CardFiles put;
        for (const auto& [path, digest] : c.given) {
            given.push_back(cardFile(path, digest));
            put.put(cardFile(path, digest));
        }
        const CardFiles made(std::move(given));
        EXPECT_EQ(contents(made), c.kept);
        EXPECT_EQ(contents(put), c.kept);
        for (const auto& [path, digest] : c.kept) {
            ASSERT_TRUE(made.find(path)) << path;
            EXPECT_EQ(made.find(path)->digest, digest) << path;
            EXPECT_EQ(made[made.position(path)]->path.view(), path);
        }
        for (const char* absent : {"", "/", "/x/a.vc", "/x/ab", "/x/bb", "\xff"}) {
            EXPECT_FALSE(made.find(absent)) << absent;
            EXPECT_EQ(made.position(absent), made.size()) << absent;
        }
    }
}

// A file's people, one or many, reserved for or not: kept in the order
// given, and a copy holds the same people.
TEST(CardFilesTest, PeopleKeepTheirOrderAndCopiesShareThem) {
    for (const std::size_t count : {0, 1, 2, 3, 17})
        for (const std::size_t reserved : {std::size_t(0), count}) {
            SCOPED_TRACE(testing::Message() << count << " people, room for " << reserved);
            std::vector<std::shared_ptr<Person>> given;
            CardPeople people;
            people.reserve(reserved);
            for (std::size_t i = 0; i < count; ++i)
                people.push_back(given.emplace_back(std::make_shared<Person>()));
            ASSERT_EQ(people.size(), count);
            EXPECT_EQ(people.empty(), count == 0);
            for (std::size_t i = 0; i < count; ++i)
                EXPECT_EQ(people[i], given[i]) << i;
            EXPECT_TRUE(std::equal(people.begin(), people.end(), given.begin(), given.end()));
            CardPeople copy = people;
            EXPECT_EQ(copy, people);
            const CardPeople moved = std::move(copy);
            EXPECT_EQ(moved, people);
            CardPeople other;
            other.push_back(std::make_shared<Person>());
            EXPECT_NE(other, people);
        }
}

// A shared text outlives the holder it was copied from, a moved one leaves
// none behind, and each ends with a NUL for the calls that want one.
TEST(CardFilesTest, ASharedPathOutlivesItsFirstHolder) {
    for (const std::string& text : {std::string(), std::string("/book/a.vcf"), std::string(300, 'x')}) {
        SCOPED_TRACE(text.size());
        SharedText copy;
        {
            const SharedText first(text);
            copy = first;
            EXPECT_EQ(copy.view().data(), first.view().data()) << "one block for both";
        }
        EXPECT_EQ(copy.view(), text);
        EXPECT_EQ(std::string(copy.c_str()), text);
        SharedText moved = std::move(copy);
        EXPECT_FALSE(copy);
        EXPECT_EQ(copy.view(), "");
        EXPECT_EQ(moved.view(), text);
        moved = static_cast<const SharedText&>(moved);
        EXPECT_EQ(moved.view(), text);
    }
    EXPECT_FALSE(SharedText());
}

// Two address books, the second sorting before the first: files added before,
// between and after the known ones, one removed and one renamed between runs
// are each followed, reading only the new names; the people that stayed keep
// their record ids, and a run with nothing changed reads no file.
TEST(CardFilesTest, FilesAddedRemovedAndRenamedBetweenRunsAreFollowed) {
    fnd::setEnvironment(testsupport::fixedEnvironment());
    testsupport::TempDir dir;
    const fs::path late = dir.path() / "zz", early = dir.path() / "aa";
    fs::create_directories(late);
    fs::create_directories(early);
    auto write = [](const fs::path& file, const std::string& uid) {
        testsupport::writeFile(file, "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Test;" + uid + ";;;\r\nUID:" + uid +
                                         "\r\nEND:VCARD\r\n");
    };
    for (const char* uid : {"b", "d", "f"})
        write(late / (std::string(uid) + ".vcf"), uid);
    write(early / "c.vcf", "c");

    std::size_t filesRead = 0;
    auto open = [&] {
        ContactsConfiguration configuration;
        configuration.addressBooks = {{late}, {early}};
        configuration.stateFolder = dir.path() / "state";
        configuration.progress = [&](std::size_t, std::size_t toRead, std::size_t) { filesRead = toRead; };
        filesRead = 0;
        return ContactsDatabase::open(configuration).value();
    };
    auto people = [](const ContactsDatabase& db) {
        std::map<std::string, RecordID> out;
        for (const auto& p : db.snapshot()->people())
            out[p->uid()] = p->recordID();
        return out;
    };
    const auto first = people(*open());
    EXPECT_EQ(filesRead, 4u);
    ASSERT_EQ(first.size(), 4u);

    for (const char* uid : {"a", "e", "g"})
        write(late / (std::string(uid) + ".vcf"), uid);
    fs::remove(late / "d.vcf");
    fs::rename(early / "c.vcf", early / "h.vcf");
    write(early / "0.vcf", "0");
    const auto second = people(*open());
    EXPECT_EQ(filesRead, 5u) << "a, e, g, h and 0";
    std::vector<std::string> uids;
    for (const auto& [uid, id] : second)
        uids.push_back(uid);
    EXPECT_EQ(uids, (std::vector<std::string>{"0", "a", "b", "c", "e", "f", "g"}));
    for (const char* kept : {"b", "c", "f"})
        EXPECT_EQ(second.at(kept), first.at(kept)) << kept;

    EXPECT_EQ(people(*open()), second);
    EXPECT_EQ(filesRead, 0u) << "every card came from the cache";
}

// A card edited so that its size and modification time stay as they were
// (a tool that sets the time back) is read again: in the same run and in
// the next one, whether it was written in place or renamed into place.
TEST(CardFilesTest, AnEditThatKeepsSizeAndTimeIsReadAgain) {
    fnd::setEnvironment(testsupport::fixedEnvironment());
    auto card = [](const std::string& first) {
        return "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Test;" + first + ";;;\r\nUID:u\r\nEND:VCARD\r\n";
    };
    auto firstName = [](const ContactsDatabase& db) {
        const auto& people = db.snapshot()->people();
        return people.size() == 1 ? people[0]->firstName().value_or("") : std::string("?");
    };
    // The status-change time of a write moves in steps of a few
    // milliseconds: waits until a write now gets another one than `file` has.
    auto waitForAnotherChangeTime = [](const fs::path& file, const fs::path& probe) {
        struct stat was {
        }, now{};
        ASSERT_EQ(::stat(file.c_str(), &was), 0);
        do {
            testsupport::writeFile(probe, "x");
            ASSERT_EQ(::stat(probe.c_str(), &now), 0);
        } while (now.st_ctim.tv_sec == was.st_ctim.tv_sec && now.st_ctim.tv_nsec == was.st_ctim.tv_nsec);
    };
    for (const bool renamed : {false, true}) {
        SCOPED_TRACE(renamed ? "renamed into place" : "written in place");
        testsupport::TempDir dir;
        const fs::path book = dir.path() / "book", file = book / "u.vcf";
        fs::create_directories(book);
        testsupport::writeFile(file, card("Anna"));
        ContactsConfiguration configuration;
        configuration.addressBooks = {{book}};
        configuration.stateFolder = dir.path() / "state";
        auto db = ContactsDatabase::open(configuration).value();
        ASSERT_EQ(firstName(*db), "Anna");

        // Edits of the same size, each given back the time it had.
        auto edit = [&](const std::string& first) {
            const auto time = fs::last_write_time(file);
            waitForAnotherChangeTime(file, dir.path() / "probe");
            if (renamed) {
                testsupport::writeFile(dir.path() / "new.vcf", card(first));
                fs::rename(dir.path() / "new.vcf", file);
            } else {
                std::ofstream(file, std::ios::binary | std::ios::in | std::ios::out) << card(first);
            }
            fs::last_write_time(file, time);
        };
        edit("Alma");
        EXPECT_TRUE(db->reloadIfChanged());
        EXPECT_EQ(firstName(*db), "Alma");
        db.reset();
        edit("Ella");
        EXPECT_EQ(firstName(*ContactsDatabase::open(configuration).value()), "Ella") << "the next run";
    }
}

} // namespace

// A folder's card files are listed in byte order of their names, however
// long a start the names share and wherever after it they differ: within
// the eight bytes after it, beyond them, a name ending where another goes
// on, bytes above 0x7f. Other files are left out.
TEST(CardFilesTest, AFolderIsListedInByteOrderOfItsNames) {
    const std::vector<std::vector<std::string>> folders = {
        {"only.vcf"},
        {"b.vcf", "a.vcf", "c.VCF", "ab.vcard"},
        // A long shared start, the names differing beyond its next eight bytes.
        {"6E0D51A2-0000-4C3B-9A7E-000000000010.vcf", "6E0D51A2-0000-4C3B-9A7E-000000000001.vcf",
         "6E0D51A2-0000-4C3B-9A7E-0000000000A0.vcf", "6E0D51A2-0000-4C3B-9A7E-000000000000.vcf",
         "6E0D51A2-0000-4C3B-9A7E-100000000000.vcf"},
        // One name the start of another, beyond and within the eight bytes.
        {"prefix-abcdefghij.vcf", "prefix-abcdefghij.vcf.vcf", "prefix-abcdefgh.vcf", "prefix-a.vcf",
         "prefix-abcdefghijk.vcf"},
        {"zoe.vcf", "\xc3\xa9mile.vcf", "Zed.vcf", "\xc3\xa9mile2.vcf", "\xc3\xa9.vcf"},
    };
    for (const auto& names : folders) {
        SCOPED_TRACE(names.front());
        testsupport::TempDir dir;
        for (const auto& name : names)
            testsupport::writeFile(dir.path() / name, "BEGIN:VCARD\r\nEND:VCARD\r\n");
        testsupport::writeFile(dir.path() / "notes.txt", "");
        SourceSpec source;
        source.path = dir.path();
        std::vector<std::string> expected;
        for (const auto& name : names)
            expected.push_back((dir.path() / name).string());
        std::sort(expected.begin(), expected.end());
        std::vector<std::string> listed;
        for (const ListedFile& file : listCardFiles(source))
            listed.push_back(file.path);
        EXPECT_EQ(listed, expected);
    }
}
