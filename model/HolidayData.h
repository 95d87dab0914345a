#pragma once

#include "model/HolidayRules.h"
#include "platform/foundation/Result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The holiday source table: the readable text the holiday store is built
// from. Two tab-separated files in resources/holidays/:
//
//   groups.tsv    key, type (0 countries, 1 religions and other), name
//   holidays.tsv  key, name, dateType, dateRegular, dateMonth, dateDay,
//                 dateOrdinal, dateList, overrideImageKey, overrideStringKey,
//                 groups (group keys separated by commas)
//
// Each file starts with a header line naming its columns (in any order);
// blank lines and lines starting with '#' are skipped; an empty number cell
// is 0. Country group keys start with the upper-case country code and "_"
// ("CZ_holidays"): the store marks the group of the device's country by it.
namespace morvaines {

inline constexpr const char* kHolidayDataErrorDomain = "MorvainesHolidayDataErrorDomain";

struct HolidayGroupRecord {
    std::string key;
    std::string name;
    int type = 0;
};

struct HolidayRecord {
    std::string key;
    std::string name;
    HolidayRule rule;
    std::string overrideImageKey;
    std::string overrideStringKey;
    std::vector<std::string> groups;
};

struct HolidayData {
    std::vector<HolidayGroupRecord> groups;
    std::vector<HolidayRecord> holidays;
};

// Parses the two files' texts. Refused, with an error naming the file and
// line: a missing column, a row with another number of cells than the
// header, a number cell that is not an integer, an empty or duplicate key, a
// holiday without groups or naming a group the groups file lacks, a date
// type outside 0-8, a list piece that is not a "yyyy-MM-dd" day.
fnd::Result<HolidayData> parseHolidayData(std::string_view groupsText, std::string_view holidaysText);
// The groups file's text alone, refused as parseHolidayData refuses it.
fnd::Result<std::vector<HolidayGroupRecord>> parseHolidayGroups(std::string_view groupsText);

// Reads groups.tsv and holidays.tsv from `folder`.
fnd::Result<HolidayData> loadHolidayData(const std::filesystem::path& folder);

// The main bundle's "holidays" folder.
fnd::Result<HolidayData> loadBundledHolidayData();

// The groups alone (a twentieth of the text), from groups.tsv in `folder`
// and in the main bundle's "holidays" folder: what telling a group's key
// from an unknown one needs.
fnd::Result<std::vector<HolidayGroupRecord>> loadHolidayGroups(const std::filesystem::path& folder);
fnd::Result<std::vector<HolidayGroupRecord>> loadBundledHolidayGroups();

} // namespace morvaines
