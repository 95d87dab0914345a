// The Support, help and About pages: the support mails' subjects and bodies
// (the settings' own keys only), the help topics and the pages they open,
// the mail composer reached from "Email Support" (or "Email is not set up"),
// the links opened, the help page's header and the About page's header.

#include "analytics/Tallyo.h"
#include "model/CalendarExport.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/messages/MailOutbox.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "screens/settings/SettingsAboutViewController.h"
#include "screens/settings/SettingsBundleInfo.h"
#include "screens/settings/SettingsHelpViewController.h"
#include "screens/settings/SettingsNotificationsHelpViewController.h"
#include "screens/settings/SettingsSupportViewController.h"
#include "tests/screens/settings/SettingsFixture.h"
#include "tests/support/analytics/TallyoTestApi.h"

namespace settingstest {

using morvaines::SettingsAboutViewController;
using morvaines::SettingsSupportViewController;

class SettingsSupportTest : public SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        analytics::TallyoTestApi::startNewSession();
    }
    void TearDown() override {
        msg::MailOutbox::configure({});
        SettingsFixture::TearDown();
    }
    std::shared_ptr<SettingsSupportViewController> showSupport() {
        auto page = std::make_shared<SettingsSupportViewController>();
        showPage(page);
        return page;
    }
    // The labels of a header view, top to bottom.
    static std::vector<std::shared_ptr<ui::Label>> labels(const ui::View& header) {
        std::vector<std::shared_ptr<ui::Label>> out;
        for (const auto& view : header.subviews())
            if (auto label = std::dynamic_pointer_cast<ui::Label>(view))
                out.push_back(label);
        return out;
    }
    testsupport::TempDir dir_;
};

TEST_F(SettingsSupportTest, HelpMailsCarryTheSettingsKeysAndTheDevicesSwitchesAndNothingElse) {
    SettingsSupportViewController::MailFacts facts;
    facts.application.version = "1.2";
    facts.application.build = "120";
    facts.machine = "x86_64";
    facts.systemVersion = "12";
    facts.locale = "cs_CZ";
    const std::string footer = "\n\n\n~\nVersion: Morvaines+ 1.2 (120)\nDevice: x86_64 (12)\nLocale: cs_CZ";
    const fnd::Dictionary settings{{"DisplayHideAge", fnd::Value(false)},
                                   {"Alert1Days", fnd::Value(14)},
                                   {"DefaultBirthdaySubject", fnd::Value("Happy Birthday!")},
                                   {"CheckForNewHelpShown", fnd::Value(true)}};
    struct Case {
        const char* name;
        bool suggestion;
        bool beta;
        bool calendarSync;
        bool iCloud;
        const char* subject;
        std::string body;
    } cases[] = {
        {"a suggestion", true, false, true, true, "Morvaines+ Suggestions", footer},
        {"a beta suggestion", true, true, false, false, "Morvaines+ Beta Suggestions", footer},
        {"help, no calendar copy", false, false, false, false, "Morvaines+ Help",
         footer +
             "\n~\nAlert1Days: 14\nCheckForNewHelpShown: (null)\nDefaultBirthdaySubject: Happy Birthday!\n"
             "DisplayHideAge: 0\niCloud: 0\nPasscode: 1\nCalendarSync: 0\n"},
        {"beta help, calendar copy and iCloud on", false, true, true, true, "Morvaines+ Beta Help",
         footer +
             "\n~\nAlert1Days: 14\nCheckForNewHelpShown: (null)\nDefaultBirthdaySubject: Happy Birthday!\n"
             "DisplayHideAge: 0\niCloud: 1\nLocalCloudIteration: 3\nPasscode: 1\nCalendarSync: 1\n"
             "CalendarSyncBirthdays: 1\nCalendarSyncKinlink: 0\nCalendarSyncCalendarName: Family\n"
             "CalendarSyncCalendarType: 2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fnd::UserDefaults defaults(dir_.path() / (std::string(c.name) + ".plist"));
        // What the book writes of the settings (one key missing), and what else the defaults hold.
        defaults.set("DisplayHideAge", fnd::Value(false));
        defaults.set("Alert1Days", fnd::Value(14));
        defaults.set("DefaultBirthdaySubject", fnd::Value("Happy Birthday!"));
        defaults.set("KLAccessTokenInformationKey", fnd::Value("secret-token"));
        defaults.set("InstalledVersion", fnd::Value("1.0"));
        defaults.set("Passcode", fnd::Value(true));
        defaults.set("iCloud", fnd::Value(c.iCloud));
        defaults.set("LocalCloudIteration", fnd::Value(3));
        defaults.set(morvaines::kCalendarSyncKey, fnd::Value(c.calendarSync));
        defaults.set(morvaines::kCalendarSyncBirthdaysKey, fnd::Value(true));
        defaults.set(morvaines::kCalendarSyncKinlinkKey, fnd::Value(false));
        defaults.set(morvaines::kCalendarSyncCalendarNameKey, fnd::Value("Family"));
        defaults.set(morvaines::kCalendarSyncCalendarTypeKey, fnd::Value(2));
        facts.application.beta = c.beta;
        EXPECT_EQ(SettingsSupportViewController::mailSubject(facts, c.suggestion), c.subject);
        const std::string body =
            SettingsSupportViewController::mailBody(facts, c.suggestion, settings, defaults);
        EXPECT_EQ(body, c.body);
        for (const char* outside : {"secret-token", "KLAccessTokenInformationKey", "InstalledVersion"})
            EXPECT_EQ(body.find(outside), std::string::npos) << outside;
    }
}

TEST_F(SettingsSupportTest, TheMailsSubjectIsInTheUsersLanguage) {
    SettingsSupportViewController::MailFacts facts;
    const struct {
        bool suggestion;
        bool beta;
        const char* subject;
    } cases[] = {
        {false, false, "Morvaines+ – žádost o pomoc"},
        {true, false, "Morvaines+ – návrhy"},
        {true, true, "Morvaines+ Beta – návrhy"},
    };
    useLocale("cs_CZ", "cs");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subject);
        facts.application.beta = c.beta;
        EXPECT_EQ(SettingsSupportViewController::mailSubject(facts, c.suggestion), c.subject);
    }
}

TEST_F(SettingsSupportTest, TopicsOpenTheirHelpPagesAndEmailSupportOpensTheComposer) {
    auto page = showSupport();
    auto& table = *page->tableView();
    ASSERT_EQ(table.numberOfSections(), 3);
    ASSERT_EQ(table.numberOfRowsInSection(2), 7) << "no iCloud topic without iCloud";
    EXPECT_EQ(page->iCloudHelpRow(), -1);
    EXPECT_EQ(page->titleForHeaderInSection(table, 2), "Help");
    EXPECT_EQ(detail(table, 2, 0), "How do notifications work?");
    EXPECT_EQ(text(table, 1, 0), "Support Website");
    // A title of two lines makes its row taller.
    EXPECT_EQ(page->heightForRowAtIndexPath(table, {2, 0}), 44);
    EXPECT_GT(*page->heightForRowAtIndexPath(table, {2, 6}), 44);

    struct Case {
        int row;
        const char* pageClass;
        const char* subject;
        bool emptyContent;
    } cases[] = {
        {0, "SettingsNotificationsHelpViewController", "How do notifications work?", true},
        {2, "SettingsHelpViewController", "How do I sync events to my calendar?", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        ASSERT_TRUE(driver_.tapRow(page->tableView(), {2, c.row}));
        settle();
        ASSERT_EQ(top()->className(), c.pageClass);
        if (auto help = std::dynamic_pointer_cast<morvaines::SettingsHelpViewController>(top())) {
            EXPECT_EQ(help->subject(), c.subject);
            EXPECT_EQ(help->content().empty(), c.emptyContent);
        } else {
            auto alerts =
                std::dynamic_pointer_cast<morvaines::SettingsNotificationsHelpViewController>(top());
            ASSERT_TRUE(alerts);
            EXPECT_EQ(alerts->subject(), c.subject);
            EXPECT_TRUE(alerts->content().empty());
        }
        tapBackButton();
        ASSERT_EQ(top(), page);
    }
    std::vector<std::string> shown;
    for (const auto& event : analytics::TallyoTestApi::sessionEvents())
        if (event.name == "SettingsHelpViewController_Show")
            shown.push_back(event.parameters.get("Subject").asString());
    EXPECT_EQ(shown, (std::vector<std::string>{"00", "02"}));

    // The support web page.
    (void)driver_.tapRow(page->tableView(), {1, 0});
    settle();
    EXPECT_EQ(ui::Application::shared().openedURLs(),
              std::vector<std::string>{morvaines::SettingsBundleInfo::main().supportURL});

    // Without an outbox mail can't be sent; with one the composer opens.
    msg::MailOutbox::configure({});
    ASSERT_TRUE(driver_.tapTitle("Email Support"));
    ASSERT_TRUE(driver_.answerAlert("Request Help"));
    settle();
    EXPECT_EQ(driver_.alertTitles().size(), 1u);
    ASSERT_TRUE(driver_.answerAlert("OK"));
    msg::MailOutbox::configure({dir_.path() / "Outbox", nullptr});
    for (const char* kind : {"Request Help", "Send Suggestions"}) {
        SCOPED_TRACE(kind);
        ASSERT_TRUE(driver_.tapTitle("Email Support"));
        ASSERT_TRUE(driver_.answerAlert(kind));
        settle();
        auto composer =
            std::dynamic_pointer_cast<msg::MailComposeViewController>(nav_->presentedViewController());
        ASSERT_TRUE(composer);
        const msg::MailMessage message = composer->message();
        const bool help = std::string(kind) == "Request Help";
        EXPECT_EQ(message.toRecipients, std::vector<std::string>{help ? "support@tarnwickcode.com"
                                                                      : "suggestions@tarnwickcode.com"});
        EXPECT_EQ(message.subject, help ? "Morvaines+ Help" : "Morvaines+ Suggestions");
        EXPECT_EQ(message.body.find("\nAlert1Days: 14\n") != std::string::npos, help);
        composer->send();
        settle();
        ASSERT_TRUE(driver_.answerAlert("OK")) << "no mail program: the message is kept";
        settle();
        EXPECT_FALSE(nav_->presentedViewController()) << "the composer is dismissed";
        ASSERT_TRUE(composer->sentFile());
        EXPECT_TRUE(std::filesystem::exists(*composer->sentFile()));
    }
}

TEST_F(SettingsSupportTest, TheHelpPageIsItsTitleAndItsTextInAHeaderThatGrowsWithThem) {
    const struct {
        const char* subject;
        std::string content;
    } cases[] = {{"Short", "One line."},
                 {"A title long enough to need two lines in the help page",
                  std::string(40, 'x') + " " + std::string(600, 'y').replace(100, 1, " ")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subject);
        auto page = std::make_shared<morvaines::SettingsHelpViewController>(nullptr, c.subject, c.content);
        showPage(page);
        EXPECT_EQ(page->navigationItem().title(), "Help");
        EXPECT_EQ(page->tableView()->numberOfSections(), 0);
        auto header = page->tableView()->tableHeaderView();
        ASSERT_TRUE(header);
        const auto parts = labels(*header);
        ASSERT_EQ(parts.size(), 2u);
        EXPECT_EQ(parts[0]->text(), c.subject);
        EXPECT_EQ(parts[0]->frame().origin, ui::Point(15, 20));
        EXPECT_LE(parts[0]->frame().width(), 290);
        EXPECT_EQ(parts[1]->frame().y(), parts[0]->frame().maxY() + 20);
        EXPECT_EQ(header->frame().height(), parts[1]->frame().maxY() + 10);
        EXPECT_EQ(header->frame().width(), page->tableView()->bounds().width());
        window_->setHidden(true);
    }
}

TEST_F(SettingsSupportTest, TheAboutPagesHeaderAndItsLinks) {
    auto page = std::make_shared<SettingsAboutViewController>();
    showPage(page);
    auto& table = *page->tableView();
    EXPECT_EQ(page->navigationItem().title(), "About");
    EXPECT_EQ(page->contentSizeForViewInPopover(), ui::Size(320, 473));
    auto header = table.tableHeaderView();
    ASSERT_TRUE(header);
    // 24 above the icon, then the name, version, signature and maker lines.
    const double icon = header->subviews().front()->frame().height();
    EXPECT_EQ(header->frame().height(), icon + 126);
    EXPECT_EQ(labels(*header)[0]->text(), "Morvaines+");
    EXPECT_EQ(text(table, 0, 0), "Review on iTunes");
    EXPECT_EQ(page->titleForHeaderInSection(table, 1), "Other Apps");
    EXPECT_EQ(text(table, 1, 0), "Packwise");
    EXPECT_EQ(detail(table, 1, 1), "Count down to the days you wait for");

    const struct {
        int section;
        int row;
        const char* url;
    } links[] = {
        {0, 0,
         "itms-apps://itunes.apple.com/WebObjects/MZStore.woa/wa/viewContentsUserReviews?id=574208311"
         "&onlyLatestVersion=true&pageNumber=0&sortOrdering=1&type=Purple+Software"},
        {0, 1,
         "itms-appss://buy.itunes.apple.com/WebObjects/MZFinance.woa/wa/giftSongsWizard?gift=1&salableAdamId="
         "574208311&productType=C&pricingParameter=STDQ"},
        {1, 0, "https://itunes.apple.com/app/id623410587"},
        {1, 1, "https://itunes.apple.com/app/id598122764"},
    };
    std::vector<std::string> expected;
    for (const auto& link : links) {
        (void)driver_.tapRow(page->tableView(), {link.section, link.row});
        settle();
        expected.push_back(link.url);
        EXPECT_FALSE(table.indexPathForSelectedRow());
    }
    EXPECT_EQ(ui::Application::shared().openedURLs(), expected);
    // A store identifier with characters a URL can't hold is escaped.
    EXPECT_EQ(SettingsAboutViewController::storePageURL("12 ä"),
              "https://itunes.apple.com/app/id12%20%C3%A4");
}

} // namespace settingstest
