// Names in other scripts beside names in Latin letters: which face draws
// each, and that the face of a fallback script is drawn at PT Sans's size
// and weight.

#include "platform/graphics/CairoContext.h"
#include "platform/graphics/TextLayout.h"
#include "tests/support/TestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

using namespace gfx;

namespace {

// A name's first letter is drawn in the face of its script: PT Sans for
// Latin and Cyrillic letters, Noto for Greek, Hebrew and Arabic (the
// Arabic face for one-line texts, whose lines are no taller than PT Sans's),
// WenQuanYi Micro Hei for Chinese, Japanese and Korean; in the weight the
// text asks for. What PT Sans lacks outside those scripts (a check mark)
// still comes from DejaVu Sans, the system font, and what that lacks too
// from Noto.
TEST(ScriptFacesTest, EachScriptIsDrawnInItsOwnFace) {
    struct Case {
        const char* text;
        const char* font;
        std::size_t at; // byte offset of the character looked at
        const char* face;
    };
    const Case cases[] = {
        {"Petr Novák", "PTSans-Bold", 0, "PT Sans Bold"},
        {"Žofie Říhová", "PTSans-Bold", 0, "PT Sans Bold"},
        {"Иван Петров", "PTSans-Bold", 0, "PT Sans Bold"},
        {"Νίκος Παπαδόπουλος", "PTSans-Bold", 0, "Noto Sans Bold"},
        {"Νίκος", "PTSans-Regular", 0, "Noto Sans"},
        {"Νίκος", "PTSans-NarrowBold", 0, "Noto Sans Bold"},
        {"Anna Νίκου", "PTSans-Bold", 5, "Noto Sans Bold"},
        {"שרה לוי", "PTSans-Bold", 0, "Noto Sans Hebrew Bold"},
        {"שרה לוי", "PTSans-Regular", 0, "Noto Sans Hebrew"},
        {"سارة العلي", "PTSans-Bold", 0, "Noto Sans Arabic UI Bold"},
        {"山田太郎", "PTSans-Regular", 0, "WenQuanYi Micro Hei"},
        {"王小明", "PTSans-Bold", 0, "WenQuanYi Micro Hei Bold"},
        {"さくら", "PTSans-Bold", 0, "WenQuanYi Micro Hei Bold"},
        {"김민수", "PTSans-Bold", 0, "WenQuanYi Micro Hei Bold"},
        // The system font has Greek of its own.
        {"Νίκος", "System", 0, "DejaVu Sans"},
        {"Done ✓", "PTSans-Bold", 5, "DejaVu Sans Bold"},
        // Neither has Thai or Tamil: Noto's faces for one-line texts do.
        {"สมชาย ใจดี", "PTSans-Bold", 0, "Noto Sans Thai UI Bold"},
        {"காவ்யா", "PTSans-Regular", 0, "Noto Sans Tamil UI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Font font(c.font, 17);
        const TextLayout layout = TextLayout::singleLine(c.text, font);
        EXPECT_EQ(layout.faceAt(c.at), c.face);
        // Its line is no taller than the font's own, nor its baseline lower:
        // a row's lines keep their places.
        const TextLayout latin = TextLayout::singleLine("Petr", font);
        EXPECT_LE(layout.logicalRect().height(), latin.logicalRect().height());
        EXPECT_LE(layout.baseline(), latin.baseline());
    }
}

// How tall the ink of one line of `text` is, and how wide across the middle
// of that height when drawn (black on nothing): for one letter with one
// upright stem, the stem's width.
struct Ink {
    double height = 0;
    double stem = 0;
};

Ink inkOf(const std::string& text, const Font& font) {
    const Rect ink = TextLayout::singleLine(text, font).inkRect();
    CairoContext ctx({ink.maxX() + 20, ink.maxY() + 20}, 1);
    ctx.drawText(text, Point{10, 10}, font);
    const int row = int(ink.midY() + 10);
    double stem = 0;
    for (int x = 0; x < ctx.pixelWidth(); ++x)
        stem += ctx.colorAtPixel(x, row).alpha;
    return {ink.height(), stem};
}

// The fault this guards against: a Greek name in the list was drawn in
// DejaVu Sans Bold, a tenth larger than PT Sans Bold and with stems two
// fifths wider. Its small letters are PT Sans's height (κ beside к, both
// flat at the top and at the base), and its stems (ι beside ı) as wide
// within an eighth, in both weights; so are Hebrew's (ו, one stroke down)
// and the Arabic alef's.
TEST(ScriptFacesTest, AGreekNameIsAsLargeAndAsHeavyAsALatinOne) {
    for (const char* name : {"PTSans-Bold", "PTSans-Regular"}) {
        SCOPED_TRACE(name);
        const Font font(name, 200);
        const Ink cyrillic = inkOf("к", font), greek = inkOf("κ", font);
        EXPECT_NEAR(greek.height / cyrillic.height, 1, 0.04);
        const double latin = inkOf("ı", font).stem;
        for (const char* stroke : {"ι", "ו", "ا"}) {
            SCOPED_TRACE(stroke);
            EXPECT_NEAR(inkOf(stroke, font).stem / latin, 1, 0.12);
        }
    }
}

// The faces are the program's whatever the system's or the user's font
// settings say: here a configuration that draws every text in DejaVu
// Serif, named by FONTCONFIG_FILE before the process draws its first text
// (which a process of its own gives).
TEST(ScriptFacesDeathTest, TheSystemsFontSettingsChangeNoFace) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testsupport::TempDir dir;
    std::ofstream(dir / "fonts.conf")
        << "<?xml version=\"1.0\"?><!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\"><fontconfig>"
           "<dir>/usr/share/fonts/truetype/dejavu</dir><match target=\"pattern\"><edit name=\"family\" "
           "mode=\"assign_replace\"><string>DejaVu Serif</string></edit></match></fontconfig>";
    EXPECT_EXIT(
        {
            setenv("FONTCONFIG_FILE", (dir / "fonts.conf").c_str(), 1);
            const std::string latin = TextLayout::singleLine("Petr", Font("PTSans-Bold", 17)).faceAt(0);
            const std::string greek = TextLayout::singleLine("Νίκος", Font("PTSans-Bold", 17)).faceAt(0);
            std::fprintf(stderr, "%s, %s\n", latin.c_str(), greek.c_str());
            std::exit(latin == "PT Sans Bold" && greek == "Noto Sans Bold" ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
