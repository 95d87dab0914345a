// The settings root: its rows on a phone and a tablet, which rows open a
// page, the Calendar Sync state, the access steps before the Contacts and
// Calendar Sync pages, the row reloaded on coming back, the maker's logo
// that opens nothing, and the close notification.

#include "analytics/Tallyo.h"
#include "model/CalendarExport.h"
#include "platform/calendarstore/EventStore.h"
#include "platform/contacts/ContactsDatabase.h"
#include "platform/device/Device.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationBar.h"
#include "screens/settings/SettingsDelegates.h"
#include "screens/settings/SettingsGeneralViewController.h"
#include "screens/settings/SettingsNotificationsViewController.h"
#include "screens/settings/SettingsViewController.h"
#include "tests/screens/settings/SettingsFixture.h"
#include "tests/support/analytics/TallyoTestApi.h"

namespace settingstest {

using morvaines::SettingsServices;
using morvaines::SettingsViewController;

// Fixture for the settings root tests. Each test fills the page makers of services_ that it needs,
// then calls showRoot, which builds the root over those services. Global state that a test changes
// is put back in TearDown.
class SettingsRootTest : public SettingsFixture {
protected:
    // A new analytics session per test means sessionEvents holds only this test's events, which is
    // what lets the load count below come out as exactly 1.
    void SetUp() override {
        SettingsFixture::SetUp();
        analytics::TallyoTestApi::startNewSession();
    }
    // Resets the state that outlives the root: the Calendar Sync switch, the event authorization
    // (back to NotDetermined), the answer given to access requests (back to yes) and the shared
    // contacts database. The first test also calls this inside its loop, so each device case
    // starts clean.
    void TearDown() override {
        fnd::UserDefaults::standard().removeObject(morvaines::kCalendarSyncKey);
        calstore::EventStore::setAuthorizationStatus(calstore::EntityType::Event,
                                                     calstore::AuthorizationStatus::NotDetermined);
        calstore::EventStore::setAccessRequestAnswer(true);
        contacts::ContactsDatabase::setShared(nullptr);
        SettingsFixture::TearDown();
    }
    // Each call replaces root_ with a new root and shows it. Tests that change services_ call it
    // again so that the new root is built over the changed services.
    void showRoot() {
        root_ = std::make_shared<SettingsViewController>(services_);
        show(root_);
    }
    // A page of another part of the settings, counted when made.
    SettingsServices::PageMaker otherPage(const std::string& name) {
        // The maker captures this, so it must not be run after the fixture is gone. made_ goes up
        // once per page built, so tests can check that a tap built its page exactly once or built
        // nothing.
        return [this, name] {
            ++made_;
            return std::make_shared<OtherPage>(name);
        };
    }
    // Dereferences without a check, so it is only valid after showRoot.
    ui::TableView& table() { return *root_->tableView(); }

    std::shared_ptr<SettingsServices> services_ = std::make_shared<SettingsServices>();
    std::shared_ptr<SettingsViewController> root_;
    int made_ = 0;
};

TEST_F(SettingsRootTest, RowsPerDeviceAndThePagesThatOpen) {
    struct Case {
        bool tablet;
    };
    // The phone case runs first, then the tablet case. Each iteration ends with TearDown and
    // SetUp, so the tablet setting and the analytics session do not carry into the next case or
    // into the checks after the loop.
    for (const Case c : {Case{false}, Case{true}}) {
        SCOPED_TRACE(c.tablet ? "tablet" : "phone");
        if (c.tablet)
            dev::Device::configureTablet(1);
        showRoot();
        // The popover size is expected to be the same on both devices.
        EXPECT_EQ(root_->contentSizeForViewInPopover(), ui::Size(320, 473));
        EXPECT_EQ(root_->navigationItem().title(), "Settings");
        // A menu button and the settings' bar picture only where the root is the top screen.
        EXPECT_EQ(root_->navigationItem().leftBarButtonItem() != nullptr, !c.tablet);
        EXPECT_EQ(nav_->navigationBar()->backgroundImage() != nullptr, !c.tablet);

        const std::vector<std::vector<std::string>> rows = {
            {"Notifications", "Contacts", "Kinlink", "Holidays"},
            {"General", "Calendar Sync"},
            {"Support", "About"}};
        const std::vector<std::string> headers = {"Alerts & Events", "Other Settings", "Tarnwick Code"};
        ASSERT_EQ(table().numberOfSections(), 3);
        for (int s = 0; s < 3; ++s) {
            EXPECT_EQ(root_->titleForHeaderInSection(table(), s), headers[static_cast<std::size_t>(s)]);
            ASSERT_EQ(table().numberOfRowsInSection(s),
                      static_cast<int>(rows[static_cast<std::size_t>(s)].size()));
            for (int r = 0; r < table().numberOfRowsInSection(s); ++r) {
                EXPECT_EQ(text(table(), s, r),
                          rows[static_cast<std::size_t>(s)][static_cast<std::size_t>(r)]);
                // Only the pages of this part of the settings open; the others are greyed out.
                const bool built = (s == 0 && r == 0) || (s == 1 && r == 0);
                EXPECT_EQ(root_->rowIsEnabled({s, r}), built) << s << "/" << r;
                EXPECT_EQ(cell(table(), s, r)->textLabel()->textColor().alpha < 1, !built);
            }
        }
        // With the switch key removed and access NotDetermined after TearDown, Calendar Sync shows
        // Off.
        EXPECT_EQ(detail(table(), 1, 1), "Off");

        // A greyed-out row takes no tap; the built ones push their page.
        EXPECT_FALSE(driver_.tapRow(root_->tableView(), {0, 2}));
        EXPECT_EQ(top(), root_);
        ASSERT_TRUE(driver_.tapRow(root_->tableView(), {0, 0}));
        settle();
        EXPECT_TRUE(std::dynamic_pointer_cast<morvaines::SettingsNotificationsViewController>(top()));
        // Pops without animation so the root is back on top before the next row is tapped.
        nav_->popViewController(false);
        ASSERT_TRUE(driver_.tapRow(root_->tableView(), {1, 0}));
        settle();
        EXPECT_TRUE(std::dynamic_pointer_cast<morvaines::SettingsGeneralViewController>(top()));
        TearDown();
        SetUp();
    }
    // Every opening is logged.
    showRoot();
    // Counts only the load events from the root shown just above. The last SetUp of the loop
    // started a new session, so the two earlier shows are not counted.
    int loads = 0;
    for (const auto& event : analytics::TallyoTestApi::sessionEvents())
        loads += event.name == "SettingsViewController_Load";
    EXPECT_EQ(loads, 1);

    // A page that is part of the application opens from its row.
    services_->makeKinlinkPage = otherPage("Kinlink");
    showRoot();
    EXPECT_TRUE(root_->rowIsEnabled({0, 2}));
    ASSERT_TRUE(driver_.tapRow(root_->tableView(), {0, 2}));
    settle();
    EXPECT_EQ(top()->title(), "Kinlink");
}

// Only one combination shows On: switched on and Authorized. Switching off, or any of
// NotDetermined, Denied or Restricted, shows Off.
TEST_F(SettingsRootTest, CalendarSyncIsOnOnlyWhenSwitchedOnAndAllowed) {
    using Status = calstore::AuthorizationStatus;
    struct Case {
        bool switchedOn;
        Status access;
        const char* shown;
    } cases[] = {
        {true, Status::Authorized, "On"},  {true, Status::NotDetermined, "Off"},
        {true, Status::Denied, "Off"},     {false, Status::Authorized, "Off"},
        {true, Status::Restricted, "Off"},
    };
    showRoot();
    for (const Case& c : cases) {
        // The state is changed under the same root and only reloadData is called, so the row must
        // read the switch and the access state each time it is drawn.
        fnd::UserDefaults::standard().set(morvaines::kCalendarSyncKey, fnd::Value(c.switchedOn));
        calstore::EventStore::setAuthorizationStatus(calstore::EntityType::Event, c.access);
        table().reloadData();
        EXPECT_EQ(detail(table(), 1, 1), c.shown) << c.switchedOn << " " << static_cast<int>(c.access);
    }
}

TEST_F(SettingsRootTest, AccessIsAskedFirstWhenUndecidedAndThePageOpensWhateverTheAnswer) {
    services_->makeContactsPage = otherPage("Contacts");
    services_->makeCalendarSyncPage = otherPage("Calendar Sync");
    // A real database in a temporary folder is made shared so the Contacts row has something to
    // check access against. TearDown clears it again.
    const testsupport::TempDir folder;
    std::filesystem::create_directories(folder.path() / "Contacts");
    auto database = contacts::ContactsDatabase::open(folder.path() / "Contacts", folder.path() / "State");
    ASSERT_TRUE(database);
    contacts::ContactsDatabase::setShared(*database);
    showRoot();
    struct Case {
        ui::IndexPath row;
        bool undecided;
        const char* page;
    } cases[] = {{{0, 1}, true, "Contacts"},
                 {{0, 1}, false, "Contacts"},
                 {{1, 1}, true, "Calendar Sync"},
                 {{1, 1}, false, "Calendar Sync"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.page) + (c.undecided ? " undecided" : " refused"));
        // Refused when asked, or refused before.
        (*database)->setAccessRequestAnswer(false);
        calstore::EventStore::setAccessRequestAnswer(false);
        (*database)->setAuthorizationStatus(c.undecided ? contacts::AuthorizationStatus::NotDetermined
                                                        : contacts::AuthorizationStatus::Denied);
        calstore::EventStore::setAuthorizationStatus(
            calstore::EntityType::Event, c.undecided ? calstore::AuthorizationStatus::NotDetermined
                                                     : calstore::AuthorizationStatus::Denied);
        ASSERT_TRUE(driver_.tapRow(root_->tableView(), c.row));
        // Straight after the tap the root is still on top while the question is pending. The test
        // then waits, with a timeout of 10, until the page replaces it.
        if (c.undecided) {
            // The question is asked; the page comes once its answer is in, on the main queue.
            EXPECT_EQ(top(), root_);
            ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return top() != root_; }, 10));
        }
        settle();
        EXPECT_EQ(top()->title(), c.page);
        // In both cases the stored status ends as Denied. In the undecided case that is the
        // refused answer being recorded.
        if (c.row.section == 0)
            EXPECT_EQ((*database)->authorizationStatus(), contacts::AuthorizationStatus::Denied);
        else
            EXPECT_EQ(calstore::EventStore::authorizationStatusForEntityType(calstore::EntityType::Event),
                      calstore::AuthorizationStatus::Denied);
        nav_->popViewController(false);
        settle();
    }
    // There were four taps, and each one built its page once: 4.
    EXPECT_EQ(made_, 4);
}

TEST_F(SettingsRootTest, ComingBackRedrawsTheRowThatOpenedThePageAndLetsItGo) {
    services_->makeCalendarSyncPage = otherPage("Calendar Sync");
    calstore::EventStore::setAuthorizationStatus(calstore::EntityType::Event,
                                                 calstore::AuthorizationStatus::Authorized);
    showRoot();
    ASSERT_TRUE(driver_.tapRow(root_->tableView(), {1, 1}));
    settle();
    ASSERT_EQ(top()->title(), "Calendar Sync");
    // The row stays selected under the page.
    EXPECT_EQ(table().indexPathForSelectedRow(), (ui::IndexPath{1, 1}));
    // The switch is turned on while the page is open, and the General cell is kept for comparison.
    // On Back, only row (1,1) must redraw to On. The General cell must remain the same object, and
    // the selection must be gone.
    fnd::UserDefaults::standard().set(morvaines::kCalendarSyncKey, fnd::Value(true));
    auto general = cell(table(), 1, 0);
    ASSERT_TRUE(driver_.tapBack());
    settle();
    EXPECT_EQ(detail(table(), 1, 1), "On");
    EXPECT_EQ(cell(table(), 1, 0), general) << "the other rows are not made again";
    EXPECT_FALSE(table().indexPathForSelectedRow());
}

TEST_F(SettingsRootTest, TheLogoOpensNothingAndTheRowsTextOpensThePage) {
    services_->makeSupportPage = otherPage("Support");
    services_->makeAboutPage = otherPage("About");
    showRoot();
    // Scrolls so both rows of section 2 are on screen before their frames are measured.
    table().scrollToRowAtIndexPath({2, 1}, ui::TableViewScrollPosition::Bottom, false);
    settle();
    // The logo stands left of both rows, drawn once per row at the Support row's top.
    auto support = cell(table(), 2, 0), about = cell(table(), 2, 1);
    ASSERT_TRUE(support && about);
    // logoTop is the screen y of the Support row's content. The logo found in each row, About
    // included, must sit at exactly this y.
    const double logoTop = testsupport::TestDriver::screenFrame(*support->contentView()).y();
    for (const auto& row : {support, about}) {
        auto logo = driver_.find([&](const ui::View& v) {
            return dynamic_cast<const ui::ImageView*>(&v) && v.isDescendantOf(row.get()) &&
                   static_cast<const ui::ImageView&>(v).image() &&
                   static_cast<const ui::ImageView&>(v).image()->name() == "SettingsIcon_Logo.png";
        });
        ASSERT_TRUE(logo);
        EXPECT_EQ(testsupport::TestDriver::screenFrame(*logo).y(), logoTop);
    }
    for (const auto& row : {support, about}) {
        const ui::Rect frame = testsupport::TestDriver::screenFrame(*row);
        // The tap lands 30 points in from the row's left edge, over the logo. The root must stay
        // on top and no maker may run, so made_ stays 0.
        driver_.tapAt(ui::Point(frame.x() + 30, frame.center().y));
        settle();
        EXPECT_EQ(top(), root_);
    }
    EXPECT_EQ(made_, 0);
    // Tapping the row's title text, rather than the logo, opens the About page.
    ASSERT_TRUE(driver_.tapTitle("About"));
    settle();
    EXPECT_EQ(top()->title(), "About");
}

TEST_F(SettingsRootTest, DonePostsTheCloseOnTheNextTurnOfTheMainQueue) {
    showRoot();
    // sender stays null until the notification arrives. Its object is then the poster.
    const void* sender = nullptr;
    const fnd::ScopedObservation closed(fnd::NotificationCenter::defaultCenter(),
                                        morvaines::kSettingCloseNotification, nullptr,
                                        [&](const fnd::Notification& n) { sender = n.object; });
    root_->donePressed();
    // Nothing is posted during donePressed itself. Only after runUntilIdle lets the main queue
    // turn does the notification arrive, sent by the root.
    EXPECT_EQ(sender, nullptr);
    runUntilIdle();
    EXPECT_EQ(sender, root_.get());
}

} // namespace settingstest
