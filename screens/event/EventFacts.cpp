#include "screens/event/EventFacts.h"

#include "model/ModelTypes.h"
#include "model/MorvainesDate.h"
#include "model/ZoveVize.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/Localization.h"

#include <array>
#include <utility>

namespace morvaines {
namespace {

// The first day of each sign, in calendar order from 1 January: a date
// belongs to the last sign whose start is on or before it (Capricorn also
// holds the first days of January).
struct SignStart {
    int month;
    int day;
    const char* sign;
};
constexpr std::array<SignStart, 12> kSignStarts{{
    {1, 21, "Aquarius"},
    {2, 20, "Pisces"},
    {3, 21, "Aries"},
    {4, 21, "Taurus"},
    {5, 22, "Gemini"},
    {6, 22, "Cancer"},
    {7, 23, "Leo"},
    {8, 22, "Virgo"},
    {9, 24, "Libra"},
    {10, 23, "Scorpio"},
    {11, 22, "Sagittarius"},
    {12, 22, "Capricorn"},
}};

constexpr std::array<std::pair<const char*, const char*>, 12> kBirthstones{{
    {"January", "Garnet"},
    {"February", "Amethyst"},
    {"March", "Aquamarine, Bloodstone"},
    {"April", "Diamond"},
    {"May", "Emerald"},
    {"June", "Pearl, Moonstone, Alexandrite"},
    {"July", "Ruby"},
    {"August", "Peridot, Sardonyx"},
    {"September", "Sapphire"},
    {"October", "Opal, Tourmaline"},
    {"November", "Yellow Topaz, Citrine"},
    {"December", "Blue Topaz, Turquoise, Tanzanite"},
}};

struct TraditionalGift {
    int year;
    const char* general;
    const char* british;
};
constexpr std::array<TraditionalGift, 25> kTraditionalGifts{{
    {1, "Paper", "Cotton"},
    {2, "Cotton", "Paper"},
    {3, "Leather", "Leather"},
    {4, "LinenSilk", "FruitFlowers"},
    {5, "Wood", "Wood"},
    {6, "CandyIron", "Sugar"},
    {7, "WoolCopper", "Wool"},
    {8, "Bronze", "Salt"},
    {9, "PotteryWillow", "Copper"},
    {10, "TinAluminum", "Tin"},
    {11, "Steel", "Scent"},
    {12, "SilkLinen", "SilkLinen"},
    {13, "Lace", "Barometer"},
    {14, "Ivory", "Clock"},
    {15, "Crystal", "Crystal"},
    {20, "China", "China"},
    {25, "Silver", "Silver"},
    {30, "Pearl", "Pearl"},
    {35, "Coral", "Coral"},
    {40, "Ruby", "Ruby"},
    {45, "Sapphire", "Sapphire"},
    {50, "Gold", "Gold"},
    {55, "Emerald", "Emerald"},
    {60, "Diamond", "Diamond"},
    {65, "None", "Blue Sapphire"},
}};

// Years 1 to 25 in order, then the round years.
constexpr std::array<const char*, 25> kModernGiftsFirstYears{{
    "Clocks",
    "China",
    "CrystalGlass",
    "Appliances",
    "Silverware",
    "Wood",
    "DeskSetsPenPencilSets",
    "LinensLace",
    "LeatherGoods",
    "DiamondJewelry",
    "FashionJewelry",
    "PearlsColoredGems",
    "TextTiles",
    "GoldJewelry",
    "Watches",
    "SilverHolloware",
    "Furniture",
    "Percelain",
    "Bronze",
    "Platinum",
    "BrassNickel",
    "Copper",
    "SilverPlate",
    "MusicalInstruments",
    "SterlingSilver",
}};
constexpr std::array<std::pair<int, const char*>, 8> kModernGiftsRoundYears{{
    {30, "Diamond"},
    {35, "Jade"},
    {40, "Ruby"},
    {45, "Sapphire"},
    {50, "Gold"},
    {55, "Emerald"},
    {60, "Diamond"},
    {70, "Platinum"},
}};

constexpr const char* kNoGift = "None";

} // namespace

std::string zodiacSignKey(int month, int day) {
    const char* sign = kSignStarts.back().sign; // 1 to 20 January
    for (const SignStart& start : kSignStarts) {
        if (month > start.month || (month == start.month && day >= start.day))
            sign = start.sign;
    }
    return sign;
}

std::string birthstoneKey(int month) {
    return month >= 1 && month <= 12 ? kBirthstones[static_cast<std::size_t>(month - 1)].first : "";
}

std::string birthstoneDefault(int month) {
    return month >= 1 && month <= 12 ? kBirthstones[static_cast<std::size_t>(month - 1)].second : "";
}

bool usesBritishAnniversaryGifts(std::string_view countryCode) {
    return countryCode == "GB" || countryCode == "IE";
}

std::string traditionalAnniversaryKey(int year, bool britishList) {
    for (const TraditionalGift& gift : kTraditionalGifts) {
        if (gift.year == year)
            return britishList ? gift.british : gift.general;
    }
    return kNoGift;
}

std::string modernAnniversaryKey(int year) {
    if (year >= 1 && year <= static_cast<int>(kModernGiftsFirstYears.size()))
        return kModernGiftsFirstYears[static_cast<std::size_t>(year - 1)];
    for (const auto& [round, gift] : kModernGiftsRoundYears) {
        if (round == year)
            return gift;
    }
    return kNoGift;
}

std::string zodiacSign(const MorvainesDate& date) {
    const std::string key = zodiacSignKey(static_cast<int>(date.month()), static_cast<int>(date.day()));
    return fnd::localizedString(key, key, "Zodiac");
}

std::string birthstone(const MorvainesDate& date) {
    const int month = static_cast<int>(date.month());
    return fnd::localizedString(birthstoneKey(month), birthstoneDefault(month), "Birthstones");
}

std::string traditionalAnniversary(int year) {
    const bool british = usesBritishAnniversaryGifts(localeCountryCode(fnd::currentLocaleIdentifier()));
    return fnd::localizedString(traditionalAnniversaryKey(year, british), {}, "Gifts");
}

std::string modernAnniversary(int year) {
    return fnd::localizedString(modernAnniversaryKey(year), {}, "Gifts");
}

std::string eventFactsText(int eventType, const MorvainesDate& date, int anniversaryNumber) {
    std::string first, second;
    if (eventType == EventTypeBirthday) {
        first = fnd::formatLocalized("ZodiacSignFormat", "Zodiac Sign: %@", fnd::kDefaultStringsTable,
                                     {fnd::Value(zodiacSign(date))});
        second = fnd::formatLocalized("BirthstoneFormat", "Birthstone: %@", fnd::kDefaultStringsTable,
                                      {fnd::Value(birthstone(date))});
    } else if (eventType == EventTypeAnniversary && date.year() != DateNoYear) {
        first = fnd::formatLocalized("TraditionalAnniversaryGiftFormat", "Traditional: %@",
                                     fnd::kDefaultStringsTable,
                                     {fnd::Value(traditionalAnniversary(anniversaryNumber))});
        second = fnd::formatLocalized("ModernAnniversaryGiftFormat", "Modern: %@", fnd::kDefaultStringsTable,
                                      {fnd::Value(modernAnniversary(anniversaryNumber))});
    } else {
        return {};
    }
    return first + "\n" + second;
}

} // namespace morvaines
