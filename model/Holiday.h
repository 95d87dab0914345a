#pragma once

#include "model/HolidayRules.h"
#include "model/MorvainesDate.h"
#include "platform/data/ManagedObject.h"

namespace data {
class ManagedObjectContext;
}

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace morvaines {

class HolidayGroup;

// A holiday definition of the holiday store (entity "Holiday"); the rule
// fields are read by the functions of HolidayRules.h.
class Holiday : public data::ManagedObject {
public:
    // Factories: each inserts a new holiday into `inc` and fills its key,
    // name and rule. The holiday store is built with them; nothing at run
    // time calls them. The variants with override keys set those afterwards
    // (an empty optional leaves the key nil).
    // Fixed month and day (dateRegular = MMDD).
    static std::shared_ptr<Holiday> holidayWithKeyForMonthAndDay(const std::string& key, const std::string& name,
                                                                 int month, int day, data::ManagedObjectContext& inc);
    static std::shared_ptr<Holiday> holidayWithKeyForMonthAndDay(const std::string& key, const std::string& name,
                                                                 int month, int day,
                                                                 std::optional<std::string> overrideImageKey,
                                                                 std::optional<std::string> overrideStringKey,
                                                                 data::ManagedObjectContext& inc);
    // A list of "yyyy-MM-dd" days separated by ", ".
    static std::shared_ptr<Holiday> holidayWithKeyForList(const std::string& key, const std::string& name,
                                                          const std::string& list, data::ManagedObjectContext& inc);
    static std::shared_ptr<Holiday> holidayWithKeyForList(const std::string& key, const std::string& name,
                                                          const std::string& list,
                                                          std::optional<std::string> overrideImageKey,
                                                          std::optional<std::string> overrideStringKey,
                                                          data::ManagedObjectContext& inc);
    // The `occurrence`-th weekday `day` (1 Sunday .. 7 Saturday) of `month`.
    static std::shared_ptr<Holiday> holidayWithKeyForMonthAndOccurrence(const std::string& key,
                                                                        const std::string& name, int month,
                                                                        int occurrence, int day,
                                                                        data::ManagedObjectContext& inc);
    static std::shared_ptr<Holiday> holidayWithKeyForMonthAndOccurrence(
        const std::string& key, const std::string& name, int month, int occurrence, int day,
        std::optional<std::string> overrideImageKey, std::optional<std::string> overrideStringKey,
        data::ManagedObjectContext& inc);
    // Western Easter plus `dayAdjustment` days.
    static std::shared_ptr<Holiday> holidayWithKeyForEaster(const std::string& key, const std::string& name,
                                                            int dayAdjustment, data::ManagedObjectContext& inc);
    static std::shared_ptr<Holiday> holidayWithKeyForEaster(const std::string& key, const std::string& name,
                                                            int dayAdjustment,
                                                            std::optional<std::string> overrideImageKey,
                                                            std::optional<std::string> overrideStringKey,
                                                            data::ManagedObjectContext& inc);
    // Orthodox Easter plus `dayAdjustment` days.
    static std::shared_ptr<Holiday> holidayWithKeyForOrthodoxEaster(const std::string& key, const std::string& name,
                                                                    int dayAdjustment,
                                                                    data::ManagedObjectContext& inc);
    static std::shared_ptr<Holiday> holidayWithKeyForOrthodoxEaster(const std::string& key, const std::string& name,
                                                                    int dayAdjustment,
                                                                    std::optional<std::string> overrideImageKey,
                                                                    std::optional<std::string> overrideStringKey,
                                                                    data::ManagedObjectContext& inc);
    // Month and day of the Hebrew, Islamic, Chinese or Japanese calendar
    // plus `adjustment` days.
    static std::shared_ptr<Holiday> holidayWithKeyForJewishMonth(const std::string& key, const std::string& name,
                                                                 int month, int day, int adjustment,
                                                                 data::ManagedObjectContext& inc);
    static std::shared_ptr<Holiday> holidayWithKeyForIslamicMonth(const std::string& key, const std::string& name,
                                                                  int month, int day, int adjustment,
                                                                  data::ManagedObjectContext& inc);
    static std::shared_ptr<Holiday> holidayWithKeyForChineseMonth(const std::string& key, const std::string& name,
                                                                  int month, int day, int adjustment,
                                                                  data::ManagedObjectContext& inc);
    static std::shared_ptr<Holiday> holidayWithKeyForChineseMonth(const std::string& key, const std::string& name,
                                                                  int month, int day, int adjustment,
                                                                  std::optional<std::string> overrideImageKey,
                                                                  std::optional<std::string> overrideStringKey,
                                                                  data::ManagedObjectContext& inc);
    static std::shared_ptr<Holiday> holidayWithKeyForJapaneseMonth(const std::string& key, const std::string& name,
                                                                   int month, int day, int adjustment,
                                                                   data::ManagedObjectContext& inc);

    std::optional<std::string> key();
    void setKey(std::optional<std::string> v);
    std::optional<std::string> name();
    void setName(std::optional<std::string> v);
    std::optional<int> dateType();
    void setDateType(std::optional<int> v);
    std::optional<int> dateRegular();
    void setDateRegular(std::optional<int> v);
    std::optional<int> dateMonth();
    void setDateMonth(std::optional<int> v);
    std::optional<int> dateDay();
    void setDateDay(std::optional<int> v);
    std::optional<int> dateOrdinal();
    void setDateOrdinal(std::optional<int> v);
    std::optional<std::string> dateList();
    void setDateList(std::optional<std::string> v);
    std::optional<std::string> overrideImageKey();
    void setOverrideImageKey(std::optional<std::string> v);
    std::optional<std::string> overrideStringKey();
    void setOverrideStringKey(std::optional<std::string> v);

    std::vector<std::shared_ptr<HolidayGroup>> groups();

    // The definition as the rules read it (nil fields as 0 / "").
    HolidayRule rule();
    // The first date on or after `day` (for lists strictly after), or none.
    std::optional<MorvainesDate> nextOccurrenceDate(const MorvainesDate& day);
    // From today.
    std::optional<MorvainesDate> nextOccurrenceDate();
    // The date in `year`, or the last answer of the search (another year).
    std::optional<MorvainesDate> dateInYear(int year);
};

} // namespace morvaines
