// The help on alerts: the text laid out from its measured parts (a long
// heading pushes the rest down, the legend's rows as high as their
// pictures, the end of the text 10 points above the header's bottom), and
// the page as it looks in English and in Czech.

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "screens/settings/SettingsNotificationsHelpViewController.h"
#include "tests/screens/settings/SettingsFixture.h"
#include "tests/support/GoldenImage.h"

#include <filesystem>

namespace settingstest {

using morvaines::SettingsNotificationsHelpViewController;

class SettingsHelpTest : public SettingsFixture {
protected:
    std::shared_ptr<SettingsNotificationsHelpViewController> showHelp(const std::string& subject) {
        auto page = std::make_shared<SettingsNotificationsHelpViewController>(nullptr, subject, "unused");
        showPage(page);
        return page;
    }
    // The header's labels and pictures, top to bottom.
    template <class T> static std::vector<std::shared_ptr<T>> parts(const ui::View& header) {
        std::vector<std::shared_ptr<T>> out;
        for (const auto& view : header.subviews())
            if (auto part = std::dynamic_pointer_cast<T>(view))
                out.push_back(part);
        return out;
    }
};

TEST_F(SettingsHelpTest, TheTextIsLaidOutFromItsMeasuredParts) {
    auto page = showHelp("Alerts");
    auto header = page->tableView()->tableHeaderView();
    ASSERT_TRUE(header);
    EXPECT_EQ(page->tableView()->numberOfRowsInSection(0), 0);
    const auto labels = parts<ui::Label>(*header);
    const auto pictures = parts<ui::ImageView>(*header);
    // Heading, paragraph, second heading, five names, closing paragraph.
    ASSERT_EQ(labels.size(), 9u);
    ASSERT_EQ(pictures.size(), 5u);
    EXPECT_EQ(labels[0]->text(), "Alerts");
    EXPECT_EQ(labels[0]->frame().y(), 20);
    EXPECT_EQ(labels[1]->frame().y(), labels[0]->frame().maxY() + 20);
    EXPECT_EQ(labels[2]->text(), "How do alerts work?");
    EXPECT_EQ(pictures[0]->frame().y(), labels[2]->frame().maxY() + 14);
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const ui::Rect picture = pictures[i]->frame();
        EXPECT_EQ(picture.size, pictures[i]->image()->size());
        EXPECT_EQ(labels[3 + i]->frame(), ui::Rect(picture.maxX() + 10, picture.y(), 280, picture.height()));
        if (i > 0) {
            EXPECT_EQ(picture.y(), pictures[i - 1]->frame().maxY() + 1);
        }
    }
    EXPECT_EQ(labels[3]->text(), "Alert Set");
    EXPECT_EQ(labels[8]->frame().y(), pictures.back()->frame().maxY() + 20);
    EXPECT_EQ(header->frame().height(), labels[8]->frame().maxY() + 10);

    // A heading of several lines pushes everything below it down.
    auto longer = showHelp("Alerts, badges and what every button of the event list tells about them");
    const auto longLabels = parts<ui::Label>(*longer->tableView()->tableHeaderView());
    const double grown = longLabels[0]->frame().height() - labels[0]->frame().height();
    EXPECT_GT(grown, 0);
    EXPECT_EQ(longLabels[1]->frame().y(), labels[1]->frame().y() + grown);
    EXPECT_EQ(longer->tableView()->tableHeaderView()->frame().height(), header->frame().height() + grown);
}

// Under the title the Support page gives it, in English and in Czech; its
// second heading says what its part is about in words of its own.
TEST_F(SettingsHelpTest, HowThePageLooksInEnglishAndInCzech) {
    struct Case {
        const char* locale;
        const char* language;
        const char* subject;
        bool legend; // scrolled to the second heading: the legend and the last paragraph
        const char* picture;
    } cases[] = {
        {"en_US", "en", "How do notifications work?", false, "SettingsNotificationsHelp.png"},
        {"en_US", "en", "How do notifications work?", true, "SettingsNotificationsHelp_legend.png"},
        {"cs_CZ", "cs", "Jak fungují upozornění?", false, "SettingsNotificationsHelp_cs.png"},
        {"cs_CZ", "cs", "Jak fungují upozornění?", true, "SettingsNotificationsHelp_legend_cs.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture);
        useLocale(c.locale, c.language);
        auto page = showHelp(c.subject);
        const auto labels = parts<ui::Label>(*page->tableView()->tableHeaderView());
        EXPECT_NE(labels[2]->text(), labels[0]->text()) << "the second heading repeats the title";
        if (c.legend) {
            page->tableView()->setContentOffset(ui::Point(0, labels[2]->frame().y() - 10));
            driver_.layout();
        }
        EXPECT_TRUE(testsupport::matchesGolden(*ui::renderScreen(1),
                                               std::filesystem::path(MORVAINES_SOURCE_DIR) /
                                                   "tests/screens/settings/renders" / c.picture));
        window_->setHidden(true);
    }
}

} // namespace settingstest
