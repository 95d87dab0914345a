#include "model/Holiday.h"

#include "model/EntityAccess.h"
#include "model/HolidayGroup.h"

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

} // namespace morvaines
