#pragma once

// The short facts the event screen's info header shows under the name: the
// zodiac sign and the birthstone of a birthday, the traditional and the
// modern gift of an anniversary year. Each look-up gives the table key (the
// sign's or month's English name, the gift's key) and the localised text
// (tables "Zodiac", "Birthstones" and "Gifts").

#include <string>
#include <string_view>

namespace morvaines {

class MorvainesDate;

// The sign whose span (inclusive) holds the month and day ("Pisces" for 20
// March, "Aries" for 21 March).
std::string zodiacSignKey(int month, int day);
// The month's English name ("January") and its stones ("Garnet").
std::string birthstoneKey(int month);
std::string birthstoneDefault(int month);
// Whether the locale's country uses the British list of traditional gifts
// ("GB" and "IE").
bool usesBritishAnniversaryGifts(std::string_view countryCode);
// The gift key of anniversary `year` ("Paper", "Cotton" ...), "None" for a
// year without one.
std::string traditionalAnniversaryKey(int year, bool britishList);
std::string modernAnniversaryKey(int year);

// The localised texts, as the header shows them. The date is read in the
// Gregorian calendar (a date without year keeps its month and day); the
// traditional list follows the country of the environment's locale.
std::string zodiacSign(const MorvainesDate& date);
std::string birthstone(const MorvainesDate& date);
std::string traditionalAnniversary(int year);
std::string modernAnniversary(int year);

// The header's two facts lines ("Zodiac Sign: Aries\nBirthstone: Diamond"),
// or empty when the event shows none: only birthdays, and anniversaries
// whose date has a year (`anniversaryNumber` is the one reached next).
std::string eventFactsText(int eventType, const MorvainesDate& date, int anniversaryNumber);

} // namespace morvaines
