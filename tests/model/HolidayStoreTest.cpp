#include "model/DataModel.h"
#include "model/Holiday.h"
#include "model/HolidayData.h"
#include "model/HolidayGroup.h"
#include "model/ModelTypes.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/data/PersistentStoreCoordinator.h"
#include "platform/foundation/Bundle.h"
#include "tests/support/ResultAssertions.h"
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>

using namespace morvaines;
namespace fs = std::filesystem;

namespace {

std::shared_ptr<data::ManagedObjectContext>
contextOn(const std::shared_ptr<data::PersistentStoreCoordinator>& c) {
    auto context =
        data::ManagedObjectContext::create(data::ManagedObjectContext::ConcurrencyType::PrivateQueue);
    context->setPersistentStoreCoordinator(c);
    return context;
}

template <class T>
std::vector<std::shared_ptr<T>> fetchAll(data::ManagedObjectContext& context, const char* entity) {
    std::vector<std::shared_ptr<T>> result;
    auto fetched = context.executeFetchRequest(data::FetchRequest(entity));
    for (auto& object : fetched.valueOr({}))
        if (auto typed = std::dynamic_pointer_cast<T>(object))
            result.push_back(std::move(typed));
    EXPECT_TRUE(testsupport::succeeded(fetched));
    return result;
}

// The store the build made from the holiday table and put in the bundle.
TEST(BundledHolidayStore, IsOneRollbackJournalFile) {
    const auto path = fnd::Bundle::main().pathForResource("Holidays", "storedata");
    ASSERT_TRUE(path) << "the bundle has no Holidays.storedata";
    for (const char* side : {"-wal", "-shm", "-journal"})
        EXPECT_FALSE(fs::exists(path->string() + side)) << side;
    const std::string bytes = testsupport::readFile(*path);
    ASSERT_GT(bytes.size(), 100u);
    EXPECT_EQ(bytes.substr(0, 16), std::string("SQLite format 3\0", 16));
    // File format write and read versions: 1 is the rollback journal, 2 WAL.
    EXPECT_EQ(bytes[18], 1);
    EXPECT_EQ(bytes[19], 1);
}

TEST(BundledHolidayStore, HoldsTheHolidayTable) {
    fnd::setEnvironment(testsupport::fixedEnvironment());
    auto table = loadBundledHolidayData();
    ASSERT_TRUE(table);
    const auto path = fnd::Bundle::main().pathForResource("Holidays", "storedata");
    ASSERT_TRUE(path);
    // Read a copy, so the bundle's file stays as the build made it.
    testsupport::TempDir dir;
    fs::copy_file(*path, dir / "Holidays.storedata");

    auto coordinator = std::make_shared<data::PersistentStoreCoordinator>(dataModel());
    ASSERT_TRUE(testsupport::succeeded(
        coordinator->addPersistentStore(kHolidaysConfiguration, dir / "Holidays.storedata", {})));
    auto context = contextOn(coordinator);
    context->performAndWait([&] {
        std::map<std::string, std::shared_ptr<HolidayGroup>> groups;
        for (auto& g : fetchAll<HolidayGroup>(*context, kHolidayGroupEntity))
            groups[g->key().value_or("")] = g;
        ASSERT_EQ(groups.size(), table->groups.size());
        for (const auto& g : table->groups) {
            ASSERT_TRUE(groups.count(g.key)) << g.key;
            EXPECT_EQ(groups[g.key]->name(), std::optional<std::string>(g.name)) << g.key;
            EXPECT_EQ(groups[g.key]->type(), std::optional<int>(g.type)) << g.key;
        }

        std::map<std::string, std::shared_ptr<Holiday>> holidays;
        for (auto& h : fetchAll<Holiday>(*context, kHolidayEntity))
            holidays[h->key().value_or("")] = h;
        ASSERT_EQ(holidays.size(), table->holidays.size());
        for (const auto& record : table->holidays) {
            ASSERT_TRUE(holidays.count(record.key)) << record.key;
            auto& h = holidays[record.key];
            const HolidayRule rule = h->rule();
            EXPECT_EQ(h->name(), std::optional<std::string>(record.name)) << record.key;
            EXPECT_EQ(rule.dateType, record.rule.dateType) << record.key;
            EXPECT_EQ(rule.dateRegular, record.rule.dateRegular) << record.key;
            EXPECT_EQ(rule.dateMonth, record.rule.dateMonth) << record.key;
            EXPECT_EQ(rule.dateDay, record.rule.dateDay) << record.key;
            EXPECT_EQ(rule.dateOrdinal, record.rule.dateOrdinal) << record.key;
            EXPECT_EQ(rule.dateList, record.rule.dateList) << record.key;
            EXPECT_EQ(h->overrideImageKey().value_or(""), record.overrideImageKey) << record.key;
            EXPECT_EQ(h->overrideStringKey().value_or(""), record.overrideStringKey) << record.key;
            std::set<std::string> stored;
            for (auto& g : h->groups())
                stored.insert(g->key().value_or(""));
            EXPECT_EQ(stored, std::set<std::string>(record.groups.begin(), record.groups.end()))
                << record.key;
        }
        // The rules answer from the store's definitions.
        ASSERT_TRUE(holidays.count("easterSunday"));
        EXPECT_EQ(holidays["easterSunday"]->dateInYear(2026)->integerValue(), 20260405);
    });
}

// Each factory fills the rule fields of its date type.
struct FactoryCase {
    const char* name;
    std::function<std::shared_ptr<Holiday>(data::ManagedObjectContext&)> make;
    HolidayRule rule;
    std::optional<std::string> imageKey;
    std::optional<std::string> stringKey;
};

TEST(HolidayFactories, FillTheRuleOfTheirType) {
    fnd::setEnvironment(testsupport::fixedEnvironment());
    testsupport::TempDir dir;
    auto coordinator = std::make_shared<data::PersistentStoreCoordinator>(dataModel());
    ASSERT_TRUE(coordinator->addPersistentStore(kHolidaysConfiguration, dir / "h.storedata"));
    auto context = contextOn(coordinator);
    using H = Holiday;
    const std::optional<std::string> none;
    const std::vector<FactoryCase> cases = {
        {"fixed",
         [](auto& c) { return H::holidayWithKeyForMonthAndDay("k", "n", 12, 25, c); },
         {0, 1225, 0, 0, 0, ""},
         none,
         none},
        {"fixed+keys",
         [](auto& c) {
             return H::holidayWithKeyForMonthAndDay("k", "n", 1, 6, std::string("i"), std::string("s"), c);
         },
         {0, 106, 0, 0, 0, ""},
         "i",
         "s"},
        {"list",
         [](auto& c) { return H::holidayWithKeyForList("k", "n", "2026-01-01, 2027-01-01", c); },
         {1, 0, 0, 0, 0, "2026-01-01, 2027-01-01"},
         none,
         none},
        {"list+keys",
         [](auto& c) {
             return H::holidayWithKeyForList("k", "n", "2026-01-01", std::string("i"), std::nullopt, c);
         },
         {1, 0, 0, 0, 0, "2026-01-01"},
         "i",
         std::nullopt},
        {"weekday",
         [](auto& c) { return H::holidayWithKeyForMonthAndOccurrence("k", "n", 11, 4, 5, c); },
         {2, 0, 11, 5, 4, ""},
         none,
         none},
        {"weekday+keys",
         [](auto& c) {
             return H::holidayWithKeyForMonthAndOccurrence("k", "n", 5, 5, 2, std::nullopt, std::string("s"),
                                                           c);
         },
         {2, 0, 5, 2, 5, ""},
         std::nullopt,
         "s"},
        {"easter",
         [](auto& c) { return H::holidayWithKeyForEaster("k", "n", -2, c); },
         {3, -2, 0, 0, 0, ""},
         none,
         none},
        {"easter+keys",
         [](auto& c) {
             return H::holidayWithKeyForEaster("k", "n", 1, std::string("i"), std::string("s"), c);
         },
         {3, 1, 0, 0, 0, ""},
         "i",
         "s"},
        {"orthodox",
         [](auto& c) { return H::holidayWithKeyForOrthodoxEaster("k", "n", 0, c); },
         {4, 0, 0, 0, 0, ""},
         none,
         none},
        {"orthodox+keys",
         [](auto& c) {
             return H::holidayWithKeyForOrthodoxEaster("k", "n", 49, std::string("i"), std::string("s"), c);
         },
         {4, 49, 0, 0, 0, ""},
         "i",
         "s"},
        {"jewish",
         [](auto& c) { return H::holidayWithKeyForJewishMonth("k", "n", 8, 15, 1, c); },
         {5, 1, 8, 15, 0, ""},
         none,
         none},
        {"islamic",
         [](auto& c) { return H::holidayWithKeyForIslamicMonth("k", "n", 10, 1, 0, c); },
         {6, 0, 10, 1, 0, ""},
         none,
         none},
        {"chinese",
         [](auto& c) { return H::holidayWithKeyForChineseMonth("k", "n", 1, 1, -1, c); },
         {7, -1, 1, 1, 0, ""},
         none,
         none},
        {"chinese+keys",
         [](auto& c) {
             return H::holidayWithKeyForChineseMonth("k", "n", 8, 15, 0, std::string("i"), std::string("s"),
                                                     c);
         },
         {7, 0, 8, 15, 0, ""},
         "i",
         "s"},
        {"japanese",
         [](auto& c) { return H::holidayWithKeyForJapaneseMonth("k", "n", 1, 1, 0, c); },
         {8, 0, 1, 1, 0, ""},
         none,
         none},
    };
    context->performAndWait([&] {
        for (const auto& c : cases) {
            auto h = c.make(*context);
            ASSERT_TRUE(h) << c.name;
            EXPECT_EQ(h->key(), std::optional<std::string>("k")) << c.name;
            EXPECT_EQ(h->name(), std::optional<std::string>("n")) << c.name;
            EXPECT_EQ(h->dateType(), std::optional<int>(c.rule.dateType)) << c.name;
            const HolidayRule r = h->rule();
            EXPECT_EQ(r.dateRegular, c.rule.dateRegular) << c.name;
            EXPECT_EQ(r.dateMonth, c.rule.dateMonth) << c.name;
            EXPECT_EQ(r.dateDay, c.rule.dateDay) << c.name;
            EXPECT_EQ(r.dateOrdinal, c.rule.dateOrdinal) << c.name;
            EXPECT_EQ(r.dateList, c.rule.dateList) << c.name;
            EXPECT_EQ(h->overrideImageKey(), c.imageKey) << c.name;
            EXPECT_EQ(h->overrideStringKey(), c.stringKey) << c.name;
        }
        auto group = HolidayGroup::groupWithKey("CZ_holidays", "Czechia", HolidayGroupTypeCountry, *context);
        group->addHoliday(H::holidayWithKeyForMonthAndDay("b", "B", 5, 1, *context));
        group->addHoliday(H::holidayWithKeyForMonthAndDay("a", "A", 5, 8, *context));
        EXPECT_EQ(group->key(), std::optional<std::string>("CZ_holidays"));
        EXPECT_EQ(group->type(), std::optional<int>(0));
        ASSERT_EQ(group->sortedHolidays().size(), 2u);
        EXPECT_EQ(group->sortedHolidays()[0]->key(), std::optional<std::string>("a"));
        fnd::Error error;
        EXPECT_TRUE(testsupport::succeeded(context->save()));
    });
}

} // namespace
