#include "crashreport/client/STAppStoreHeader.h"
#include "crashreport/client/STHTMLText.h"
#include "crashreport/client/STStoreButton.h"
#include "crashreport/client/STWebTableViewCell.h"
#include "crashreport/client/VGVigilSDKHelper.h"
#include "platform/device/Device.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/CairoContext.h"
#include "platform/ui/Label.h"
#include "tests/support/UiFixture.h"
#include "tests/support/graphics/RecordingContext.h"

#include <gtest/gtest.h>

namespace {

using vigil::STStoreButton;
using vigil::STStoreButtonData;

class STViewsTest : public testsupport::UiFixture {};

TEST_F(STViewsTest, TheStoreButtonIsAsWideAsItsLabelUpToALimit) {
    auto button = STStoreButton::initWithPadding({5, 40});
    button->setButtonData(STStoreButtonData::dataWithLabel("", STStoreButton::appStoreGreenColor(), true));
    EXPECT_EQ(button->sizeThatFits({}), ui::Size(24, 25));
    button->setButtonData(
        STStoreButtonData::dataWithLabel(std::string(60, 'W'), STStoreButton::appStoreBlueColor(), true));
    const ui::Size wide = button->sizeThatFits({});
    EXPECT_LE(wide.width, STStoreButton::kMaximumLabelWidth + 24);
    EXPECT_GT(wide.width, 100);
    // It sits at its superview's right edge, padding kept.
    auto header = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 90));
    header->addSubview(button);
    button->setButtonData(
        STStoreButtonData::dataWithLabel("UPDATE", STStoreButton::appStoreBlueColor(), true));
    EXPECT_EQ(button->frame().maxX(), 320 - 10);
    EXPECT_EQ(button->frame().y(), 40);
    EXPECT_EQ(button->gradientLayers().back()->colors(), STStoreButton::appStoreBlueColor());
    EXPECT_EQ(button->gradientLayers().back()->frame().width(), button->frame().width() - 1.5);
}

TEST_F(STViewsTest, ADisabledStoreButtonShowsGreyTextWithoutItsShadow) {
    auto button = STStoreButton::initWithPadding({5, 40});
    button->setButtonData(
        STStoreButtonData::dataWithLabel("CHECKING", STStoreButton::appStoreGrayColor(), false));
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->currentTitleColor(), ui::Color::fromRGBA255(148, 150, 151));
    EXPECT_EQ(button->titleLabel()->shadowOffset(), ui::Size(0, 0));
    // A change made animated shows no label until the animation is over.
    button->setButtonData(
        STStoreButtonData::dataWithLabel("UPDATE", STStoreButton::appStoreBlueColor(), true), true);
    EXPECT_EQ(button->currentTitle(), "");
    advance(STStoreButton::kAnimationDuration);
    EXPECT_EQ(button->currentTitle(), "UPDATE");
    EXPECT_EQ(button->currentTitleColor(), ui::Color::white(1));
}

TEST_F(STViewsTest, TheHeaderProcessesANewIconOnce) {
    vigil::STAppStoreHeader header(ui::Rect(0, 0, 320, 90));
    EXPECT_FALSE(header.iconImage());
    EXPECT_FALSE(header.reflectedImage());
    const auto raw = gfx::CairoContext(gfx::Size(114, 114), 1).makeImage();
    header.setIconImage(raw);
    const auto shown = header.iconImage();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->size(), ui::Size(57, 57));
    EXPECT_EQ(header.reflectedImage()->size(), ui::Size(57, 20));
    header.setIconImage(shown);
    EXPECT_EQ(header.iconImage(), shown) << "the shown icon itself changes nothing";
    header.setIconImage(raw);
    EXPECT_NE(header.iconImage(), shown) << "the same picture given again is processed again";
}

// How fragments of release notes read: text and the little formatting
// they carry; nothing else comes through.
TEST_F(STViewsTest, ReleaseNotesReadAsTextBlocks) {
    struct Case {
        const char* html;
        const char* text;
    } cases[] = {
        {"<p>One</p><p>Two<br/>lines</p>", "One\nTwo\nlines"},
        {"<ul><li>Faster</li><li>Smaller</li></ul>", "\u2022 Faster\n\u2022 Smaller"},
        {"<ol><li>a</li><li>b</li></ol>", "1. a\n2. b"},
        {"Tom &amp; Jerry &lt;3 &#x10D;&#269; &bogus;", "Tom & Jerry <3 \u010d\u010d &bogus;"},
        {"<style>p{color:red}</style><script>alert('x')</script><p>Kept</p>", "Kept"},
        {"<iframe src=\"http://evil.example\">inside</iframe><img src=\"x.png\" alt=\"pic\">after", "after"},
        {"<!-- a comment --><p>  lots   of\n  space </p>", "lots of space"},
        {"<p>unclosed <b>bold", "unclosed bold"},
        {"a < b and c > d", "a < b and c > d"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vigil::plainText(vigil::parseHTMLText(c.html)), c.text) << c.html;

    const auto blocks = vigil::parseHTMLText(
        "<div style=\"min-height:200px;text-align:center;text-shadow:rgba(255,255,255,0.6) 1px 1px "
        "0px;\">None</div>"
        "<p><b>Version 1.0</b><span style=\"float:right;\"><b>INSTALLED</b></span><br/><small>Feb "
        "2</small></p>");
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].minHeight, 200);
    EXPECT_EQ(blocks[0].alignment, gfx::TextAlignment::Center);
    EXPECT_TRUE(blocks[0].engraved);
    EXPECT_EQ(blocks[1].text, "Version 1.0\nFeb 2");
    EXPECT_EQ(blocks[1].floatRight, "INSTALLED");
    EXPECT_TRUE(blocks[1].floatRightBold);
    ASSERT_EQ(blocks[1].runs.size(), 2u);
    EXPECT_TRUE(blocks[1].runs[0].bold);
    EXPECT_EQ(blocks[1].runs[1].scale, 0.83) << "small";
}

// Notes that would keep the window laying text out for minutes (one 2 MB
// paragraph, 50,000 nested list items, a million line breaks or paragraphs)
// are cut to what the view may lay out and end saying that the rest is on
// the service's page; notes within the bounds are shown whole.
TEST_F(STViewsTest, ReleaseNotesBeyondTheirBoundsAreCutAndSaySo) {
    auto repeated = [](const std::string& piece, int times) {
        std::string out;
        out.reserve(piece.size() * static_cast<std::size_t>(times));
        for (int i = 0; i < times; ++i)
            out += piece;
        return out;
    };
    std::string nested;
    for (int i = 0; i < 50000; ++i)
        nested += "<ul><li>item " + std::to_string(i);
    struct Case {
        const char* name;
        std::string html;
    } cases[] = {
        {"one 2 MB paragraph", "<p>" + repeated("word ", 400000) + "</p>"},
        {"one 2 MB word", "<p>" + std::string(2000000, 'x') + "</p>"},
        {"50,000 nested list items", nested},
        {"a million line breaks", "<p>a" + repeated("<br>", 1000000) + "</p>"},
        {"a million paragraphs", repeated("<p>\u010d</p>", 1000000)},
    };
    const std::string continued = vigil::sdkLocalizedString("UpdateNotesContinued");
    EXPECT_EQ(continued, "The rest of these notes is on the service's page.");
    const double width = 320;
    for (const Case& c : cases) {
        auto view = std::make_shared<vigil::STHTMLView>(ui::Rect(0, 0, width, 10));
        ASSERT_TRUE(view->loadHTMLString(vigil::STWebTableViewCell::pageForContent(c.html, "device-width")));
        const auto& blocks = view->blocks();
        ASSERT_FALSE(blocks.empty()) << c.name;
        EXPECT_LE(blocks.size(), vigil::kMaximumNotesBlocks + 1) << c.name;
        EXPECT_EQ(blocks.back().text, continued) << c.name;
        std::size_t characters = 0;
        for (const auto& block : blocks) {
            characters += fnd::utf16Length(block.text);
            EXPECT_LE(block.indent, 18.0 * vigil::kMaximumListIndentLevels) << c.name;
        }
        EXPECT_LE(characters, vigil::kMaximumNotesCharacters + continued.size()) << c.name;

        // What is laid out and drawn: those blocks, each once.
        view->setFrame(ui::Rect(0, 0, width, view->contentHeight(width)));
        gfx::RecordingContext drawn(gfx::Size(width, 100));
        view->drawRect(drawn, view->bounds());
        std::size_t drawnCharacters = 0;
        for (const auto& text : drawn.texts())
            drawnCharacters += fnd::utf16Length(text.text);
        EXPECT_LE(drawn.texts().size(), 2 * blocks.size()) << c.name;
        EXPECT_LE(drawnCharacters, characters + 4 * blocks.size()) << c.name << ": the bullets besides";
        ASSERT_FALSE(drawn.texts().empty()) << c.name;
        EXPECT_EQ(drawn.texts().back().text, continued) << c.name;
        EXPECT_EQ(view->text().substr(view->text().size() - continued.size()), continued) << c.name;
    }

    // Within the bounds: whole, and nothing said about a rest.
    const std::string notes = repeated("<li>A fix</li>", 300);
    const auto blocks = vigil::parseHTMLText("<ul>" + notes + "</ul>");
    EXPECT_EQ(blocks.size(), 300u);
    EXPECT_EQ(blocks.back().text, "A fix");
}

TEST_F(STViewsTest, TheWebCellWritesItsPageForTheDevice) {
    vigil::STWebTableViewCell empty(ui::TableViewCellStyle::Default, "STWebTableViewCell");
    empty.addWebView();
    EXPECT_FALSE(empty.webView()) << "no content, no view";

    for (const bool tablet : {false, true}) {
        if (tablet)
            dev::Device::configureTablet(1);
        auto cell = std::make_shared<vigil::STWebTableViewCell>(ui::TableViewCellStyle::Default,
                                                                "STWebTableViewCell");
        cell->setFrame(ui::Rect(0, 0, 300.4, 44));
        cell->setWebViewContent("<p>Notes</p>");
        cell->addWebView();
        ASSERT_TRUE(cell->webView());
        EXPECT_NE(cell->webView()->html().find(tablet ? "width=300\"" : "width=device-width\""),
                  std::string::npos)
            << cell->webView()->html();
    }
}

} // namespace
