#include "screens/main/MenuViewController.h"

#include "MainScreenTestSupport.h"
#include "model/Contact.h"
#include "model/Event.h"
#include "model/EventView.h"
#include "model/ModelTypes.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/foundation/EndRequest.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/TableView.h"
#include "screens/main/MainScreen.h"
#include "screens/main/SettingsPasscodeViewController.h"
#include "screens/main/ZoveVizeMenuBook.h"
#include "screens/settings/SettingsViewController.h"
#include "tests/model/BookFixture.h"
#include "tests/support/ResultAssertions.h"
#include "tests/support/foundation/RunLoopTestApi.h"
#include "tests/support/ui/ApplicationTestApi.h"
#include "widgets/MenuTableViewCell.h"

#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace morvaines;
using mainscreentest::topCenter;

namespace {

// The process's book, counting how often it is asked.
class CountingBook : public ZoveVizeMenuBook {
public:
    std::int64_t alertedEventsCount(int listFilter) override {
        ++counts;
        return ZoveVizeMenuBook::alertedEventsCount(listFilter);
    }
    void clearTransitioningStateForAllObjects() override {
        ++clears;
        ZoveVizeMenuBook::clearTransitioningStateForAllObjects();
    }
    std::atomic<int> counts{0};
    std::atomic<int> clears{0};
};

// What the menu opened, in order: "list <filter>", "calendar", "settings".
struct OpenedScreens {
    std::vector<std::string> names;
    std::shared_ptr<ui::ViewController> last;
};

MenuScreens recordingScreens(const std::shared_ptr<OpenedScreens>& opened) {
    MenuScreens standard = MenuScreens::standard();
    MenuScreens screens;
    screens.makeEventList = [opened, standard](int filter) {
        opened->names.push_back("list " + std::to_string(filter));
        return opened->last = standard.makeEventList(filter);
    };
    screens.makeCalendar = [opened, standard] {
        opened->names.push_back("calendar");
        return opened->last = standard.makeCalendar();
    };
    screens.makeSettings = [opened, standard](std::weak_ptr<SettingsViewControllerDelegate> delegate) {
        opened->names.push_back("settings");
        return opened->last = standard.makeSettings(std::move(delegate));
    };
    return screens;
}

// The main screen over the process's book in a temporary home, on a
// virtual clock: a phone unless a test turns it into a tablet first.
class GatedBook;

class MenuTest : public modeltest::BookFixture {
protected:
    void SetUp() override {
        auto& loop = fnd::RunLoop::main();
        fnd::RunLoopTestApi::reset(loop);
        loop.bindToCurrentThread();
        fnd::RunLoopTestApi::useVirtualClock(testsupport::fixedNow(), loop);
        ui::ApplicationTestApi::reset();
        BookFixture::SetUp();
        fnd::UserDefaults::standard().removeObject(kLastScreenSelectedKey);
        startBook();
        context_ = ZoveVize::sharedBook().mainThreadContext();
        book_ = std::make_shared<CountingBook>();
    }

    void TearDown() override {
        window_.reset();
        container_.reset();
        menu_.reset();
        opened_.reset();
        context_.reset();
        ui::ApplicationTestApi::reset();
        // The book goes with the test's home: counts still running let go of it first.
        std::weak_ptr<MenuBook> book = book_;
        book_.reset();
        EXPECT_TRUE(fnd::RunLoop::main().runUntil([&] { return book.expired(); }, 20));
        fnd::UserDefaults::standard().removeObject(kLastScreenSelectedKey);
        BookFixture::TearDown();
        fnd::RunLoopTestApi::reset(fnd::RunLoop::main());
    }

    // The menu on `gated`, shown: its first round of counts has begun and waits.
    std::shared_ptr<MenuViewController> showWaitingOn(const std::shared_ptr<GatedBook>& gated);

    void open(std::optional<int> lastScreen = std::nullopt) {
        if (lastScreen) {
            fnd::UserDefaults::standard().set(kLastScreenSelectedKey, fnd::Value(*lastScreen));
        }
        container_ = makeMainScreen(book_, recordingScreens(opened_));
        window_ = mainscreentest::showInWindow(container_);
        mainScreenDidOpen(*container_);
        menu_ = mainScreenMenu(*container_);
        ASSERT_NE(menu_, nullptr);
        window_->layoutTree();
    }

    // The root screen of the container's top navigation controller.
    std::shared_ptr<ui::ViewController> topScreen() const {
        auto nav = std::dynamic_pointer_cast<ui::NavigationController>(container_->topViewController());
        return nav ? nav->viewControllers().front() : nullptr;
    }

    void showMenu() {
        container_->anchorTopViewTo(SlidingViewSideRight);
        advance(0.25);
    }

    // Taps a row of the menu (in the part of it the top screen leaves
    // uncovered) and lets the new screen slide in.
    void tapRow(int section, int row) {
        auto cell = menu_->tableView()->cellForRowAtIndexPath({section, row});
        ASSERT_NE(cell, nullptr);
        const ui::Rect frame = testsupport::TestDriver::screenFrame(*cell);
        auto hit = driver_.tapAt(ui::Point(100, frame.center().y));
        ASSERT_TRUE(hit && (hit == cell || hit->isDescendantOf(cell.get())));
        advance(0.01);
        advance(0.25);
    }

    void advance(double seconds) { fnd::RunLoopTestApi::advance(seconds); }

    // Waits (for real) until the badges read `want`.
    bool badgesRead(const std::array<int, 5>& want) {
        return fnd::RunLoop::main().runUntil([&] { return menu_->badgeCounts() == want; }, 20);
    }

    std::shared_ptr<Event> addRow(int type, int alertState) {
        auto event = Event::createEventInManagedObjectContext(*context_).value();
        event->view()->setEventType(type);
        event->view()->setName(std::string("Row"));
        event->view()->setSortDate(20260320);
        event->view()->setAlertState(alertState);
        return event;
    }

    void save() { ASSERT_TRUE(testsupport::succeeded(context_->save())); }

    std::shared_ptr<CountingBook> book_;
    std::shared_ptr<OpenedScreens> opened_ = std::make_shared<OpenedScreens>();
    std::shared_ptr<data::ManagedObjectContext> context_;
    std::shared_ptr<SlidingViewController> container_;
    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<MenuViewController> menu_;
    testsupport::TestDriver driver_;
};

TEST_F(MenuTest, OpensTheScreenChosenLastAtStartUp) {
    struct Case {
        std::optional<int> stored;
        const char* screen;
        int row;
    };
    const Case cases[] = {
        {std::nullopt, "list 0", 0}, {0, "list 0", 0}, {3, "list 3", 3}, {5, "calendar", 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        opened_->names.clear();
        open(c.stored);
        EXPECT_EQ(opened_->names, std::vector<std::string>{c.screen});
        EXPECT_EQ(topScreen(), opened_->last);
        EXPECT_EQ(menu_->selectedIndexPath(), (ui::IndexPath{0, c.row}));
        EXPECT_EQ(menu_->tableView()->indexPathForSelectedRow(), (ui::IndexPath{0, c.row}));
        EXPECT_EQ(topCenter(*container_), 160);
        // Start-up neither stores the choice nor clears transitions.
        EXPECT_EQ(book_->clears.load(), 0);
        window_->setHidden(true);
    }
}

TEST_F(MenuTest, ChoosingARowOpensItsScreenAnewAndRemembersIt) {
    open();
    showMenu();
    tapRow(0, 2);
    EXPECT_EQ(opened_->names, (std::vector<std::string>{"list 0", "list 2"}));
    EXPECT_EQ(topScreen(), opened_->last);
    EXPECT_EQ(fnd::UserDefaults::standard().integerForKey(kLastScreenSelectedKey), 2);
    EXPECT_EQ(book_->clears.load(), 1);
    EXPECT_EQ(topCenter(*container_), 160); // slid in from the right edge

    // The row already showing closes the menu and keeps its screen.
    showMenu();
    auto shown = topScreen();
    ASSERT_TRUE(driver_.tapRow(menu_->tableView(), {0, 2}));
    advance(0.3);
    EXPECT_EQ(topScreen(), shown);
    EXPECT_EQ(opened_->names.size(), 2u);
    EXPECT_EQ(topCenter(*container_), 160);

    // Another row, and back: a new screen each time.
    showMenu();
    tapRow(0, 5);
    showMenu();
    tapRow(0, 2);
    EXPECT_EQ(opened_->names, (std::vector<std::string>{"list 0", "list 2", "calendar", "list 2"}));
    EXPECT_NE(topScreen(), shown);
    EXPECT_EQ(fnd::UserDefaults::standard().integerForKey(kLastScreenSelectedKey), 2);
}

TEST_F(MenuTest, TheListsAndTheCalendarSlideWithTheContainer) {
    // Each screen the menu opens takes the container's pan on its navigation
    // controller's view while it shows, and its menu button opens the menu.
    struct Case {
        int row;
        const char* className;
        const char* title;
    };
    const Case cases[] = {{0, "EventListViewController", "All Events"},
                          {4, "EventListViewController", "Holidays"},
                          {5, "CalendarViewController", "Calendar"}};
    open(3);
    auto before = container_->topViewController();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        showMenu();
        tapRow(0, c.row);
        auto nav = container_->topViewController();
        ASSERT_NE(nav, before);
        EXPECT_EQ(topScreen()->className(), c.className);
        EXPECT_EQ(topScreen()->title(), c.title);
        EXPECT_EQ(container_->panGesture()->view(), nav->view());
        EXPECT_EQ(before->view()->gestureRecognizers().size(), 0u) << "the screen before let go of the pan";
        before = nav;
        ASSERT_TRUE(driver_.tapAccessibilityLabel("Menu"));
        advance(0.25);
        EXPECT_EQ(topCenter(*container_), 432);
        EXPECT_NE(container_->topViewInteractionBlock(), nullptr);
    }
}

TEST_F(MenuTest, SettingsOpenAsTopScreenAndTheirCloseShowsTheMenu) {
    open(4);
    showMenu();
    tapRow(1, 0);
    auto settings = std::dynamic_pointer_cast<SettingsViewController>(topScreen());
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->delegate().get(), static_cast<SettingsViewControllerDelegate*>(menu_.get()));
    // A settings choice is never restored.
    EXPECT_EQ(fnd::UserDefaults::standard().integerForKey(kLastScreenSelectedKey), 4);
    EXPECT_EQ(menu_->selectedIndexPath(), (ui::IndexPath{1, 0}));

    // The passcode page of the main screens opens from the General page.
    auto nav = settings->navigationController();
    ASSERT_TRUE(driver_.tapTitle("General"));
    advance(0.5);
    ASSERT_TRUE(driver_.tapTitle("Passcode Lock"));
    advance(0.5);
    ASSERT_EQ(nav->viewControllers().size(), 3u);
    auto passcode = std::dynamic_pointer_cast<SettingsPasscodeViewController>(nav->topViewController());
    ASSERT_TRUE(passcode);

    // Done on any page: the menu slides into view.
    passcode->donePressed();
    fnd::RunLoop::main().runUntilIdle();
    advance(0.25);
    EXPECT_EQ(topCenter(*container_), 432);
    // A swipe to the left on the menu brings the settings back, and the
    // root's menu button slides them aside again.
    ASSERT_TRUE(driver_.swipe(menu_->tableView(), ui::SwipeDirection::Left, 120));
    advance(0.25);
    EXPECT_EQ(topCenter(*container_), 160);
    nav->popToRootViewController(false);
    ASSERT_TRUE(driver_.tapAccessibilityLabel("Menu"));
    advance(0.25);
    EXPECT_EQ(topCenter(*container_), 432);
}

TEST_F(MenuTest, BadgesCountDueRowsPerListAndCountAgainOnlyWhenRowsChange) {
    addRow(EventTypeBirthday, AlertStateDue);
    addRow(EventTypeBirthday, AlertStateDue);
    addRow(EventTypeAnniversary, AlertStateDue);
    addRow(EventTypeContactDate, AlertStateDue);
    addRow(EventTypeHoliday, AlertStateDue);
    addRow(EventTypeCustom, AlertStateDue); // among all events, not among other events
    addRow(EventTypeBirthday, AlertStateIdle);
    save();
    open();
    ASSERT_TRUE(badgesRead({6, 2, 1, 1, 1}));
    auto table = menu_->tableView();
    for (int row = 0; row < 5; ++row) {
        auto cell = std::dynamic_pointer_cast<MenuTableViewCell>(table->cellForRowAtIndexPath({0, row}));
        EXPECT_EQ(cell->badgeCount(), menu_->badgeCounts()[static_cast<std::size_t>(row)]);
    }
    EXPECT_EQ(
        std::dynamic_pointer_cast<MenuTableViewCell>(table->cellForRowAtIndexPath({0, 5}))->badgeCount(), -1);

    // A contact changed alone, saved or not: no count.
    const int asked = book_->counts.load();
    auto contact = Contact::createContactWithSource(ContactSourceManual, *context_).value();
    context_->processPendingChanges();
    save();
    fnd::RunLoop::main().runUntil([] { return false; }, 0.3);
    fnd::RunLoop::main().runUntilIdle();
    EXPECT_EQ(book_->counts.load(), asked);

    // A list row changed: counted again, once per change and once per save.
    addRow(EventTypeBirthday, AlertStateDue);
    context_->processPendingChanges();
    save();
    ASSERT_TRUE(badgesRead({7, 3, 1, 1, 1}));
    EXPECT_TRUE(fnd::RunLoop::main().runUntil([&] { return book_->counts.load() == asked + 10; }, 20));
}

// A book whose first count waits until the test lets it go; the counts of
// that first round (on the thread it began on) are 1, of the others 2.
class GatedBook : public ZoveVizeMenuBook {
public:
    std::int64_t alertedEventsCount(int listFilter) override {
        std::unique_lock<std::mutex> lock(mutex_);
        if (calls++ == 0) {
            firstRound_ = std::this_thread::get_id();
            released_.wait(lock, [&] { return open_; });
        }
        return std::this_thread::get_id() == firstRound_ ? 1 : 2;
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        released_.notify_all();
    }
    std::atomic<int> calls{0};

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool open_ = false;
    std::thread::id firstRound_;
};

std::shared_ptr<MenuViewController> MenuTest::showWaitingOn(const std::shared_ptr<GatedBook>& gated) {
    auto menu = std::make_shared<MenuViewController>(gated, MenuScreens::standard());
    menu_ = menu;
    window_ = mainscreentest::showInWindow(ui::NavigationController::withRoot(menu));
    while (gated->calls.load() == 0) {
        std::this_thread::yield();
    }
    return menu;
}

TEST_F(MenuTest, AnOlderCountArrivingLateIsNotShown) {
    auto gated = std::make_shared<GatedBook>();
    // Shown: the first count starts and waits; a change starts a second.
    auto menu = showWaitingOn(gated);
    menu->updateCounts();
    ASSERT_TRUE(badgesRead({2, 2, 2, 2, 2}));
    gated->release();
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return gated->calls.load() == 10; }, 20));
    fnd::RunLoop::main().runUntil([] { return false; }, 0.2);
    fnd::RunLoop::main().runUntilIdle();
    EXPECT_EQ(menu->badgeCounts(), (std::array<int, 5>{2, 2, 2, 2, 2}));
}

// Once the end is asked for the menu counts no more (no one will see its
// badges): a round under way stops between its counts and shows nothing,
// and a change starts none.
TEST_F(MenuTest, OnceTheEndIsAskedForTheMenuCountsNoMore) {
    struct EndGuard {
        ~EndGuard() { fnd::EndRequest::resetForTesting(); }
    } guard;
    auto gated = std::make_shared<GatedBook>();
    auto menu = showWaitingOn(gated);
    const auto before = menu->badgeCounts();
    fnd::EndRequest::request();
    gated->release();
    menu->updateCounts();
    fnd::RunLoop::main().runUntil([] { return false; }, 0.3);
    fnd::RunLoop::main().runUntilIdle();
    EXPECT_EQ(gated->calls.load(), 1);
    EXPECT_EQ(menu->badgeCounts(), before);
}

class TabletMenuTest : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        dev::Device::configureTablet();
    }
};

TEST_F(TabletMenuTest, MenuStandsAtTheLeftAndSettingsOpenInAPopover) {
    open(1);
    EXPECT_EQ(menu_->tableView()->numberOfSections(), 1);
    EXPECT_EQ(container_->topView()->frame().x(), 272);
    auto button = menu_->settingsButton();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->frame(), ui::Rect(10, 1004 - 54, 272 - 30, 44));
    EXPECT_EQ(button->currentTitle(), "  Settings");

    ASSERT_TRUE(driver_.tap(button));
    fnd::RunLoop::main().runUntilIdle();
    auto popover = menu_->popover();
    ASSERT_NE(popover, nullptr);
    EXPECT_TRUE(popover->isPopoverVisible());
    EXPECT_EQ(popover->arrowDirection(), ui::PopoverArrowDirection::Down);
    EXPECT_TRUE(button->isHighlighted());
    auto nav = std::dynamic_pointer_cast<ui::NavigationController>(popover->contentViewController());
    ASSERT_NE(nav, nullptr);
    auto settings = std::dynamic_pointer_cast<SettingsViewController>(nav->topViewController());
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->delegate().get(), static_cast<SettingsViewControllerDelegate*>(menu_.get()));
    // The popover holds the root below its navigation bar.
    EXPECT_EQ(popover->popoverContentSize(), ui::Size(320, 473 + 44));

    // The popover follows its button when the screen turns.
    ASSERT_TRUE(ui::Application::shared().rotateInterface(ui::InterfaceOrientation::LandscapeLeft));
    advance(0.3);
    window_->layoutTree();
    EXPECT_EQ(button->frame().y(), 748 - 54);
    EXPECT_TRUE(popover->isPopoverVisible());
    EXPECT_LT(popover->panelFrame().maxY(), testsupport::TestDriver::screenFrame(*button).y() + 1);

    // A tap outside closes it and the button looks as before.
    ASSERT_TRUE(driver_.tapOutsidePopover());
    EXPECT_EQ(menu_->popover(), nullptr);
    EXPECT_FALSE(button->isHighlighted());
    EXPECT_EQ(button->currentTitleColor(), MenuViewController::kTextColor);

    // Choosing a list keeps the top screen beside the menu.
    tapRow(0, 3);
    window_->layoutTree();
    EXPECT_EQ(opened_->names.back(), "list 3");
    EXPECT_EQ(container_->topView()->frame().x(), 272);
}

} // namespace
