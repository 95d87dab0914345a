// The General page and the greeting editor: the greeting rows' texts, the
// editor's save (trimmed, empty rather than missing), Return and cancel;
// the passcode row following the passcode store; the three display
// switches and the redraw of the lists they ask for on a tablet.

#include "model/Backups.h"
#include "platform/device/Device.h"
#include "platform/ui/Application.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TextField.h"
#include "screens/settings/SettingsDefaultMessageViewController.h"
#include "screens/settings/SettingsGeneralViewController.h"
#include "tests/screens/settings/SettingsFixture.h"
#include "widgets/PlaceholderTextView.h"

namespace settingstest {

using morvaines::SettingsDefaultMessageViewController;
using morvaines::SettingsGeneralViewController;
using morvaines::SettingsServices;

// Fixture for the General page: tests put closures into the one `services_` object before
// `showGeneral()` builds the page from it, and `page_` holds the page last shown.
class SettingsGeneralTest : public SettingsFixture {
protected:
    // A new page is built and pushed over a "Settings" page on each call, so a test that shows the
    // page twice gets a fresh `page_` each time.
    void showGeneral() {
        page_ = std::make_shared<SettingsGeneralViewController>(services_);
        showPage(page_);
    }
    // Uses EXPECT_TRUE because gtest's ASSERT macros only work in void functions; the cast yields
    // null when the tapped row pushed no editor.
    std::shared_ptr<SettingsDefaultMessageViewController> openEditor(int row) {
        EXPECT_TRUE(
            driver_.tapRow(page_->tableView(), {SettingsGeneralViewController::kMessagesSection, row}));
        settle();
        return std::dynamic_pointer_cast<SettingsDefaultMessageViewController>(top());
    }
    // A missing or non-text value gives "<not a text>", so a check against "" shows that an empty
    // text was stored rather than the key left out.
    static std::string string(const char* key) {
        const fnd::Value value = settings().get(key);
        return value.isString() ? value.asString() : "<not a text>";
    }

    // Default services; tests that need a passcode store or page set the closures before
    // `showGeneral()`.
    std::shared_ptr<SettingsServices> services_ = std::make_shared<SettingsServices>();
    std::shared_ptr<SettingsGeneralViewController> page_;
};

TEST_F(SettingsGeneralTest, GreetingRowsShowTheMessageElseTheSubjectElseNone) {
    struct Case {
        const char* message;
        const char* subject;
        const char* shown;
    } cases[] = {
        {"Have a great day", "Cheers", "Have a great day"},
        {"", "Cheers", "Cheers"},
        {"", "", "None"},
    };
    // Row 1 of section 0 is the anniversary greeting; each case writes both keys and then reloads,
    // so the row is rebuilt from the new settings before its detail is read.
    showGeneral();
    for (const Case& c : cases) {
        set(morvaines::kSettingDefaultAnniversaryMessage, fnd::Value(c.message));
        set(morvaines::kSettingDefaultAnniversarySubject, fnd::Value(c.subject));
        page_->tableView()->reloadData();
        EXPECT_EQ(detail(*page_->tableView(), 0, 1), c.shown) << c.message << "/" << c.subject;
    }
    // A value that is no text at all counts as empty.
    set(morvaines::kSettingDefaultAnniversaryMessage, fnd::Value(3));
    // After the last case the subject is "", so the integer message counts as empty, falls back to
    // the empty subject and shows "None".
    page_->tableView()->reloadData();
    EXPECT_EQ(detail(*page_->tableView(), 0, 1), "None");
}

TEST_F(SettingsGeneralTest, TheEditorSavesTrimmedTextsAndCancelsWithoutStoring) {
    showGeneral();
    auto editor = openEditor(0);
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->navigationItem().title(), "Birthday");
    EXPECT_EQ(editor->contentSizeForViewInPopover(), ui::Size(320, 460));
    ASSERT_TRUE(editor->subjectField() && editor->textField());
    EXPECT_EQ(editor->subjectField()->text(), string(morvaines::kSettingDefaultBirthdaySubject));
    EXPECT_EQ(editor->textField()->text(), string(morvaines::kSettingDefaultBirthdayMessage));

    // Blanks and line breaks at both ends go; a body of blanks only is empty.
    editor->subjectField()->setText("  To you \n");
    // " \n\t " trims to nothing, so the body is stored as "" and row 0 falls back to the subject
    // "To you".
    editor->textField()->setText(" \n\t ");
    ASSERT_TRUE(driver_.tapTitle("Save"));
    settle();
    EXPECT_EQ(top(), page_) << "the page takes the editor away";
    EXPECT_EQ(string(morvaines::kSettingDefaultBirthdaySubject), "To you");
    EXPECT_EQ(string(morvaines::kSettingDefaultBirthdayMessage), "");
    EXPECT_EQ(detail(*page_->tableView(), 0, 0), "To you");

    // Cleared fields store two empty texts.
    editor = openEditor(0);
    editor->subjectField()->setText("");
    editor->textField()->setText("");
    ASSERT_TRUE(driver_.tapTitle("Save"));
    settle();
    EXPECT_EQ(string(morvaines::kSettingDefaultBirthdaySubject), "");
    EXPECT_EQ(string(morvaines::kSettingDefaultBirthdayMessage), "");
    // With both texts stored as "", row 0 shows "None", the same as with no texts at all.
    EXPECT_EQ(detail(*page_->tableView(), 0, 0), "None");

    // Cancel stores nothing, whatever was typed.
    const int changes = settingsChanges;
    // `settingsChanges` is bumped by the fixture's observer on each settings change, so an
    // unchanged count shows that Cancel posted nothing.
    editor = openEditor(1);
    const std::string subject = string(morvaines::kSettingDefaultAnniversarySubject);
    // `type` returns how many characters were typed: one here, five for " Love" below.
    ASSERT_EQ(driver_.type(editor->subjectField(), "x"), 1u);
    ASSERT_TRUE(driver_.tapTitle("Cancel"));
    settle();
    EXPECT_EQ(top(), page_);
    EXPECT_EQ(string(morvaines::kSettingDefaultAnniversarySubject), subject);
    EXPECT_EQ(settingsChanges, changes);

    // Return in the subject saves at once, with the body as it stands.
    editor = openEditor(1);
    ASSERT_EQ(driver_.type(editor->textField(), " Love"), 5u);
    ASSERT_EQ(driver_.type(editor->subjectField(), "!"), 1u);
    // Return in the subject field saves both fields, so the typed body is checked only for
    // containing "Love", not for its exact text.
    ASSERT_TRUE(driver_.pressReturn(editor->subjectField()));
    settle();
    EXPECT_EQ(top(), page_);
    EXPECT_EQ(string(morvaines::kSettingDefaultAnniversarySubject), subject + "!");
    EXPECT_NE(string(morvaines::kSettingDefaultAnniversaryMessage).find("Love"), std::string::npos);
}

TEST_F(SettingsGeneralTest, TheEditorShowsItsPlaceholdersForMissingTexts) {
    // No services and no texts, so both fields start empty and show their placeholders.
    auto editor = std::make_shared<SettingsDefaultMessageViewController>(nullptr, std::nullopt, std::nullopt);
    editor->setTitle("Birthday");
    showPage(editor);
    ASSERT_TRUE(editor->subjectField() && editor->textField());
    EXPECT_EQ(editor->subjectField()->text(), "");
    EXPECT_EQ(editor->subjectField()->placeholder(), "Subject");
    EXPECT_TRUE(editor->textField()->shouldDrawPlaceholder());
    EXPECT_EQ(editor->textField()->placeholder(), "Message/Email Body");
    EXPECT_EQ(editor->textField()->tag(), SettingsDefaultMessageViewController::kBodyTag);
}

TEST_F(SettingsGeneralTest, PasscodeRowFollowsThePasscodeStoreAndOpensItsPage) {
    bool passcode = false;
    // `passcode` is captured by reference, so changing it later changes what the row reads the
    // next time it is drawn.
    services_->passcodeIsSet = [&] { return passcode; };
    services_->makePasscodePage = [] { return std::make_shared<OtherPage>("Passcode Lock"); };
    showGeneral();
    auto& table = *page_->tableView();
    EXPECT_EQ(text(table, 1, 0), "Passcode Lock");
    EXPECT_EQ(detail(table, 1, 0), "Off");
    // A row whose page is not given (here: Backup & Restore) is shown and opens nothing.
    EXPECT_FALSE(driver_.tapRow(page_->tableView(), {1, 1}));
    EXPECT_EQ(top(), page_);

    ASSERT_TRUE(driver_.tapRow(page_->tableView(), {1, 0}));
    settle();
    EXPECT_EQ(top()->title(), "Passcode Lock");
    passcode = true;
    // The pop brings back the page, which redraws the passcode row; its detail now reads "On".
    nav_->popViewController(false);
    settle();
    EXPECT_EQ(detail(table, 1, 0), "On") << "the row that opened the page is drawn again";

    // The keychain changed while the application was away.
    passcode = false;
    // Becoming active makes the page read the store again; `runUntilIdle` lets the queued redraw
    // run before the row is read.
    ui::Application::shared().becomeActive();
    runUntilIdle();
    EXPECT_EQ(detail(table, 1, 0), "Off");
}

TEST_F(SettingsGeneralTest, DisplaySwitchesStoreTheirSettingAndOnATabletRedrawTheLists) {
    struct Case {
        int row;
        const char* key;
        bool bigChange;
    } cases[] = {
        {0, morvaines::kSettingDisplayDaysOnly, true},
        {1, morvaines::kSettingDisplayHideAge, true},
        {2, morvaines::kSettingDisplayEventInfo, false},
    };
    int bigChanges = 0;
    // Counts each big-change notification for as long as the test runs.
    const fnd::ScopedObservation ended(fnd::NotificationCenter::defaultCenter(),
                                       morvaines::kMorvainesBigChangeDidEndNotification, nullptr,
                                       [&](const fnd::Notification&) { ++bigChanges; });
    for (const bool tablet : {false, true}) {
        SCOPED_TRACE(tablet ? "tablet" : "phone");
        // The tablet is configured before `showGeneral()`, so the second round's page is built as
        // on a tablet.
        if (tablet)
            dev::Device::configureTablet(1);
        showGeneral();
        for (const Case& c : cases) {
            auto row = cell(*page_->tableView(), SettingsGeneralViewController::kDisplaySection, c.row);
            auto toggle = std::dynamic_pointer_cast<ui::Switch>(row->accessoryView());
            ASSERT_TRUE(toggle);
            EXPECT_FALSE(toggle->isOn());
            // Reset before each switch-on. On a tablet, days-only and hide-age each expect 1 and
            // event info 0; on a phone all three expect 0.
            bigChanges = 0;
            ASSERT_TRUE(driver_.setSwitch(toggle, true));
            EXPECT_TRUE(morvaines::settingBool(settings(), c.key)) << c.key;
            EXPECT_EQ(bigChanges, tablet && c.bigChange ? 1 : 0) << c.key;
            ASSERT_TRUE(driver_.setSwitch(toggle, false));
            EXPECT_FALSE(morvaines::settingBool(settings(), c.key)) << c.key;
        }
        // The phone window is hidden before the tablet round's `show()` replaces `window_` and
        // `nav_`.
        window_->setHidden(true);
    }
}

} // namespace settingstest
