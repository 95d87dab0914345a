#include "platform/foundation/ContentLines.h"

#include "platform/foundation/AsciiText.h"
#include "platform/foundation/Text.h"

#include <gtest/gtest.h>

using fnd::ContentLine;
using fnd::ContentLineError;
using fnd::ContentLineSyntax;
using fnd::ContentParameter;

namespace {

// The folded pieces of a written line, without their CRLF.
std::vector<std::string> pieces(const std::string& folded) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < folded.size()) {
        std::size_t crlf = folded.find("\r\n", pos);
        EXPECT_NE(crlf, std::string::npos) << "a piece without CRLF";
        if (crlf == std::string::npos)
            break;
        out.push_back(folded.substr(pos, crlf - pos));
        pos = crlf + 2;
    }
    return out;
}

std::vector<std::string> unfoldAll(std::string_view text, fnd::LineEnds ends) {
    auto lines = fnd::splitPhysicalLines(text, ends);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < lines.size();) {
        std::string logical;
        i = fnd::unfoldLine(text, lines, i, logical);
        out.push_back(std::move(logical));
    }
    return out;
}

std::string bareName(std::string_view text) {
    return fnd::equalsIgnoringAsciiCase(text, "base64") ? "ENCODING" : "TYPE";
}

const ContentLineSyntax kStrict{};
const ContentLineSyntax kVCard{
    .groups = true, .lenientParameters = true, .caretEscapes = true, .bareParameterName = bareName};

} // namespace

// Every piece fits 75 octets and holds whole UTF-8 characters; unfolded, the
// pieces give the line back.
TEST(ContentLines, FoldsAt75OctetsWithoutSplittingCharacters) {
    const std::string cake = "\xF0\x9F\x8E\x82"; // 4 octets
    const std::string ae = "\xC3\xA4";           // 2 octets
    struct Case {
        std::string line;
        std::size_t pieceCount;
    };
    const Case cases[] = {
        {"", 1},
        {std::string(75, 'a'), 1},
        {std::string(76, 'a'), 2},
        {std::string(75 + 74, 'a'), 2},
        {std::string(75 + 74 + 1, 'a'), 3},
        // A character that would straddle octet 75 moves to the next piece.
        {std::string(73, 'a') + cake + "b", 2},
        {std::string(74, 'a') + ae + std::string(80, 'b'), 3},
        {[&] {
             std::string s;
             for (int i = 0; i < 60; ++i)
                 s += cake + ae + "\xE6\x97\xA5";
             return s;
         }(),
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string folded = fnd::foldContentLine(c.line);
        auto parts = pieces(folded);
        if (c.pieceCount) {
            EXPECT_EQ(parts.size(), c.pieceCount);
        }
        std::string joined;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            EXPECT_LE(parts[i].size(), fnd::kContentLineOctets);
            EXPECT_TRUE(fnd::isValidUtf8(parts[i])) << "piece " << i << " splits a character";
            if (i) {
                ASSERT_FALSE(parts[i].empty());
                EXPECT_EQ(parts[i][0], ' ');
            }
            joined += i ? parts[i].substr(1) : parts[i];
        }
        EXPECT_EQ(joined, c.line);
        EXPECT_EQ(unfoldAll(folded, fnd::LineEnds::LF), std::vector<std::string>{c.line});
    }
    // Invalid UTF-8 (a long run of continuation bytes) is still cut at 75.
    std::string junk(200, '\x80');
    EXPECT_EQ(pieces(fnd::foldContentLine(junk))[0].size(), 75u);
}

TEST(ContentLines, UnfoldsLinesAndKeepsTheirPlaces) {
    struct Case {
        std::string text;
        fnd::LineEnds ends;
        std::vector<std::string> logical;
    };
    const Case cases[] = {
        {"A:1\r\n B\r\n\tC\r\nD:2\r\n", fnd::LineEnds::LF, {"A:1BC", "D:2"}},
        {"A:1\n b\nD:2", fnd::LineEnds::LF, {"A:1b", "D:2"}},
        {"A:1\r", fnd::LineEnds::LF, {"A:1"}},
        // A blank line ends a folded line; a lone space continues with nothing.
        {"A:1\r\n\r\n \r\nB:2\r\n", fnd::LineEnds::LF, {"A:1", "", "B:2"}},
        // A CR inside a line is text, unless every CR ends a line.
        {"A:x\ry\r\n", fnd::LineEnds::LF, {"A:x\ry"}},
        {"A:x\ry\r\n", fnd::LineEnds::CRorLF, {"A:x", "y"}},
        {"A:1\r\r\n B", fnd::LineEnds::CRorLF, {"A:1", "B"}},
        {"", fnd::LineEnds::LF, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(unfoldAll(c.text, c.ends), c.logical);
    }
    // The byte ranges let a reader copy a property's lines verbatim.
    std::string text = "A:1\r\n B\nC:2";
    auto lines = fnd::splitPhysicalLines(text, fnd::LineEnds::CRorLF);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].next, 5u);
    EXPECT_EQ(lines[1].start, 5u);
    EXPECT_EQ(lines[1].next, 8u);
    EXPECT_EQ(lines[2].end, text.size());
    EXPECT_TRUE(fnd::isContinuationLine(text, lines[1]));
    EXPECT_FALSE(fnd::isContinuationLine(text, lines[2]));
}

TEST(ContentLines, TextEscapingRoundTrips) {
    struct Case {
        std::string text, escaped;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"a;b,c\\d", "a\\;b\\,c\\\\d"},
        {"two\nlines", "two\\nlines"},
        {"trailing\\", "trailing\\\\"},
        {"\\n is not a newline", "\\\\n is not a newline"},
        {"kůň: 🎂", "kůň: 🎂"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fnd::escapeContentText(c.text), c.escaped);
        EXPECT_EQ(fnd::unescapeContentText(c.escaped), c.text);
    }
    // What other writers produce.
    EXPECT_EQ(fnd::escapeContentText("a\r\nb\rc"), "a\\nb\\nc");
    EXPECT_EQ(fnd::unescapeContentText("a\\Nb\\:c\\"), "a\nb:c\\");
}

TEST(ContentLines, SplitsNameParametersAndValue) {
    struct Case {
        std::string line;
        const ContentLineSyntax* syntax;
        std::string group, name;
        std::vector<ContentParameter> parameters;
        std::string value;
    };
    const Case cases[] = {
        {"summary:Hello; world", &kStrict, "", "SUMMARY", {}, "Hello; world"},
        {"DTSTART;TZID=\"Odd:Zone;Name\":20260315T090000",
         &kStrict,
         "",
         "DTSTART",
         {{"TZID", {"Odd:Zone;Name"}}},
         "20260315T090000"},
        {"X;a=1,\"2,3\",;b=:v:w", &kStrict, "", "X", {{"A", {"1", "2,3", ""}}, {"B", {""}}}, "v:w"},
        // A quote inside an unquoted value is an ordinary character.
        {"X;P=a\"b:v", &kStrict, "", "X", {{"P", {"a\"b"}}}, "v"},
        {"item1.X-ABDATE;type=pref:2000-01-01",
         &kVCard,
         "item1",
         "X-ABDATE",
         {{"TYPE", {"pref"}}},
         "2000-01-01"},
        {"TEL;HOME;VOICE;base64:1",
         &kVCard,
         "",
         "TEL",
         {{"TYPE", {"HOME"}}, {"TYPE", {"VOICE"}}, {"ENCODING", {"base64"}}},
         "1"},
        {"ADR;;TYPE=\"a;b\",c;:x", &kVCard, "", "ADR", {{"TYPE", {"a;b", "c"}}}, "x"},
        {"X;P=a\"b;c\"d:v", &kVCard, "", "X", {{"P", {"a\"b;c\"d"}}}, "v"},
        {"X;P=\"^'q^' ^n^^\":v", &kVCard, "", "X", {{"P", {"\"q\" \n^"}}}, "v"},
        {"X;P=\"^'q^'\":v", &kStrict, "", "X", {{"P", {"^'q^'"}}}, "v"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ContentLine out;
        ASSERT_EQ(fnd::parseContentLine(c.line, *c.syntax, out), ContentLineError::None);
        EXPECT_EQ(out.group, c.group);
        EXPECT_EQ(out.name, c.name);
        ASSERT_EQ(out.parameters.size(), c.parameters.size());
        for (std::size_t i = 0; i < c.parameters.size(); ++i) {
            EXPECT_EQ(out.parameters[i].name, c.parameters[i].name);
            EXPECT_EQ(out.parameters[i].values, c.parameters[i].values);
        }
        EXPECT_EQ(out.value, c.value);
    }
}

TEST(ContentLines, ReportsLinesThatAreNoContentLines) {
    struct Case {
        std::string line;
        const ContentLineSyntax* syntax;
        ContentLineError error;
    };
    const Case cases[] = {
        {"no colon at all", &kStrict, ContentLineError::NoColon},
        {"X;P=1", &kStrict, ContentLineError::NoColon},
        {":value", &kStrict, ContentLineError::NoName},
        {"A B:c", &kStrict, ContentLineError::NoName},
        {"item1.TEL:1", &kStrict, ContentLineError::NoName},
        {".TEL:1", &kVCard, ContentLineError::BadGroup},
        {"a b.TEL:1", &kVCard, ContentLineError::BadGroup},
        {"item1.:1", &kVCard, ContentLineError::NoName},
        {"X;HOME:1", &kStrict, ContentLineError::BadParameter},
        {"X;;P=1:1", &kStrict, ContentLineError::BadParameter},
        {"X;=1:1", &kStrict, ContentLineError::BadParameter},
        {"X;P=\"open:v", &kStrict, ContentLineError::UnclosedQuote},
        {"X;P=\"open:v", &kVCard, ContentLineError::UnclosedQuote},
        {"X;P=\"a\"b:v", &kStrict, ContentLineError::NoColon},
    };
    for (const Case& c : cases) {
        ContentLine out;
        EXPECT_EQ(fnd::parseContentLine(c.line, *c.syntax, out), c.error) << c.line;
    }
}

// Written parameters read back as they were; what a line can't hold is
// escaped (with caret escapes) or left out.
TEST(ContentLines, WritesParametersThatReadBack) {
    const std::vector<ContentParameter> parameters = {
        {"TZID", {"Odd:Zone;Name"}},
        {"TYPE", {"home", "a,b", ""}},
        {"X-LABEL", {"say \"hi\"\r\nnext ^ line"}},
    };
    struct Case {
        const ContentLineSyntax* syntax;
        bool caretEscapes;
        std::string written;
        std::string label;
    };
    const Case cases[] = {
        {&kStrict, false, "X;TZID=\"Odd:Zone;Name\";TYPE=home,\"a,b\",;X-LABEL=say hinext ^ line:v",
         "say hinext ^ line"},
        {&kVCard, true, "X;TZID=\"Odd:Zone;Name\";TYPE=home,\"a,b\",;X-LABEL=say ^'hi^'^nnext ^^ line:v",
         "say \"hi\"\nnext ^ line"},
    };
    for (const Case& c : cases) {
        std::string line = "X";
        fnd::appendParameters(line, parameters, c.caretEscapes);
        line += ":v";
        EXPECT_EQ(line, c.written);
        ContentLine back;
        ASSERT_EQ(fnd::parseContentLine(line, *c.syntax, back), ContentLineError::None) << line;
        ASSERT_EQ(back.parameters.size(), 3u);
        EXPECT_EQ(back.parameters[0].values, parameters[0].values);
        EXPECT_EQ(back.parameters[1].values, parameters[1].values);
        EXPECT_EQ(back.parameters[2].values, std::vector<std::string>{c.label});
        EXPECT_EQ(back.value, "v");
    }
    ASSERT_NE(fnd::findParameter(parameters, "type"), nullptr);
    EXPECT_EQ(fnd::findParameter(parameters, "type")->values[0], "home");
    EXPECT_EQ(fnd::findParameter(parameters, "TYP"), nullptr);
}
