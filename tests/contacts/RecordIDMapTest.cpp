#include "platform/contacts/RecordIDMap.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <map>

using namespace contacts;

namespace {

// Keys of every length, also longer than the blocks the map keeps keys in,
// keep their ids through writing, reading and renaming; an id is never
// given twice.
TEST(RecordIDMapTest, KeysKeepTheirIdsAcrossRunsAndRenames) {
    testsupport::TempDir dir;
    const auto file = dir / "RecordIDs.txt";
    std::map<std::string, RecordID> given;
    auto keyOf = [](int i) {
        return "person\t/home/u/.contacts/book\t" + std::string(static_cast<std::size_t>(i % 97), 'k') +
               std::to_string(i);
    };
    {
        RecordIDMap ids(file);
        ids.load();
        for (int i = 0; i < 3000; ++i)
            given[keyOf(i)] = ids.idFor(keyOf(i));
        const std::string huge = "person\tbook\t" + std::string(200000, 'h');
        given[huge] = ids.idFor(huge);
        EXPECT_EQ(ids.idFor(keyOf(7)), given[keyOf(7)]);
        ASSERT_TRUE(ids.writeIfChanged());
    }
    RecordIDMap ids(file);
    ids.load();
    for (const auto& [key, id] : given)
        EXPECT_EQ(ids.find(key), id) << key.substr(0, 60);
    ids.rename(keyOf(5), "person\tbook\tRENAMED");
    EXPECT_EQ(ids.find(keyOf(5)), kInvalidRecordID);
    EXPECT_EQ(ids.find("person\tbook\tRENAMED"), given[keyOf(5)]);
    // New keys after reading get new ids, above every id given.
    RecordID highest = 0;
    for (const auto& [key, id] : given)
        highest = std::max(highest, id);
    for (int i = 3000; i < 3100; ++i) {
        const RecordID id = ids.idFor(keyOf(i));
        EXPECT_GT(id, highest);
        given[keyOf(i)] = id;
    }
    ASSERT_TRUE(ids.writeIfChanged());
    RecordIDMap again(file);
    again.load();
    EXPECT_EQ(again.find("person\tbook\tRENAMED"), given[keyOf(5)]);
    for (int i = 2990; i < 3100; ++i)
        EXPECT_EQ(again.find(keyOf(i)), given[keyOf(i)]) << i;
}

// A damaged file keeps the ids of its good lines: a line that repeats an id
// or a key given by a line before it, or is no "<id>\t<key>" at all, is
// skipped (its key gets a new id), also for ids far beyond the file's count.
TEST(RecordIDMapTest, DamagedLinesAreSkippedAndTheRestKept) {
    testsupport::TempDir dir;
    const auto file = dir / "RecordIDs.txt";
    testsupport::writeFile(file, "1\tanna\n"
                                 "1\tbob\n"
                                 "2\tanna\n"
                                 "3\tcyril\n"
                                 "x\tdora\n"
                                 "4eve\n"
                                 "0\tfrank\n"
                                 "99999999999\tgina\n"
                                 "5000000\thugo\n"
                                 "5000000\tida\n"
                                 "\n"
                                 "6\t\n"
                                 "7\tjan");
    RecordIDMap ids(file);
    ids.load();
    EXPECT_TRUE(ids.changed()) << "damaged lines are written away";
    const struct {
        const char* key;
        RecordID id;
    } cases[] = {
        {"anna", 1},  {"bob", kInvalidRecordID},  {"cyril", 3}, {"dora", kInvalidRecordID},
        {"eve", kInvalidRecordID}, {"4eve", kInvalidRecordID}, {"frank", kInvalidRecordID},
        {"gina", kInvalidRecordID}, {"hugo", 5000000}, {"ida", kInvalidRecordID}, {"jan", 7},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ids.find(c.key), c.id) << c.key;
    EXPECT_GT(ids.idFor("bob"), 5000000) << "a new id is above every id kept";
}

// Ids let go are read back from the file when next asked for, the same ids;
// ids not yet written are never let go; a file written by someone else
// since is told.
TEST(RecordIDMapTest, IdsLetGoAreReadBackFromTheFile) {
    testsupport::TempDir dir;
    const auto file = dir / "RecordIDs.txt";
    RecordIDMap ids(file);
    ids.load();
    const RecordID anna = ids.idFor("person\tbook\tanna");
    const RecordID bob = ids.idFor("person\tbook\tbob");
    EXPECT_FALSE(ids.release()) << "not written yet";
    EXPECT_EQ(ids.find("person\tbook\tanna"), anna);
    ASSERT_TRUE(ids.writeIfChanged());
    ASSERT_TRUE(ids.release());
    EXPECT_TRUE(ids.asReleased());
    EXPECT_EQ(ids.find("person\tbook\tbob"), bob);
    EXPECT_EQ(ids.find("person\tbook\tanna"), anna);
    ASSERT_TRUE(ids.release());
    const RecordID cat = ids.idFor("person\tbook\tcat");
    EXPECT_GT(cat, std::max(anna, bob)) << "a new key after reading back";
    EXPECT_FALSE(ids.release());
    ASSERT_TRUE(ids.writeIfChanged());
    ASSERT_TRUE(ids.release());

    // Another map of the file gives an id meanwhile.
    RecordIDMap other(file);
    other.load();
    const RecordID dan = other.idFor("person\tbook\tdan");
    ASSERT_TRUE(other.writeIfChanged());
    EXPECT_FALSE(ids.asReleased());
    EXPECT_EQ(ids.find("person\tbook\tdan"), dan);
    EXPECT_EQ(ids.find("person\tbook\tcat"), cat);
}

} // namespace
