/*
 * Tests the ics layer's text handling. It checks serialize/parse round trips with folding at 75
 * octets on UTF-8 character boundaries, and text escaping in both directions. It checks tolerant
 * reading of input written by other tools, rejection of malformed structure with a "line
 * "-prefixed error, and parsing of date-time and duration values. The helpers split output into
 * CRLF lines, check UTF-8 validity, and put one property inside a VEVENT inside a VCALENDAR, so
 * each serialize call gets a complete tree.
 */
#include "platform/calendarstore/ICalendar.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace ics = calstore::ics;

namespace {

// Splits text into physical lines. A final piece with no CRLF fails the test and is dropped rather
// than returned.
std::vector<std::string> physicalLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find("\r\n", pos);
        EXPECT_NE(end, std::string::npos) << "every line ends with CRLF";
        if (end == std::string::npos)
            break;
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}

bool validUtf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the continuation count: 110xxxxx gives 1, 1110xxxx gives 2, 11110xxx
        // gives 3. A stray continuation byte (10xxxxxx) or a longer lead gives -1.
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        // Rejects a sequence cut off at the end. For "é" (two bytes) at i=0, extra=1 and 1 >= 2 is
        // false, so it passes.
        if (extra < 0 || i + extra >= s.size())
            return false;
        for (int k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += extra + 1;
    }
    return true;
}

// The VERSION property keeps the root well formed, so the test's property is the only one in the
// nested event.
ics::Component wrap(const std::string& name, const std::string& value) {
    ics::Component event{"VEVENT", {{name, {}, value}}, {}};
    return ics::Component{"VCALENDAR", {{"VERSION", {}, "2.0"}}, {event}};
}

} // namespace

TEST(ICalendarFormat, FoldsAt75OctetsWithoutSplittingCharactersAndUnfoldsBack) {
    // The values mix 1-, 2-, 3- and 4-byte characters, so fold points land at different offsets
    // inside multi-byte sequences. Continuation lines begin with a space, which leaves 74 octets
    // for content.
    const std::vector<std::string> values = {
        std::string(200, 'a'),
        "Příliš žluťoučký kůň úpěl ďábelské ódy. Příliš žluťoučký kůň úpěl ďábelské ódy. Konec.",
        "🎂🎉🎁🎂🎉🎁🎂🎉🎁🎂🎉🎁🎂🎉🎁🎂🎉🎁🎂🎉🎁🎂🎉🎁🎂🎉🎁🎂🎉🎁",
        "x🎂" + std::string(71, 'y') + "誕生日おめでとう誕生日おめでとう誕生日おめでとう誕生日おめでとう",
        std::string(73, 'b'), // exactly 75 octets with "X:"
    };
    for (const std::string& value : values) {
        SCOPED_TRACE(value);
        std::string text = ics::serialize(wrap("X-LONG", value));
        for (const std::string& line : physicalLines(text)) {
            EXPECT_LE(line.size(), 75u);
            EXPECT_TRUE(validUtf8(line)) << "a piece splits a character: " << line;
        }
        auto parsed = ics::parse(text);
        ASSERT_TRUE(parsed);
        ASSERT_EQ(parsed->components.size(), 1u);
        EXPECT_EQ(parsed->components[0].property("X-LONG")->value, value);
    }
    // 75 octets fit on one line with no fold. At 76, the last 'c' moves to a continuation line "
    // c".
    EXPECT_EQ(ics::foldLine(std::string(75, 'c')), std::string(75, 'c') + "\r\n");
    EXPECT_EQ(ics::foldLine(std::string(76, 'c')), std::string(75, 'c') + "\r\n c\r\n");
}

TEST(ICalendarFormat, TextEscapingRoundTrips) {
    struct Case {
        std::string text, escaped;
    };
    const std::vector<Case> cases = {
        {"plain", "plain"},
        {"a;b,c\\d", "a\\;b\\,c\\\\d"},
        {"line1\nline2", "line1\\nline2"},
        {"ends with backslash\\", "ends with backslash\\\\"},
        {"Morvaines+:ABC-1", "Morvaines+:ABC-1"},
    };
    // Each case is checked in both directions, so escaping must be exactly reversible for these
    // inputs.
    for (const Case& c : cases) {
        EXPECT_EQ(ics::escapeText(c.text), c.escaped);
        EXPECT_EQ(ics::unescapeText(c.escaped), c.text);
    }
    // Written by others: CRLF inside text, capital \N, an escaped colon.
    EXPECT_EQ(ics::escapeText("a\r\nb"), "a\\nb");
    // Reading accepts more than writing produces: \N becomes a newline and \: becomes a colon,
    // while CRLF in text is written as a single \n.
    EXPECT_EQ(ics::unescapeText("a\\Nb\\:c"), "a\nb:c");
}

TEST(ICalendarFormat, ReadsTolerantlyWhatOthersWrite) {
    // The input starts with a byte-order mark and uses bare LF endings. It also has a blank line,
    // lowercase begin/end, a tab-led continuation, and a quoted parameter holding ':' and ';'.
    const std::string text = "\xEF\xBB\xBF"
                             "BEGIN:VCALENDAR\n"
                             "VERSION:2.0\n"
                             "\n"
                             "begin:vevent\n"
                             "DTSTART;TZID=\"Odd:Zone;Name\":20260315T090000\n"
                             "SUMMARY:folded with a\n"
                             "\t tab\n"
                             "X-UNKNOWN;X-P=1,2:value\r\n"
                             "end:vevent\n"
                             "END:VCALENDAR\n\n";
    auto root = ics::parse(text);
    ASSERT_TRUE(root) << root.error().localizedDescription();
    ASSERT_EQ(root->components.size(), 1u);
    const ics::Component& event = root->components[0];
    EXPECT_EQ(event.name, "VEVENT");
    EXPECT_EQ(event.property("DTSTART")->parameter("TZID"), "Odd:Zone;Name");
    EXPECT_EQ(event.property("DTSTART")->value, "20260315T090000");
    // Unfolding removes only the leading tab, so "folded with a" joined with " tab" keeps the
    // space.
    EXPECT_EQ(event.property("SUMMARY")->value, "folded with a tab");
    // An unquoted comma splits one parameter into several values.
    EXPECT_EQ(event.property("X-UNKNOWN")->parameters[0].values, (std::vector<std::string>{"1", "2"}));
    // Written again, a parameter that needs quotes gets them.
    EXPECT_NE(ics::serialize(*root).find("DTSTART;TZID=\"Odd:Zone;Name\":20260315T090000\r\n"),
              std::string::npos);
}

TEST(ICalendarFormat, RejectsBrokenStructure) {
    // The inputs cover a missing colon, a mismatched or missing END, a property outside the root,
    // and two roots. They also cover a leading continuation, an unclosed quote, a VEVENT root,
    // empty input and binary data.
    const std::vector<std::string> broken = {
        "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY no colon\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
        "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nEND:VCALENDAR\r\n",
        "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nEND:VEVENT\r\n",
        "SUMMARY:outside\r\nBEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n",
        "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\nBEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n",
        " continuation\r\nBEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n",
        "BEGIN:VCALENDAR\r\nX-A;P=\"unclosed:v\r\nEND:VCALENDAR\r\n",
        "BEGIN:VEVENT\r\nEND:VEVENT\r\n",
        "",
        "\x89PNG\r\n\x1a\n",
    };
    for (const std::string& text : broken) {
        auto parsed = ics::parse(text);
        ASSERT_FALSE(parsed) << text;
        EXPECT_EQ(parsed.error().domain, ics::kParseErrorDomain) << text;
        // rfind at position 0 tests only whether the message starts with "line ".
        EXPECT_EQ(parsed.error().localizedDescription().rfind("line ", 0), 0u) << text;
    }
}

TEST(ICalendarFormat, DateTimeAndDurationValues) {
    struct Case {
        ics::Property property;
        bool valid, isDate, utc;
        int year, month, day, hour, minute;
        std::string tzid;
    };
    // An 8-digit value parses as a date even without VALUE=DATE. VALUE=DATE with a time part is
    // rejected, as are dashes, month 13 and hour 25. A trailing Z sets utc, and TZID is copied to
    // tzid.
    const std::vector<Case> cases = {
        {{"DTSTART", {{"VALUE", {"DATE"}}}, "20260320"}, true, true, false, 2026, 3, 20, 0, 0, ""},
        {{"DTSTART", {}, "20260320"}, true, true, false, 2026, 3, 20, 0, 0, ""},
        {{"DTSTART", {}, "20260320T101500Z"}, true, false, true, 2026, 3, 20, 10, 15, ""},
        {{"DTSTART", {{"TZID", {"America/New_York"}}}, "20260320T101500"},
         true,
         false,
         false,
         2026,
         3,
         20,
         10,
         15,
         "America/New_York"},
        {{"DTSTART", {{"VALUE", {"DATE"}}}, "20260320T101500"}, false, false, false, 0, 0, 0, 0, 0, ""},
        {{"DTSTART", {}, "2026-03-20"}, false, false, false, 0, 0, 0, 0, 0, ""},
        {{"DTSTART", {}, "20261320"}, false, false, false, 0, 0, 0, 0, 0, ""},
        {{"DTSTART", {}, "20260320T251500"}, false, false, false, 0, 0, 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.property.value);
        auto dt = ics::parseDateTime(c.property);
        ASSERT_EQ(dt.has_value(), c.valid);
        if (!dt)
            continue;
        EXPECT_EQ(dt->isDate, c.isDate);
        EXPECT_EQ(dt->utc, c.utc);
        EXPECT_EQ(dt->year, c.year);
        EXPECT_EQ(dt->month, c.month);
        EXPECT_EQ(dt->day, c.day);
        EXPECT_EQ(dt->hour, c.hour);
        EXPECT_EQ(dt->minute, c.minute);
        EXPECT_EQ(dt->tzid, c.tzid);
    }
    // Units add up: PT1H30M = 3600 + 1800 = 5400, and P1DT2H = 86400 + 7200 = 93600.
    EXPECT_EQ(ics::parseDuration("P1D"), 86400);
    EXPECT_EQ(ics::parseDuration("PT1H30M"), 5400);
    EXPECT_EQ(ics::parseDuration("-PT15M"), -900);
    EXPECT_EQ(ics::parseDuration("P2W"), 14 * 86400);
    EXPECT_EQ(ics::parseDuration("P1DT2H"), 93600);
    EXPECT_FALSE(ics::parseDuration("P"));
    EXPECT_FALSE(ics::parseDuration("1D"));
    // D is accepted only before T, so "PT1D" fails, as do a bare "P" and a missing P.
    EXPECT_FALSE(ics::parseDuration("PT1D"));
}
