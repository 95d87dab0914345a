#include "GraphicsTestSupport.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/StringFormat.h"
#include "platform/graphics/CairoContext.h"
#include "platform/graphics/TextLayout.h"
#include "tests/support/TestSupport.h"
#include "tests/support/graphics/RecordingContext.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <thread>

using namespace gfx;
using namespace gfxtest;

namespace {

const std::string kEllipsis = "\u2026";

class TextTest : public ::testing::Test {
protected:
    void SetUp() override { fnd::setEnvironment(testsupport::fixedEnvironment()); }
};

TEST_F(TextTest, AppFontNamesResolveToTheirOwnFaces) {
    struct Case {
        const char* name;
        const char* face;
    };
    const Case cases[] = {
        {"PTSans-Regular", "PT Sans"},
        {"PTSans-Bold", "PT Sans Bold"},
        {"PTSans-Italic", "PT Sans Italic"},
        {"PTSans-Narrow", "PT Sans Narrow Condensed"},
        {"PTSans-NarrowBold", "PT Sans Narrow Bold Condensed"},
        {"System", "DejaVu Sans"},
        {"System-Bold", "DejaVu Sans Bold"},
    };
    for (const auto& c : cases) {
        Font font{c.name, 14};
        EXPECT_TRUE(font.isAvailable()) << c.name;
        EXPECT_EQ(font.faceDescription(), c.face);
    }
    Font unknown{"NoSuch-Face", 14};
    EXPECT_FALSE(unknown.isAvailable());
    EXPECT_EQ(measureText("Hello", unknown), measureText("Hello", Font::system(14)));
}

// Runs of a styled text take their weight, slant and size; text outside
// them keeps the layout's font.
TEST_F(TextTest, StyledRunsChangeOnlyTheirPartOfTheText) {
    const Font font = Font::system(13);
    auto width = [](const TextLayout& layout) { return layout.logicalRect().width(); };
    const std::string text = "Version 2.0 released";
    const double plain = width(TextLayout::styledBox(text, font, {}, kUnbounded));
    EXPECT_DOUBLE_EQ(plain, width(TextLayout::singleLine(text, font)));
    const double boldAll = width(TextLayout::styledBox(text, font, {{0, text.size(), true}}, kUnbounded));
    EXPECT_DOUBLE_EQ(boldAll, width(TextLayout::singleLine(text, Font::boldSystem(13))));
    const double boldWord = width(TextLayout::styledBox(text, font, {{0, 7, true}}, kUnbounded));
    EXPECT_GT(boldWord, plain);
    EXPECT_LT(boldWord, boldAll);
    const double small =
        width(TextLayout::styledBox(text, font, {{0, text.size(), false, false, 0.5}}, kUnbounded));
    EXPECT_NEAR(small, plain / 2, 1);
    // A run that ends inside a character or beyond the text is cut, never a crash.
    const std::string accented = "\u010cesk\u00e1";
    EXPECT_GT(width(TextLayout::styledBox(accented, font, {{1, 99, true}}, kUnbounded)), 0);
    // Wrapped at the width.
    EXPECT_GT(TextLayout::styledBox(text, font, {}, 60).lineCount(), 1);
}

// Text from outside joins a line through the string formats: a name that
// holds a right-to-left override, or is written right to left, turns only
// itself when the line is laid out; the words after it stay in their
// reading order to its right.
TEST_F(TextTest, AComposedLineKeepsItsOrderWhateverTheNameInItHolds) {
    const Font font = Font::system(13);
    for (const char* name : {"Bob \u202elive", "\u202eQuonset", "Evil\u202e", "\u05e9\u05e8\u05d4",
                             "\u202bEve\u202a", "\u2069\u202eEve", "\u2067Eve", "Ann Lee"}) {
        SCOPED_TRACE(name);
        const std::string line = fnd::formatString("%@ turned %d today", {fnd::Value(name), fnd::Value(36)});
        const TextLayout layout = TextLayout::singleLine(line, font);
        auto at = [&](std::string_view word) { return layout.caretRect(line.find(word)).x(); };
        EXPECT_LT(at("turned"), at("36"));
        EXPECT_LT(at("36"), at("today"));
        const TextLayout alone = TextLayout::singleLine(name, font);
        EXPECT_GE(at("turned"), alone.logicalRect().width()) << "the name stands whole before the words";
    }
}

TEST_F(TextTest, MeasuringIsWholePointsAndScalesWithTheSize) {
    Font font{"PTSans-Regular", 24};
    Size s = measureText("Hello", font);
    EXPECT_EQ(s.width, std::ceil(s.width));
    EXPECT_GT(s.width, 30);
    EXPECT_EQ(s.height, std::ceil(font.lineHeight() - 1e-9));
    double exact24 = TextLayout::singleLine("Hello", font).logicalRect().width();
    double exact48 = TextLayout::singleLine("Hello", font.withSize(48)).logicalRect().width();
    EXPECT_NEAR(exact48, 2 * exact24, 0.05);
    // Fractional sizes are honoured.
    EXPECT_LT(TextLayout::singleLine("Hello", font.withSize(23.9)).logicalRect().width(), exact24);
    EXPECT_GT(font.ascender(), 0);
    EXPECT_GT(font.descender(), 0);
}

TEST_F(TextTest, WrappingKeepsWholeLinesThatFit) {
    Font font{"PTSans-Regular", 16};
    double one = TextLayout::singleLine("alpha", font).logicalRect().width();
    std::string text = "alpha alpha alpha";
    TextLayout three = TextLayout::box(text, font, {one + 2, kUnbounded}, LineBreakMode::WordWrap);
    EXPECT_EQ(three.lineCount(), 3);
    EXPECT_NEAR(three.logicalRect().height(), 3 * font.lineHeight(), 0.01);
    EXPECT_EQ(measureText(text, font, Size{one + 2, kUnbounded}, LineBreakMode::WordWrap).height,
              std::ceil(3 * font.lineHeight() - 1e-9));

    // Two and a half lines of room: two lines are kept, never a partial one.
    TextLayout two = TextLayout::box(text, font, {one + 2, 2.5 * font.lineHeight()}, LineBreakMode::WordWrap);
    EXPECT_EQ(two.lineCount(), 2);
    EXPECT_EQ(two.displayedText(), "alpha alpha");
    // Less than one line of room still shows the first line.
    EXPECT_EQ(TextLayout::box(text, font, {one + 2, 3}, LineBreakMode::WordWrap).lineCount(), 1);
    // The tail-truncated box ends its last line with an ellipsis.
    TextLayout cut = TextLayout::box("alpha alpha alpha alpha", font, {one * 1.5, 2.5 * font.lineHeight()},
                                     LineBreakMode::TailTruncation);
    EXPECT_EQ(cut.lineCount(), 2);
    EXPECT_NE(cut.displayedText().find(kEllipsis), std::string::npos);
    // Character wrap breaks inside a word that is too long.
    TextLayout chars =
        TextLayout::box("abcdefghijklmnop", font, {one, kUnbounded}, LineBreakMode::CharacterWrap);
    EXPECT_GT(chars.lineCount(), 1);
    EXPECT_LE(chars.logicalRect().width(), one + 0.01);
}

// Where lines break, at every width from narrow to wide: the text is kept
// whole (nothing put in, nothing dropped), no line ends where the
// language's rules forbid, and the breaks the rules leave do happen at some
// width.
TEST_F(TextTest, LinesBreakOnlyWhereTheTextAllows) {
    // The last word of a line that is not the last one.
    auto lastWord = [](const std::string& line) {
        std::string trimmed = line;
        while (!trimmed.empty() && trimmed.back() == ' ')
            trimmed.pop_back();
        const std::size_t space = trimmed.rfind(' ');
        return space == std::string::npos ? trimmed : trimmed.substr(space + 1);
    };
    using Fault = std::function<std::string(const std::string&, const std::string&)>;
    const Fault insideAFileName = [](const std::string& line, const std::string&) -> std::string {
        const char end = line.back();
        return end == ' ' || std::strchr("/._-", end) ? "" : "breaks inside a word of a file name";
    };
    const Fault czech = [&](const std::string& line, const std::string& next) -> std::string {
        const std::string word = lastWord(line);
        if (word.size() == 1 && std::strchr("avkszouiAVKSZOUI", word[0]))
            return "leaves \"" + word + "\" at the end of a line";
        if (line.back() == '-' && next.rfind("li", 0) == 0)
            return "breaks \"chcete-li\" at its hyphen";
        return "";
    };
    // A word ending with a letter (or a letter beyond ASCII) at the end of
    // the line, a number at the start of the next.
    const Fault nameFromNumber = [&](const std::string& line, const std::string& next) -> std::string {
        const std::string word = lastWord(line);
        const auto end = static_cast<unsigned char>(word.empty() ? ' ' : word.back());
        if (line.back() == ' ' && (std::isalpha(end) || end >= 0x80) &&
            std::isdigit(static_cast<unsigned char>(next[0])))
            return "parts \"" + word + "\" from its number";
        return "";
    };
    // A path's line that ends before its first name ("~/", "/", "../").
    const Fault pathBeforeItsName = [&](const std::string& line, const std::string&) -> std::string {
        const std::string word = lastWord(line);
        if (!word.empty() && line.back() != ' ' && word.find_first_not_of("/~.") == std::string::npos)
            return "breaks a path after \"" + word + "\"";
        return "";
    };
    const struct Case {
        const char* language;
        std::string text;
        // Why a line's end is wrong ("" when it is not), from its text and the next line's.
        std::vector<Fault> faults;
        // Ends of lines (spaces after them left out) that some width gives.
        std::vector<std::string> breaks;
    } cases[] = {
        // A plain text breaks at its spaces, each kept on the line it ends;
        // a number after a comma may begin a line, a name keeps its number.
        {"en", "Sunday, June 21, 2026", {nameFromNumber}, {"Sunday,", "June 21,"}},
        // A file name breaks after its own separators or not at all.
        {"en",
         "Restore your data from the newest backup, 2026-03-12_18-00_AUTO.morvainesbackup? The file "
         "Documents/CoreDataStores/MorvainesPlus.storedata is kept.",
         {insideAFileName},
         {}},
        {"cs",
         "Obnovit data z nejnovější zálohy, 2026-03-12_18-00_AUTO.morvainesbackup? Soubor, který nelze "
         "přečíst, zůstane zachován.",
         {insideAFileName},
         {}},
        // A path breaks after a folder's name, never before the first one.
        {"en",
         "Backup files are kept in the folder ~/Documents on this computer, the mail in "
         "/var/mail/morvaines and the pictures in ../Pictures/Morvaines.",
         {insideAFileName, pathBeforeItsName},
         {"folder", "~/Documents", "/var/", "/var/mail/", "../Pictures/"}},
        {"cs",
         "Soubory záloh jsou v tomto počítači ve složce ~/Documents/Zálohy, odkud je můžete zkopírovat "
         "jinam.",
         {insideAFileName, pathBeforeItsName, czech},
         {"složce", "~/Documents/"}},
        // A name keeps its number; the sentence that ends with the number
        // breaks after it as any other.
        {"en",
         "Why don't my Kinlink contacts appear in Morvaines+ in iOS 6? They can't be shown in iOS 6. "
         "Version 2 shows them, try again in 5 minutes or 15 minutes.",
         {nameFromNumber},
         {"6?", "6.", "Version 2", "5 minutes"}},
        {"cs",
         "Proč se moje kontakty z Kinlinku v iOS 6 v Morvaines+ neobjevují? Tento způsob zatím neumožňuje "
         "zobrazit kontakty z Kinlinku v iOS 6. Verze 2 je zobrazí, zkuste to znovu za 5 minut.",
         {nameFromNumber, czech},
         {"neobjevují?", "6.", "Verze 2", "za 5"}},
        // Czech keeps a one-letter word with the next one and a short ending with its word.
        {"cs",
         "Klepněte na Obnovit a vyberte zálohu v seznamu; k vám se vrátí i s upozorněními o svátcích a U "
         "nás je najdete.",
         {czech},
         {}},
        {"cs", "Data obnovíte ze zálohy, chcete-li je mít zpět, klepnutím na tlačítko Obnovit.", {czech}, {}},
    };
    const Font font = Font::system(15);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language + std::string(": ") + c.text);
        fnd::Environment env = testsupport::fixedEnvironment();
        env.languages = {c.language};
        fnd::setEnvironment(env);
        int faults = 0;
        std::set<std::string> ends;
        for (double width = 100; width <= 320 && faults < 3; width += 1) {
            const TextLayout layout =
                TextLayout::box(c.text, font, {width, kUnbounded}, LineBreakMode::WordWrap);
            const std::vector<std::string> lines = layout.lines();
            std::string joined;
            for (const std::string& line : lines)
                joined += line;
            EXPECT_EQ(joined, c.text) << "at " << width;
            for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
                std::string end = lines[i];
                while (!end.empty() && end.back() == ' ')
                    end.pop_back();
                ends.insert(end);
                for (const Fault& rule : c.faults)
                    if (const std::string fault = rule(lines[i], lines[i + 1]); !fault.empty()) {
                        ADD_FAILURE() << "at " << width << " the line \"" << lines[i] << "\" " << fault;
                        ++faults;
                    }
            }
        }
        for (const std::string& expected : c.breaks) {
            const bool seen = std::any_of(ends.begin(), ends.end(), [&](const std::string& end) {
                return end.size() >= expected.size() &&
                       end.compare(end.size() - expected.size(), expected.size(), expected) == 0;
            });
            EXPECT_TRUE(seen) << "no width ends a line with \"" << expected << "\"";
        }
    }
}

TEST_F(TextTest, OneLineModesForAWidth) {
    Font font{"PTSans-Bold", 15};
    std::string text = "A rather long title that cannot fit";
    double width = 90;
    struct Case {
        LineBreakMode mode;
        std::function<bool(const std::string&)> shown;
    };
    const Case cases[] = {
        {LineBreakMode::TailTruncation,
         [](const std::string& s) {
             return s.size() > 3 && s.rfind(kEllipsis) == s.size() - 3 && s[0] == 'A';
         }},
        {LineBreakMode::HeadTruncation, [](const std::string& s) { return s.rfind(kEllipsis, 0) == 0; }},
        {LineBreakMode::MiddleTruncation,
         [](const std::string& s) {
             auto p = s.find(kEllipsis);
             return p != std::string::npos && p > 0 && p + 3 < s.size();
         }},
        {LineBreakMode::WordWrap, [](const std::string& s) { return s == "A rather long"; }},
        {LineBreakMode::Clip, [&](const std::string& s) { return s == text; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.mode));
        TextLayout layout = TextLayout::singleLine(text, font, width, c.mode);
        EXPECT_EQ(layout.lineCount(), 1);
        EXPECT_LE(layout.logicalRect().width(), width + 0.01);
        EXPECT_TRUE(c.shown(layout.displayedText())) << layout.displayedText();
    }
    // Text that fits is left alone.
    EXPECT_EQ(TextLayout::singleLine("Short", font, width, LineBreakMode::TailTruncation).displayedText(),
              "Short");
}

// A text of megabytes in a bounded line or box is laid out only as far as it
// can show, and shows just as a few kilobytes of it would.
TEST_F(TextTest, AHugeTextIsLaidOutOnlyAsFarAsItsRoomAndShowsTheSame) {
    Font font{"PTSans-Regular", 15};
    std::string huge = "Dvořák ";
    while (huge.size() < 2'000'000)
        huge += huge;
    huge += "End";
    const std::string head = huge.substr(0, 8192), tail = huge.substr(huge.size() - 8191);
    struct Case {
        const char* name;
        std::function<TextLayout(const std::string&)> layout;
        const std::string& sameAs;
    };
    const Case cases[] = {
        {"tail",
         [&](const std::string& t) {
             return TextLayout::singleLine(t, font, 120, LineBreakMode::TailTruncation);
         },
         head},
        {"head",
         [&](const std::string& t) {
             return TextLayout::singleLine(t, font, 120, LineBreakMode::HeadTruncation);
         },
         tail},
        {"clip",
         [&](const std::string& t) { return TextLayout::singleLine(t, font, 120, LineBreakMode::Clip); },
         head},
        {"word",
         [&](const std::string& t) { return TextLayout::singleLine(t, font, 120, LineBreakMode::WordWrap); },
         head},
        {"two lines",
         [&](const std::string& t) {
             return TextLayout::box(t, font, Size(120, 40), LineBreakMode::TailTruncation);
         },
         head},
        {"wrapped box",
         [&](const std::string& t) {
             return TextLayout::box(t, font, Size(120, 60), LineBreakMode::WordWrap);
         },
         head},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TextLayout layout = c.layout(huge);
        EXPECT_LT(layout.text().size(), 100'000u);
        // (Compared without printing: a failure would print megabytes.)
        const std::string shown = layout.displayedText(), expected = c.layout(c.sameAs).displayedText();
        EXPECT_TRUE(shown == expected) << shown.substr(0, 200) << " instead of " << expected.substr(0, 200);
    }
    // Both ends of a middle truncation.
    const std::string middle =
        TextLayout::singleLine(huge, font, 120, LineBreakMode::MiddleTruncation).displayedText();
    EXPECT_LT(middle.size(), 1000u);
    EXPECT_EQ(middle.rfind("End"), middle.size() - 3);
    EXPECT_EQ(middle.rfind("Dvořák", 0), 0u);
    EXPECT_EQ(fittingPointSize(huge, font, 120, 9), 9);
}

TEST_F(TextTest, FittingShrinksUntilTheTextFitsButNotBelowTheMinimum) {
    Font font{"PTSans-Regular", 24};
    std::string text = "Happy birthday to you";
    double natural = TextLayout::singleLine(text, font).logicalRect().width();
    EXPECT_EQ(fittingPointSize(text, font, natural + 1, 10), 24);
    double fitted = fittingPointSize(text, font, natural * 0.7, 10);
    EXPECT_LT(fitted, 24);
    EXPECT_GT(fitted, 10);
    EXPECT_LE(TextLayout::singleLine(text, font.withSize(fitted)).logicalRect().width(), natural * 0.7);
    EXPECT_GT(TextLayout::singleLine(text, font.withSize(fitted + 0.2)).logicalRect().width(), natural * 0.7);
    EXPECT_EQ(fittingPointSize(text, font, 5, 12), 12);
}

TEST_F(TextTest, RecorderKeepsWhereTextWasDrawnWithFontColourAndShadow) {
    RecordingContext ctx;
    Font font{"PTSans-NarrowBold", 17};
    ctx.translate(10, 20);
    ctx.setFillColor(kRed);
    ctx.setShadow({0, -1}, 0, Color::white(1, 0.5));
    Rect box{0, 0, 200, 40};
    Size drawn = ctx.drawText("Centred", box, font, LineBreakMode::TailTruncation, TextAlignment::Center);
    ctx.setShadow(std::nullopt);
    ctx.drawText("Right", box, font, LineBreakMode::TailTruncation, TextAlignment::Right);
    ctx.drawText("At a point", Point{5, 50}, Font::system(12));

    ASSERT_EQ(ctx.texts().size(), 3u);
    const RecordedText& centred = ctx.texts()[0];
    EXPECT_EQ(centred.font, font);
    EXPECT_EQ(centred.color, kRed);
    ASSERT_TRUE(centred.shadow);
    EXPECT_EQ(centred.shadow->offset, Size(0, -1));
    EXPECT_NEAR(centred.layoutRect.midX(), box.midX(), 0.01);
    EXPECT_EQ(centred.layoutRect.minY(), 0);
    EXPECT_EQ(drawn, measureText("Centred", font, box.size, LineBreakMode::TailTruncation));
    EXPECT_NEAR(centred.frameInBase().midX(), 110, 0.01);
    EXPECT_EQ(centred.frameInBase().minY(), 20);

    const RecordedText& right = ctx.texts()[1];
    EXPECT_FALSE(right.shadow);
    EXPECT_NEAR(right.layoutRect.maxX(), box.maxX(), 0.01);
    EXPECT_EQ(right.alignment, TextAlignment::Right);

    const RecordedText& point = ctx.texts()[2];
    EXPECT_EQ(point.layoutRect.origin, Point(5, 50));
    EXPECT_EQ(point.font.name, "System");
    EXPECT_EQ(point.layoutRect.size.width,
              TextLayout::singleLine("At a point", Font::system(12)).logicalRect().width());
    EXPECT_EQ(ctx.callsNamed("drawText").size(), 3u);
}

TEST_F(TextTest, RecorderReportsTheShrunkFontSize) {
    RecordingContext ctx;
    double actual = 0;
    ctx.drawText("Anniversary of the wedding", Point{0, 0}, 80, Font{"PTSans-Regular", 20}, 8, &actual,
                 LineBreakMode::TailTruncation);
    ASSERT_EQ(ctx.texts().size(), 1u);
    EXPECT_LT(actual, 20);
    EXPECT_EQ(ctx.texts()[0].font.pointSize, actual);
    EXPECT_LE(ctx.texts()[0].layoutRect.width(), 80);
}

// The bounding box of the non-transparent pixels, in points.
Rect inkOf(const CairoContext& ctx) {
    int x0 = ctx.pixelWidth(), y0 = ctx.pixelHeight(), x1 = -1, y1 = -1;
    for (int y = 0; y < ctx.pixelHeight(); ++y)
        for (int x = 0; x < ctx.pixelWidth(); ++x)
            if ((ctx.pixel(x, y) >> 24) > 8) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
    if (x1 < 0)
        return Rect::null();
    double s = ctx.scale();
    return {x0 / s, y0 / s, (x1 + 1 - x0) / s, (y1 + 1 - y0) / s};
}

TEST_F(TextTest, MeasuredInkIsWherePixelsLand) {
    struct Case {
        const char* text;
        Font font;
        double scale;
    };
    const Case cases[] = {
        {"Hello", {"PTSans-Regular", 24}, 1},       {"Birthday (42)", {"PTSans-Bold", 17}, 2},
        {"jumpy QUAY", {"PTSans-Italic", 15.5}, 2}, {"Narrow 1234", {"PTSans-NarrowBold", 13}, 1},
        {"Žluťoučký kůň", Font::system(14), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CairoContext ctx({200, 60}, c.scale);
        Point origin{12.25, 9.5};
        ctx.drawText(c.text, origin, c.font);
        Rect ink = TextLayout::singleLine(c.text, c.font).inkRect().offsetBy(origin.x, origin.y);
        Rect seen = inkOf(ctx);
        ASSERT_FALSE(seen.isNull());
        // Partly covered edge pixels, and Cairo puts each glyph on a whole device pixel.
        double tolerance = 1.5 / c.scale + 0.01;
        EXPECT_NEAR(seen.minX(), ink.minX(), tolerance);
        EXPECT_NEAR(seen.maxX(), ink.maxX(), tolerance);
        EXPECT_NEAR(seen.minY(), ink.minY(), tolerance);
        EXPECT_NEAR(seen.maxY(), ink.maxY(), tolerance);
    }
}

TEST_F(TextTest, DrawnTextFollowsAlignmentAndClipping) {
    Font font{"PTSans-Regular", 16};
    CairoContext ctx({200, 40}, 2);
    ctx.drawText("Right", Rect{0, 0, 200, 40}, font, LineBreakMode::TailTruncation, TextAlignment::Right);
    TextLayout layout =
        TextLayout::box("Right", font, {200, 40}, LineBreakMode::TailTruncation, TextAlignment::Right);
    EXPECT_NEAR(inkOf(ctx).maxX(), layout.inkRect().maxX(), 0.51);
    EXPECT_GT(inkOf(ctx).minX(), 150);

    CairoContext clipped({200, 40}, 1);
    clipped.drawText("Clipped at thirty points", Point{10, 5}, 30, font, LineBreakMode::Clip);
    EXPECT_LE(inkOf(clipped).maxX(), 40);
}

TEST_F(TextTest, TextCastsShadowsAndCanKnockOut) {
    Font font{"PTSans-Bold", 30};
    CairoContext ctx({120, 80}, 1);
    ctx.setShadow({0, 30}, 0, kRed);
    ctx.drawText("II", Point{10, 0}, font);
    Rect ink = TextLayout::singleLine("II", font).inkRect().offsetBy(10, 0);
    // The glyphs are black, their copy 30 points lower is red.
    Point stem{ink.minX() + 2, ink.midY()};
    EXPECT_TRUE(pixelIs(ctx, stem, kBlack));
    EXPECT_TRUE(pixelIs(ctx, {stem.x, stem.y + 30}, kRed));

    CairoContext knock({120, 60}, 1);
    knock.setFillColor(kWhite);
    knock.fillRect({0, 0, 120, 60});
    knock.setBlendMode(BlendMode::Clear);
    knock.drawText("II", Point{10, 0}, font);
    EXPECT_TRUE(pixelIs(knock, stem, kClear));
    EXPECT_TRUE(pixelIs(knock, {110, 55}, kWhite));
}

TEST_F(TextTest, InvalidUtf8IsShownNotTrusted) {
    std::string bad = "ab\xff\xfe"
                      "cd";
    TextLayout layout = TextLayout::singleLine(bad, Font::system(12));
    EXPECT_EQ(layout.lineCount(), 1);
    EXPECT_NE(layout.text().find("\uFFFD"), std::string::npos);
}

} // namespace

namespace {

TEST_F(TextTest, LayoutAndDrawingWorkOnSeveralThreadsAtOnce) {
    // Row pictures and cells are drawn on background threads too.
    Font font{"PTSans-Regular", 15};
    Size expected = measureText("Thread safe text", font);
    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                CairoContext ctx({120, 30}, 2);
                if (ctx.drawText("Thread safe text", Point{0, 0}, font) != expected)
                    ++mismatches;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(mismatches.load(), 0);
}

} // namespace
