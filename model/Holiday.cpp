#include "model/Holiday.h"

#include "model/EntityAccess.h"
#include "model/HolidayGroup.h"
#include "model/ModelTypes.h"
#include "platform/data/ManagedObjectContext.h"

namespace morvaines {

using detail::intValue;
using detail::setIntValue;

std::optional<std::string> Holiday::key() {
    return stringValue("key");
}
void Holiday::setKey(std::optional<std::string> v) {
    setString("key", std::move(v));
}
std::optional<std::string> Holiday::name() {
    return stringValue("name");
}
void Holiday::setName(std::optional<std::string> v) {
    setString("name", std::move(v));
}
std::optional<int> Holiday::dateType() {
    return intValue(*this, "dateType");
}
void Holiday::setDateType(std::optional<int> v) {
    setIntValue(*this, "dateType", v);
}
std::optional<int> Holiday::dateRegular() {
    return intValue(*this, "dateRegular");
}
void Holiday::setDateRegular(std::optional<int> v) {
    setIntValue(*this, "dateRegular", v);
}
std::optional<int> Holiday::dateMonth() {
    return intValue(*this, "dateMonth");
}
void Holiday::setDateMonth(std::optional<int> v) {
    setIntValue(*this, "dateMonth", v);
}
std::optional<int> Holiday::dateDay() {
    return intValue(*this, "dateDay");
}
void Holiday::setDateDay(std::optional<int> v) {
    setIntValue(*this, "dateDay", v);
}
std::optional<int> Holiday::dateOrdinal() {
    return intValue(*this, "dateOrdinal");
}
void Holiday::setDateOrdinal(std::optional<int> v) {
    setIntValue(*this, "dateOrdinal", v);
}
std::optional<std::string> Holiday::dateList() {
    return stringValue("dateList");
}
void Holiday::setDateList(std::optional<std::string> v) {
    setString("dateList", std::move(v));
}
std::optional<std::string> Holiday::overrideImageKey() {
    return stringValue("overrideImageKey");
}
void Holiday::setOverrideImageKey(std::optional<std::string> v) {
    setString("overrideImageKey", std::move(v));
}
std::optional<std::string> Holiday::overrideStringKey() {
    return stringValue("overrideStringKey");
}
void Holiday::setOverrideStringKey(std::optional<std::string> v) {
    setString("overrideStringKey", std::move(v));
}

std::vector<std::shared_ptr<HolidayGroup>> Holiday::groups() {
    std::vector<std::shared_ptr<HolidayGroup>> result;
    for (const auto& object : objects("groups"))
        if (auto group = std::dynamic_pointer_cast<HolidayGroup>(object))
            result.push_back(std::move(group));
    return result;
}

HolidayRule Holiday::rule() {
    HolidayRule r;
    r.dateType = dateType().value_or(0);
    r.dateRegular = dateRegular().value_or(0);
    r.dateMonth = dateMonth().value_or(0);
    r.dateDay = dateDay().value_or(0);
    r.dateOrdinal = dateOrdinal().value_or(0);
    r.dateList = dateList().value_or("");
    return r;
}

std::optional<MorvainesDate> Holiday::nextOccurrenceDate(const MorvainesDate& day) {
    return morvaines::nextOccurrenceDate(rule(), day);
}

std::optional<MorvainesDate> Holiday::nextOccurrenceDate() {
    return morvaines::nextOccurrenceDate(rule());
}

std::optional<MorvainesDate> Holiday::dateInYear(int year) {
    return morvaines::dateInYear(rule(), year);
}

namespace {

// A new holiday with its key, name and date type; the other rule fields nil.
// The holiday definitions are built into a store made for them: a context
// without it is a programming error.
std::shared_ptr<Holiday> insertHoliday(const std::string& key, const std::string& name, int dateType,
                                       data::ManagedObjectContext& inc) {
    auto holiday = inc.insertNewObject<Holiday>(kHolidayEntity).value();
    holiday->setKey(key);
    holiday->setName(name);
    holiday->setDateType(dateType);
    return holiday;
}

std::shared_ptr<Holiday> withOverrides(std::shared_ptr<Holiday> holiday, std::optional<std::string> imageKey,
                                       std::optional<std::string> stringKey) {
    holiday->setOverrideImageKey(std::move(imageKey));
    holiday->setOverrideStringKey(std::move(stringKey));
    return holiday;
}

std::shared_ptr<Holiday> calendarHoliday(const std::string& key, const std::string& name, int dateType, int month,
                                         int day, int adjustment, data::ManagedObjectContext& inc) {
    auto holiday = insertHoliday(key, name, dateType, inc);
    holiday->setDateMonth(month);
    holiday->setDateDay(day);
    holiday->setDateRegular(adjustment);
    return holiday;
}

} // namespace

std::shared_ptr<Holiday> Holiday::holidayWithKeyForMonthAndDay(const std::string& key, const std::string& name,
                                                               int month, int day, data::ManagedObjectContext& inc) {
    auto holiday = insertHoliday(key, name, HolidayDateTypeFixed, inc);
    holiday->setDateRegular(month * 100 + day);
    return holiday;
}

std::shared_ptr<Holiday> Holiday::holidayWithKeyForMonthAndDay(const std::string& key, const std::string& name,
                                                               int month, int day,
                                                               std::optional<std::string> overrideImageKey,
                                                               std::optional<std::string> overrideStringKey,
                                                               data::ManagedObjectContext& inc) {
    return withOverrides(holidayWithKeyForMonthAndDay(key, name, month, day, inc), std::move(overrideImageKey),
                         std::move(overrideStringKey));
}

std::shared_ptr<Holiday> Holiday::holidayWithKeyForList(const std::string& key, const std::string& name,
                                                        const std::string& list, data::ManagedObjectContext& inc) {
    auto holiday = insertHoliday(key, name, HolidayDateTypeList, inc);
    holiday->setDateList(list);
    return holiday;
}

std::shared_ptr<Holiday> Holiday::holidayWithKeyForList(const std::string& key, const std::string& name,
                                                        const std::string& list,
                                                        std::optional<std::string> overrideImageKey,
                                                        std::optional<std::string> overrideStringKey,
                                                        data::ManagedObjectContext& inc) {
    return withOverrides(holidayWithKeyForList(key, name, list, inc), std::move(overrideImageKey),
                         std::move(overrideStringKey));
}

std::shared_ptr<Holiday> Holiday::holidayWithKeyForMonthAndOccurrence(const std::string& key,
                                                                      const std::string& name, int month,
                                                                      int occurrence, int day,
                                                                      data::ManagedObjectContext& inc) {
    auto holiday = insertHoliday(key, name, HolidayDateTypeWeekday, inc);
    holiday->setDateMonth(month);
    holiday->setDateOrdinal(occurrence);
    holiday->setDateDay(day);
    return holiday;
}

std::shared_ptr<Holiday> Holiday::holidayWithKeyForMonthAndOccurrence(
    const std::string& key, const std::string& name, int month, int occurrence, int day,
    std::optional<std::string> overrideImageKey, std::optional<std::string> overrideStringKey,
    data::ManagedObjectContext& inc) {
    return withOverrides(holidayWithKeyForMonthAndOccurrence(key, name, month, occurrence, day, inc),
                         std::move(overrideImageKey), std::move(overrideStringKey));
}

std::shared_ptr<Holiday> Holiday::holidayWithKeyForEaster(const std::string& key, const std::string& name,
                                                          int dayAdjustment, data::ManagedObjectContext& inc) {
    auto holiday = insertHoliday(key, name, HolidayDateTypeEaster, inc);
    holiday->setDateRegular(dayAdjustment);
    return holiday;
}

std::shared_ptr<Holiday> Holiday::holidayWithKeyForEaster(const std::string& key, const std::string& name,
                                                          int dayAdjustment,
                                                          std::optional<std::string> overrideImageKey,
                                                          std::optional<std::string> overrideStringKey,
                                                          data::ManagedObjectContext& inc) {
    return withOverrides(holidayWithKeyForEaster(key, name, dayAdjustment, inc), std::move(overrideImageKey),
                         std::move(overrideStringKey));
}

std::shared_ptr<Holiday> Holiday::holidayWithKeyForOrthodoxEaster(const std::string& key, const std::string& name,
                                                                  int dayAdjustment,
                                                                  data::ManagedObjectContext& inc) {
    auto holiday = insertHoliday(key, name, HolidayDateTypeOrthodoxEaster, inc);
    holiday->setDateRegular(dayAdjustment);
    return holiday;
}

std::shared_ptr<Holiday> Holiday::holidayWithKeyForOrthodoxEaster(const std::string& key, const std::string& name,
                                                                  int dayAdjustment,
                                                                  std::optional<std::string> overrideImageKey,
                                                                  std::optional<std::string> overrideStringKey,
                                                                  data::ManagedObjectContext& inc) {
    return withOverrides(holidayWithKeyForOrthodoxEaster(key, name, dayAdjustment, inc),
                         std::move(overrideImageKey), std::move(overrideStringKey));
}

std::shared_ptr<Holiday> Holiday::holidayWithKeyForJewishMonth(const std::string& key, const std::string& name,
                                                               int month, int day, int adjustment,
                                                               data::ManagedObjectContext& inc) {
    return calendarHoliday(key, name, HolidayDateTypeHebrew, month, day, adjustment, inc);
}

std::shared_ptr<Holiday> Holiday::holidayWithKeyForIslamicMonth(const std::string& key, const std::string& name,
                                                                int month, int day, int adjustment,
                                                                data::ManagedObjectContext& inc) {
    return calendarHoliday(key, name, HolidayDateTypeIslamic, month, day, adjustment, inc);
}

std::shared_ptr<Holiday> Holiday::holidayWithKeyForChineseMonth(const std::string& key, const std::string& name,
                                                                int month, int day, int adjustment,
                                                                data::ManagedObjectContext& inc) {
    return calendarHoliday(key, name, HolidayDateTypeChinese, month, day, adjustment, inc);
}

std::shared_ptr<Holiday> Holiday::holidayWithKeyForChineseMonth(const std::string& key, const std::string& name,
                                                                int month, int day, int adjustment,
                                                                std::optional<std::string> overrideImageKey,
                                                                std::optional<std::string> overrideStringKey,
                                                                data::ManagedObjectContext& inc) {
    return withOverrides(holidayWithKeyForChineseMonth(key, name, month, day, adjustment, inc),
                         std::move(overrideImageKey), std::move(overrideStringKey));
}

std::shared_ptr<Holiday> Holiday::holidayWithKeyForJapaneseMonth(const std::string& key, const std::string& name,
                                                                 int month, int day, int adjustment,
                                                                 data::ManagedObjectContext& inc) {
    return calendarHoliday(key, name, HolidayDateTypeJapanese, month, day, adjustment, inc);
}

} // namespace morvaines
