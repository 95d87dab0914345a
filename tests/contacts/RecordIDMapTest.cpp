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

} // namespace
