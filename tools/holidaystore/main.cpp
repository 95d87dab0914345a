// Builds the bundle's holiday store from the holiday table:
//
//   morvaines_holidaystore <folder with groups.tsv and holidays.tsv> <output .storedata>
//
// Every group and holiday is inserted through the entity factories into a
// scratch store of the "Holidays" configuration, which is then copied into
// one self-contained SQLite file (rollback journal, no side files) replacing
// the output only when complete.
#include "model/DataModel.h"
#include "model/Holiday.h"
#include "model/HolidayData.h"
#include "model/HolidayGroup.h"
#include "model/ModelTypes.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/data/PersistentStoreCoordinator.h"

#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>

namespace {

using morvaines::Holiday;
using morvaines::HolidayGroup;
using morvaines::HolidayRecord;

std::optional<std::string> optionalKey(const std::string& key) {
    if (key.empty())
        return std::nullopt;
    return key;
}

// The factory of the record's date type; false for a type no factory makes.
std::shared_ptr<Holiday> makeHoliday(const HolidayRecord& r, data::ManagedObjectContext& inc) {
    const auto image = optionalKey(r.overrideImageKey);
    const auto strings = optionalKey(r.overrideStringKey);
    const auto& rule = r.rule;
    std::shared_ptr<Holiday> holiday;
    switch (rule.dateType) {
    case morvaines::HolidayDateTypeFixed:
        return Holiday::holidayWithKeyForMonthAndDay(r.key, r.name, rule.dateRegular / 100,
                                                     rule.dateRegular % 100, image, strings, inc);
    case morvaines::HolidayDateTypeList:
        return Holiday::holidayWithKeyForList(r.key, r.name, rule.dateList, image, strings, inc);
    case morvaines::HolidayDateTypeWeekday:
        return Holiday::holidayWithKeyForMonthAndOccurrence(r.key, r.name, rule.dateMonth, rule.dateOrdinal,
                                                            rule.dateDay, image, strings, inc);
    case morvaines::HolidayDateTypeEaster:
        return Holiday::holidayWithKeyForEaster(r.key, r.name, rule.dateRegular, image, strings, inc);
    case morvaines::HolidayDateTypeOrthodoxEaster:
        return Holiday::holidayWithKeyForOrthodoxEaster(r.key, r.name, rule.dateRegular, image, strings, inc);
    case morvaines::HolidayDateTypeChinese:
        return Holiday::holidayWithKeyForChineseMonth(r.key, r.name, rule.dateMonth, rule.dateDay,
                                                      rule.dateRegular, image, strings, inc);
    case morvaines::HolidayDateTypeHebrew:
        holiday = Holiday::holidayWithKeyForJewishMonth(r.key, r.name, rule.dateMonth, rule.dateDay,
                                                        rule.dateRegular, inc);
        break;
    case morvaines::HolidayDateTypeIslamic:
        holiday = Holiday::holidayWithKeyForIslamicMonth(r.key, r.name, rule.dateMonth, rule.dateDay,
                                                         rule.dateRegular, inc);
        break;
    case morvaines::HolidayDateTypeJapanese:
        holiday = Holiday::holidayWithKeyForJapaneseMonth(r.key, r.name, rule.dateMonth, rule.dateDay,
                                                          rule.dateRegular, inc);
        break;
    default:
        return nullptr;
    }
    // These types have no factory with override keys.
    holiday->setOverrideImageKey(image);
    holiday->setOverrideStringKey(strings);
    return holiday;
}

void removeStoreFiles(const std::filesystem::path& path) {
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        std::filesystem::remove(path.string() + suffix, ec);
}

int run(const std::filesystem::path& folder, const std::filesystem::path& output) {
    auto table = morvaines::loadHolidayData(folder);
    if (!table) {
        std::cerr << "morvaines_holidaystore: " << table.error().localizedDescription() << "\n";
        return 1;
    }

    std::error_code ec;
    std::filesystem::create_directories(output.parent_path(), ec);
    const std::filesystem::path scratch = output.string() + ".build";
    removeStoreFiles(scratch);

    int status = 0;
    {
        auto coordinator = std::make_shared<data::PersistentStoreCoordinator>(morvaines::dataModel());
        auto added = coordinator->addPersistentStore(morvaines::kHolidaysConfiguration, scratch, {});
        if (!added) {
            std::cerr << "morvaines_holidaystore: cannot create " << scratch << ": "
                      << added.error().localizedDescription() << "\n";
            return 1;
        }
        auto store = *added;
        auto context =
            data::ManagedObjectContext::create(data::ManagedObjectContext::ConcurrencyType::PrivateQueue);
        context->setPersistentStoreCoordinator(coordinator);
        context->performAndWait([&] {
            std::map<std::string, std::shared_ptr<HolidayGroup>> groups;
            for (const auto& g : table->groups)
                groups[g.key] = HolidayGroup::groupWithKey(g.key, g.name, g.type, *context);
            for (const auto& record : table->holidays) {
                auto holiday = makeHoliday(record, *context);
                if (!holiday) {
                    std::cerr << "morvaines_holidaystore: holiday " << record.key << " has date type "
                              << record.rule.dateType << ", which no factory makes\n";
                    status = 1;
                    return;
                }
                for (const auto& key : record.groups)
                    groups.at(key)->addHoliday(holiday);
            }
            if (auto saved = context->save(); !saved) {
                std::cerr << "morvaines_holidaystore: saving failed: " << saved.error().localizedDescription()
                          << "\n";
                status = 1;
            }
        });
        if (status == 0) {
            if (auto copied = coordinator->copyPersistentStore(store, output); !copied) {
                std::cerr << "morvaines_holidaystore: cannot write " << output << ": "
                          << copied.error().localizedDescription() << "\n";
                status = 1;
            }
        }
        (void)coordinator->removePersistentStore(store);
    }
    removeStoreFiles(scratch);
    if (status == 0)
        std::cout << "morvaines_holidaystore: " << table->groups.size() << " groups, "
                  << table->holidays.size() << " holidays -> " << output.string() << "\n";
    return status;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: morvaines_holidaystore <holiday table folder> <output .storedata>\n";
        return 2;
    }
    return run(argv[1], argv[2]);
}
