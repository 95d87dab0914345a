#pragma once

#include "platform/data/ManagedObject.h"

namespace data {
class ManagedObjectContext;
}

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
    // Inserts a new group into `inc` (the holiday store is built with it;
    // nothing at run time calls it).
    static std::shared_ptr<HolidayGroup> groupWithKey(const std::string& key, const std::string& name, int type,
                                                      data::ManagedObjectContext& inc);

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
