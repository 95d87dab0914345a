#pragma once

#include "model/HolidayRules.h"
#include "model/MorvainesDate.h"
#include "platform/data/ManagedObject.h"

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
