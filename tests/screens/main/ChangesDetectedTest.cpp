// The new-events button of the event list and the calendar: when it shows
// and with what count, the one-time explanation, the sheet of choices and
// what each choice opens or changes.

#include "CalendarTestSupport.h"
#include "model/Settings.h"
#include "platform/device/Device.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "screens/main/ChangesDetectedButton.h"
#include "screens/main/EventListFilter.h"
#include "screens/main/EventListViewController.h"
#include "screens/settings/SettingsContactsSyncViewController.h"
#include "widgets/BadgeView.h"
#include "widgets/NavigationBarTitle.h"

using namespace calendartest;
using morvaines::ChangesDetectedButton;

namespace {

// The change flags as the check and the switches leave them.
struct Flags {
    // An empty Flags means nothing to report: the badge is allowed, both sources are checked,
    // neither has changes and the one-time explanation counts as shown. Cases set only the fields
    // that differ through designated initializers.
    bool showBadge = true;
    bool checkContacts = true;
    bool contactChanges = false;
    bool checkKinlink = true;
    bool kinlinkChanges = false;
    bool helpShown = true;
};

class ChangesDetectedTest : public CalendarFixture {
protected:
    // Every visible sheet is closed through its cancel button and every alert through its first
    // button, both without animation. This happens before the list is released and the base
    // fixture torn down, so neither outlives its screen into the next test.
    void TearDown() override {
        for (const auto& sheet : ui::ActionSheet::visibleSheets())
            sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), false);
        for (const auto& alert : ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        list_.reset();
        CalendarFixture::TearDown();
    }

    // All six settings are written in one update, so each call replaces the whole state rather
    // than adding to the last one. Running the main loop until idle lets work queued by the change
    // run before the caller reads the count or the alerts.
    static void setFlags(const Flags& f) {
        book().updateSettings([&](fnd::Dictionary& s) {
            morvaines::setSettingBool(s, morvaines::kSettingCheckForNewShowBadge, f.showBadge);
            morvaines::setSettingBool(s, morvaines::kSettingCheckForNewContacts, f.checkContacts);
            morvaines::setSettingBool(s, morvaines::kSettingContactEventChanges, f.contactChanges);
            morvaines::setSettingBool(s, morvaines::kSettingKinlinkCheckForNew, f.checkKinlink);
            morvaines::setSettingBool(s, morvaines::kSettingKinlinkEventChanges, f.kinlinkChanges);
            morvaines::setSettingBool(s, morvaines::kSettingCheckForNewHelpShown, f.helpShown);
        });
        fnd::RunLoop::main().runUntilIdle();
    }

    // The list is kept in list_ so that it lives until TearDown, after any sheet it opened has
    // been dismissed.
    std::shared_ptr<morvaines::EventListViewController> showList() {
        list_ = std::make_shared<morvaines::EventListViewController>(morvaines::EventListFilterAll);
        showTopScreen(list_);
        return list_;
    }

    // The badge's text while the button is in the title; "" when it is not.
    static std::string shownCount(ui::ViewController& screen, const ChangesDetectedButton& changes) {
        // A count is read only when the title view is a NavigationBarTitle holding this very
        // button. A shown button whose badge has no string gives "(none)", which keeps it apart
        // from the "" of no button.
        auto title =
            std::dynamic_pointer_cast<morvaines::NavigationBarTitle>(screen.navigationItem().titleView());
        if (!title || title->buttonView() != changes.changesDetectedButton())
            return "";
        return changes.changedBadgeView()->badgeString().value_or("(none)");
    }

    // The sheet a tap on the button brings: its title and its buttons.
    std::pair<std::string, std::vector<std::string>> tapButton(const ChangesDetectedButton& changes) {
        // The tap must land, and running until idle lets the sheet appear. Without a sheet the
        // pair is empty; otherwise the titles follow button index order, Cancel included.
        EXPECT_TRUE(driver_.tap(changes.changesDetectedButton()));
        driver_.runUntilIdle();
        auto sheet = driver_.topActionSheet();
        if (!sheet)
            return {};
        std::vector<std::string> titles;
        for (int i = 0; i < sheet->numberOfButtons(); ++i)
            titles.push_back(sheet->buttonTitleAtIndex(i));
        return {sheet->title(), titles};
    }

    std::shared_ptr<morvaines::EventListViewController> list_;
};

// Example: "Contacts check off" has changes in both sources, but with the Contacts check off only
// Kinlink counts, giving "1" and the Kinlink-only title and buttons.
TEST_F(ChangesDetectedTest, TheButtonCountsTheChangedSourcesThatAreCheckedAndOffersThem) {
    struct Case {
        const char* name;
        Flags flags;
        std::string count; // "" : no button
        std::string sheetTitle;
        std::vector<std::string> buttons;
    };
    const std::string contacts = "Morvaines+ has detected changes to your Contacts data.";
    const std::string kinlink = "Morvaines+ has detected changes to your Kinlink data.";
    const std::string both = "Morvaines+ has detected changes to your Contacts and Kinlink data.";
    // The cases run in order on one list. Because setFlags rewrites every flag, no case inherits
    // state from the one before.
    const Case cases[] = {
        {"nothing changed", {}, "", "", {}},
        {"Contacts changed",
         {.contactChanges = true},
         "1",
         contacts,
         {"Sync Contacts", "Clear Reminder", "Cancel"}},
        {"Kinlink changed",
         {.kinlinkChanges = true},
         "1",
         kinlink,
         {"Sync Kinlink", "Clear Reminder", "Cancel"}},
        {"both changed",
         {.contactChanges = true, .kinlinkChanges = true},
         "2",
         both,
         {"Sync Contacts", "Sync Kinlink", "Clear Reminder", "Cancel"}},
        {"Contacts check off",
         {.checkContacts = false, .contactChanges = true, .kinlinkChanges = true},
         "1",
         kinlink,
         {"Sync Kinlink", "Clear Reminder", "Cancel"}},
        {"reminder cleared", {.showBadge = false, .contactChanges = true}, "", "", {}},
    };
    auto list = showList();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setFlags(c.flags);
        const auto& changes = *list->changesDetected();
        EXPECT_EQ(shownCount(*list, changes), c.count);
        // Without a button there is no sheet to open. Otherwise the sheet is cancelled below so
        // the next case starts with none up.
        if (c.count.empty())
            continue;
        const auto [title, buttons] = tapButton(changes);
        EXPECT_EQ(title, c.sheetTitle);
        EXPECT_EQ(buttons, c.buttons);
        driver_.topActionSheet()->tapButtonAtIndex(driver_.topActionSheet()->cancelButtonIndex());
        driver_.runUntilIdle();
    }
}

// The calendar screen gets its own button and updates its count from the same settings as the
// list.
TEST_F(ChangesDetectedTest, TheCalendarShowsTheSameButtonAndFollowsTheSettings) {
    auto calendar = show();
    driver_.runUntilIdle();
    ASSERT_TRUE(calendar->changesDetected());
    EXPECT_EQ(shownCount(*calendar, *calendar->changesDetected()), "");
    setFlags({.contactChanges = true, .kinlinkChanges = true});
    EXPECT_EQ(shownCount(*calendar, *calendar->changesDetected()), "2");
    EXPECT_EQ(tapButton(*calendar->changesDetected()).second.size(), 4u);
}

// The first count shown while the explanation is unshown raises the "Time to Sync" alert and sets
// the help flag at once. The second setFlags keeps that flag at its default of true, and no alert
// follows.
TEST_F(ChangesDetectedTest, TheFirstCountExplainsTheButtonOnce) {
    auto list = showList();
    setFlags({.contactChanges = true, .helpShown = false});
    EXPECT_EQ(driver_.alertTitles(), std::vector<std::string>{"Time to Sync"});
    EXPECT_TRUE(morvaines::settingBool(book().settings(), morvaines::kSettingCheckForNewHelpShown));
    ASSERT_TRUE(driver_.answerAlert("OK"));
    setFlags({.kinlinkChanges = true});
    EXPECT_EQ(shownCount(*list, *list->changesDetected()), "1");
    EXPECT_TRUE(driver_.alertTitles().empty()) << "explained once only";
}

// Clearing the reminder only turns off the badge setting. The found Contacts change stays set, so
// a later re-enabled badge would still show it.
TEST_F(ChangesDetectedTest, ClearReminderHidesTheButtonAndKeepsWhatWasFound) {
    auto list = showList();
    setFlags({.contactChanges = true});
    tapButton(*list->changesDetected());
    ASSERT_TRUE(driver_.tapTitle("Clear Reminder"));
    driver_.runUntilIdle();
    EXPECT_EQ(shownCount(*list, *list->changesDetected()), "");
    EXPECT_FALSE(morvaines::settingBool(book().settings(), morvaines::kSettingCheckForNewShowBadge));
    EXPECT_TRUE(morvaines::settingBool(book().settings(), morvaines::kSettingContactEventChanges));
}

// The open sheet was built for Kinlink alone: Sync Kinlink 0, Clear Reminder 1, Cancel 2. With
// both sources changed, a rebuilt sheet would have Sync Kinlink at index 1. The tap by title must
// still clear the reminder rather than open a sync screen.
TEST_F(ChangesDetectedTest, AButtonDoesWhatItSaysWhenTheCountsChangeWhileTheSheetIsUp) {
    auto list = showList();
    setFlags({.kinlinkChanges = true});
    tapButton(*list->changesDetected());
    // The Contacts check ends meanwhile: a new sheet would put Sync Contacts first.
    setFlags({.contactChanges = true, .kinlinkChanges = true});
    ASSERT_TRUE(driver_.tapTitle("Clear Reminder"));
    driver_.advance(1);
    EXPECT_FALSE(morvaines::settingBool(book().settings(), morvaines::kSettingCheckForNewShowBadge));
    EXPECT_FALSE(list->presentedViewController()) << "no sync screen opened";
}

// The choice of sources covers the whole screen, the list's own bar too:
// nothing behind it takes a touch until it goes.
TEST_F(ChangesDetectedTest, SyncContactsOpensTheChoiceOfSourcesOverEverythingAndItsCancelClosesIt) {
    // Add is found first so that finding it again after the cancel shows the list's bar is back in
    // reach.
    auto list = showList();
    setFlags({.contactChanges = true});
    ASSERT_TRUE(driver_.findByAccessibilityLabel("Add"));
    tapButton(*list->changesDetected());
    ASSERT_TRUE(driver_.tapTitle("Sync Contacts"));
    driver_.advance(1);
    auto root = window_->rootViewController();
    auto presented = std::dynamic_pointer_cast<ui::NavigationController>(root->presentedViewController());
    ASSERT_TRUE(presented);
    auto page = std::dynamic_pointer_cast<morvaines::SettingsContactsSyncViewController>(
        presented->topViewController());
    ASSERT_TRUE(page);
    // The presented navigation must cover exactly the root's frame, bar included, which is why the
    // three labels behind it must refuse a touch.
    EXPECT_EQ(testsupport::TestDriver::screenFrame(*presented->view()),
              testsupport::TestDriver::screenFrame(*root->view()));
    for (const char* behind : {"Menu", "Add", "Changes"})
        EXPECT_FALSE(driver_.tapAccessibilityLabel(behind)) << behind << " took a touch behind the sheet";
    EXPECT_FALSE(driver_.topActionSheet()) << "no second sheet of choices";
    page->cancelPressed();
    driver_.advance(1);
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_TRUE(driver_.findByAccessibilityLabel("Add"));
}

// On a tablet the sheet opens in a popover. The sync page then goes into the button's own popover
// inside a navigation controller, not presented over the list. Cancelling it clears the popover.
TEST_F(ChangesDetectedTest, OnATabletTheSheetAndTheSyncOpenFromTheButtonInPopovers) {
    dev::Device::configureTablet();
    auto list = showList();
    setFlags({.contactChanges = true});
    auto& changes = *list->changesDetected();
    ASSERT_EQ(shownCount(*list, changes), "1");
    tapButton(changes);
    auto sheet = driver_.topActionSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isInPopover());
    ASSERT_TRUE(driver_.tapTitle("Sync Contacts"));
    driver_.advance(1);
    ASSERT_TRUE(changes.popover());
    EXPECT_FALSE(list->presentedViewController()) << "in a popover, not over the list";
    auto navigation =
        std::dynamic_pointer_cast<ui::NavigationController>(changes.popover()->contentViewController());
    ASSERT_TRUE(navigation);
    auto page = std::dynamic_pointer_cast<morvaines::SettingsContactsSyncViewController>(
        navigation->topViewController());
    ASSERT_TRUE(page);
    page->cancelPressed();
    driver_.advance(1);
    EXPECT_FALSE(changes.popover());
}

// A screen with a title view, for the button on its own.
class ChangesDetectedOwnerTest : public ChangesDetectedTest {
protected:
    // The owner is a plain view controller whose title view is a sized NavigationBarTitle, giving
    // a button created for it a title to sit in.
    void SetUp() override {
        ChangesDetectedTest::SetUp();
        owner_ = std::make_shared<ui::ViewController>();
        auto title = std::make_shared<morvaines::NavigationBarTitle>();
        title->setTitle(std::string("Owner"));
        title->sizeToFit();
        owner_->navigationItem().setTitleView(title);
        showTopScreen(owner_);
    }
    std::shared_ptr<ui::ViewController> owner_;
};

// Injected screens stand between the button and the Kinlink session. openKinlink only keeps the
// readiness callback, leaving the login pending, and makeKinlinkSync counts how often a sync page
// is built.
TEST_F(ChangesDetectedOwnerTest, SyncKinlinkOpensTheKinlinkSyncOnlyOnceTheSessionIsReady) {
    setFlags({.kinlinkChanges = true});
    std::function<void()> ready;
    int opened = 0;
    ChangesDetectedButton::SyncScreens screens;
    screens.openKinlink = [&](std::weak_ptr<ui::ViewController>, std::function<void()> r) {
        ready = std::move(r);
    };
    screens.makeKinlinkSync = [&](std::weak_ptr<morvaines::SettingsKinlinkSyncViewControllerDelegate>) {
        ++opened;
        return std::make_shared<ui::ViewController>();
    };
    // The button is created by hand for the owner, so the count is refreshed explicitly, and a
    // layout pass puts it into the title view.
    auto changes = ChangesDetectedButton::create(owner_, morvaines::ZoveVize::sharedBookPointer(), screens);
    changes->updateEventChangedDetected(false);
    driver_.layout();
    EXPECT_EQ(shownCount(*owner_, *changes), "1");
    auto [title, buttons] = tapButton(*changes);
    ASSERT_EQ(buttons.front(), "Sync Kinlink") << "at index 0 without Contacts changes";
    // Index 0 is Sync Kinlink here because, with no Contacts changes, no Sync Contacts entry
    // precedes it.
    driver_.topActionSheet()->tapButtonAtIndex(0);
    driver_.runUntilIdle();
    ASSERT_TRUE(ready) << "the session was asked for";
    EXPECT_EQ(opened, 0) << "nothing opens while the login is open (a cancelled login opens nothing)";
    // Calling the kept callback stands for a session becoming ready. Only then is the sync page
    // built and presented over the whole screen.
    ready();
    driver_.advance(1);
    EXPECT_EQ(opened, 1);
    // Over the whole screen, as the choice of sources.
    auto root = window_->rootViewController();
    ASSERT_TRUE(root->presentedViewController());
    // The delegate's finish call dismisses the presented sync page from the root.
    changes->settingsKinlinkSyncViewControllerDidFinish(*root->presentedViewController());
    driver_.advance(1);
    EXPECT_FALSE(root->presentedViewController());
}

} // namespace
