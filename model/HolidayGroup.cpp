#include "model/HolidayGroup.h"

#include "model/EntityAccess.h"
#include "model/Holiday.h"
#include "model/ModelTypes.h"
#include "platform/data/ManagedObjectContext.h"

#include <algorithm>

namespace morvaines {

std::optional<std::string> HolidayGroup::key() {
    return stringValue("key");
}
void HolidayGroup::setKey(std::optional<std::string> v) {
    setString("key", std::move(v));
}
std::optional<std::string> HolidayGroup::name() {
    return stringValue("name");
}
void HolidayGroup::setName(std::optional<std::string> v) {
    setString("name", std::move(v));
}
std::optional<int> HolidayGroup::type() {
    return detail::intValue(*this, "type");
}
void HolidayGroup::setType(std::optional<int> v) {
    detail::setIntValue(*this, "type", v);
}
std::optional<bool> HolidayGroup::homeCountry() {
    return boolValue("homeCountry");
}
void HolidayGroup::setHomeCountry(std::optional<bool> v) {
    setBool("homeCountry", v);
}

std::vector<std::shared_ptr<Holiday>> HolidayGroup::holidays() {
    std::vector<std::shared_ptr<Holiday>> result;
    for (const auto& object : objects("holidays"))
        if (auto holiday = std::dynamic_pointer_cast<Holiday>(object))
            result.push_back(std::move(holiday));
    return result;
}

std::vector<std::shared_ptr<Holiday>> HolidayGroup::sortedHolidays() {
    std::vector<std::shared_ptr<Holiday>> result = holidays();
    std::vector<std::pair<std::optional<std::string>, std::shared_ptr<Holiday>>> keyed;
    keyed.reserve(result.size());
    for (auto& holiday : result)
        keyed.emplace_back(holiday->name(), holiday);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < keyed.size(); ++i)
        result[i] = std::move(keyed[i].second);
    return result;
}

std::shared_ptr<HolidayGroup> HolidayGroup::groupWithKey(const std::string& key, const std::string& name, int type,
                                                        data::ManagedObjectContext& inc) {
    // Built into a store made for the holidays: a context without it is a
    // programming error.
    auto group = inc.insertNewObject<HolidayGroup>(kHolidayGroupEntity).value();
    group->setKey(key);
    group->setName(name);
    group->setType(type);
    return group;
}

void HolidayGroup::addHoliday(const std::shared_ptr<Holiday>& holiday) {
    if (holiday)
        addObject("holidays", holiday);
}

} // namespace morvaines
