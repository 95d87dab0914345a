#pragma once

#include "platform/data/ManagedObject.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace morvaines {

class Holiday;

// `type` of HolidayGroup.
enum HolidayGroupType : int {
    HolidayGroupTypeCountry = 0,
    HolidayGroupTypeReligionAndOther = 1,
};

// A group of holidays of the holiday store (entity "HolidayGroup"): a
// country, or a religion and other kinds.
class HolidayGroup : public data::ManagedObject {
public:
    std::optional<std::string> key();
    void setKey(std::optional<std::string> v);
    std::optional<std::string> name();
    void setName(std::optional<std::string> v);
    std::optional<int> type();
    void setType(std::optional<int> v);
    // The group of the device's own country (set at each store load).
    std::optional<bool> homeCountry();
    void setHomeCountry(std::optional<bool> v);

    std::vector<std::shared_ptr<Holiday>> holidays();
    // The holidays by name, ascending (nil names first).
    std::vector<std::shared_ptr<Holiday>> sortedHolidays();
    void addHoliday(const std::shared_ptr<Holiday>& holiday);
};

} // namespace morvaines
