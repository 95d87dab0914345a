/*
 * Exercises the view-controller layer: view loading, appearance callbacks, modal presentation in
 * each style, navigation stacks, tab bars, alerts and action sheets, scroll paging and interface
 * rotation. Each test builds controllers, puts a root into a Window through showRoot, and then
 * drives taps, drags and elapsed time through the fixture's TestDriver or the run loop's test
 * hooks. Recorder and Turner append their callbacks to the fixture's shared log vector, so the
 * expected vectors pin down both which controllers were told and in what order. Some tests switch
 * the device between tablet and phone partway through, and the later steps depend on that switch.
 */
#include "platform/device/Device.h"
#include "platform/device/Screen.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TabBarController.h"
#include "tests/support/foundation/RunLoopTestApi.h"
#include "tests/support/ui/TestDriver.h"
#include "tests/ui/UiTestSupport.h"

using namespace ui;

namespace {

// Logs each appearance callback as its name plus "+will", "+did", "-will" or "-did", and counts
// view loads. The log pointer is not owned and is dereferenced on every callback, so it must point
// at a vector that outlives the controller, such as the fixture's log.
struct Recorder : ViewController {
    explicit Recorder(std::string n, std::vector<std::string>* log) : name(std::move(n)), log(log) {}
    std::string name;
    std::vector<std::string>* log;
    // Counts viewDidLoad calls, so a test can check that repeated view() calls load the view only
    // once.
    int loads = 0;
    void viewDidLoad() override { ++loads; }
    void viewWillAppear(bool) override { log->push_back(name + "+will"); }
    void viewDidAppear(bool) override { log->push_back(name + "+did"); }
    void viewWillDisappear(bool) override { log->push_back(name + "-will"); }
    void viewDidDisappear(bool) override { log->push_back(name + "-did"); }
};

// Holds the log that the recorders write into and one TestDriver that each test uses for taps,
// drags, typing and advancing time.
class ControllerTests : public UiTest {
protected:
    // Sets the root before making the window key and visible, so the root's will/did-appear
    // callbacks fire during makeKeyAndVisible.
    std::shared_ptr<Window> showRoot(const std::shared_ptr<ViewController>& root) {
        auto w = std::make_shared<Window>();
        w->setRootViewController(root);
        w->makeKeyAndVisible();
        return w;
    }
    std::vector<std::string> log;
    testsupport::TestDriver driver;
};

// view() loads lazily: the first call runs viewDidLoad and later calls return the same view.
TEST_F(ControllerTests, ViewLoadsOnceAndAppearanceFollowsTheWindow) {
    auto vc = std::make_shared<Recorder>("a", &log);
    EXPECT_FALSE(vc->isViewLoaded());
    auto v = vc->view();
    EXPECT_EQ(vc->view(), v);
    EXPECT_EQ(vc->loads, 1);
    EXPECT_EQ(v->nextViewController(), vc);
    vc->setTitle("Title");
    EXPECT_EQ(vc->navigationItem().title(), "Title");
    auto w = std::make_shared<Window>();
    w->setRootViewController(vc);
    // Giving a window a root fires nothing until the window is shown.
    EXPECT_TRUE(log.empty()); // not shown yet
    w->makeKeyAndVisible();
    EXPECT_EQ(log, (std::vector<std::string>{"a+will", "a+did"}));
    auto b = std::make_shared<Recorder>("b", &log);
    // Replacing a visible root finishes all four of the old root's disappearance callbacks before
    // the new root hears anything.
    w->setRootViewController(b);
    EXPECT_EQ(log, (std::vector<std::string>{"a+will", "a+did", "a-will", "a-did", "b+will", "b+did"}));
    // The old root's view leaves the window once it has been replaced.
    EXPECT_EQ(v->window(), nullptr);
}

TEST_F(ControllerTests, ModalPresentationStylesAndDismissal) {
    auto root = std::make_shared<Recorder>("root", &log);
    auto window = showRoot(root);
    log.clear();
    auto modal = std::make_shared<Recorder>("modal", &log);
    bool presented = false;
    // Animated presentation: the completion block is held until the transition time has elapsed,
    // which is why the test checks presented only after advancing the driver.
    ASSERT_TRUE(root->presentViewController(modal, true, [&] { presented = true; }));
    EXPECT_EQ(root->presentedViewController(), modal);
    EXPECT_EQ(modal->presentingViewController(), root);
    // A controller that is already presenting refuses a second presentation and logs nothing, as
    // the log check after this confirms.
    EXPECT_FALSE(
        root->presentViewController(std::make_shared<Recorder>("x", &log), false)); // already presenting
    // While the animation is in flight, only the two will-callbacks have fired; the did-callbacks
    // follow after advancing, with the presented controller first.
    EXPECT_EQ(log, (std::vector<std::string>{"root-will", "modal+will"}));
    EXPECT_FALSE(presented);
    driver.advance(kTransitionDuration);
    EXPECT_TRUE(presented);
    EXPECT_EQ(log, (std::vector<std::string>{"root-will", "modal+will", "modal+did", "root-did"}));
    // A full-screen controller stands where the root did: below the status bar.
    EXPECT_EQ(modal->view()->frame(), window->contentFrame());
    EXPECT_EQ(window->contentFrame(), dev::Screen::main().applicationFrame());
    // A full-screen presentation takes the presenter's view out of the window, not just behind it.
    EXPECT_EQ(root->view()->window(), nullptr); // covered full screen

    // Dismissing from the presented controller goes to its presenter.
    log.clear();
    bool dismissed = false;
    // A non-animated dismissal runs its completion before returning, with the callbacks
    // interleaved as modal-will, root+will, modal-did, root+did.
    modal->dismissViewController(false, [&] { dismissed = true; });
    EXPECT_TRUE(dismissed);
    EXPECT_EQ(log, (std::vector<std::string>{"modal-will", "root+will", "modal-did", "root+did"}));
    EXPECT_EQ(root->view()->window(), window);
    EXPECT_EQ(modal->view()->window(), nullptr);
    EXPECT_EQ(root->presentedViewController(), nullptr);

    // A form sheet on a tablet leaves the presenter on screen; on a phone it covers.
    dev::Device::configureTablet();
    // A separate window on the tablet, so the form-sheet checks do not depend on the phone window
    // above.
    auto tabletWindow = showRoot(std::make_shared<Recorder>("pad", &log));
    auto padRoot = std::static_pointer_cast<Recorder>(tabletWindow->rootViewController());
    auto sheet = std::make_shared<Recorder>("sheet", &log);
    sheet->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
    log.clear();
    ASSERT_TRUE(padRoot->presentViewController(sheet, false));
    EXPECT_EQ(log, (std::vector<std::string>{"sheet+will", "sheet+did"}));
    // The form sheet is 540 by 620 and centred on the tablet's portrait screen of 768 by 1024:
    // (768 - 540) / 2 = 114 and (1024 - 620) / 2 = 202.
    EXPECT_EQ(testsupport::TestDriver::screenFrame(*sheet->view()), Rect(114, 202, 540, 620));
    EXPECT_EQ(padRoot->view()->window(), tabletWindow);
    // The dimmed area takes touches away from the presenter.
    EXPECT_FALSE(driver.tap(padRoot->view()));
    padRoot->dismissViewController(false);
    EXPECT_TRUE(driver.tap(padRoot->view()));
    tabletWindow->setHidden(true);

    // Current context: the presented view takes the child's place only.
    dev::Device::configurePhone();
    log.clear();
    auto child = std::make_shared<Recorder>("child", &log);
    auto nav = NavigationController::withRoot(child);
    auto phoneWindow = showRoot(nav);
    // The child defines the context, so a current-context presentation takes over only the child's
    // frame and superview, and the navigation bar stays visible.
    child->setDefinesPresentationContext(true);
    auto inner = std::make_shared<Recorder>("inner", &log);
    inner->setModalPresentationStyle(ModalPresentationStyle::CurrentContext);
    ASSERT_TRUE(child->presentViewController(inner, false));
    EXPECT_EQ(inner->view()->frame(), child->view()->frame());
    EXPECT_EQ(inner->view()->superview(), child->view()->superview());
    EXPECT_FALSE(nav->navigationBar()->isHidden());

    // Without a controller defining the context, the root container is the
    // context: its bar and everything in it are covered and take no touch.
    child->dismissViewController(false);
    // Without a defining controller, the presentation climbs to the navigation controller, which
    // becomes the presenter and whose whole view is covered.
    child->setDefinesPresentationContext(false);
    auto over = std::make_shared<Recorder>("over", &log);
    over->setModalPresentationStyle(ModalPresentationStyle::CurrentContext);
    ASSERT_TRUE(child->presentViewController(over, false));
    EXPECT_EQ(nav->presentedViewController(), over);
    EXPECT_EQ(over->view()->frame(), nav->view()->frame());
    EXPECT_FALSE(driver.tap(nav->navigationBar()));
    over->dismissViewController(false);
    EXPECT_TRUE(driver.tap(nav->navigationBar()));

    // Swapping the window's root drops whatever the old root presented.
    auto full = std::make_shared<Recorder>("full", &log);
    nav->dismissViewController(false);
    // Full-screen presentations from a child also go to the root container, whatever the child's
    // context setting.
    ASSERT_TRUE(child->presentViewController(full, false));
    EXPECT_EQ(nav->presentedViewController(), full); // full screen goes to the root container
    // Replacing the window's root tears down the old root's presentation: the presented view
    // leaves the window and loses its presenter link.
    phoneWindow->setRootViewController(std::make_shared<Recorder>("new", &log));
    EXPECT_EQ(full->view()->window(), nullptr);
    EXPECT_EQ(full->presentingViewController(), nullptr);
}

// A screen presented in any style, or pushed, has its size when it hears
// that it will appear: screens lay themselves out there.
TEST_F(ControllerTests, AScreenHasItsSizeWhenItHearsItWillAppear) {
    // Records the view's bounds at viewWillAppear, to show that sizing is done before that
    // callback.
    struct Sizer : ViewController {
        Size atWillAppear;
        void viewWillAppear(bool) override { atWillAppear = view()->bounds().size; }
    };
    dev::Device::configureTablet();
    auto window = showRoot(std::make_shared<ViewController>());
    auto sheet = std::make_shared<Sizer>();
    sheet->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
    ASSERT_TRUE(window->rootViewController()->presentViewController(sheet, false));
    // The form sheet already has its 540 by 620 size when it is told that it will appear.
    EXPECT_EQ(sheet->atWillAppear, Size(540, 620));
    // A navigation controller over the sheet, in its context.
    auto inner = std::make_shared<Sizer>();
    auto nav = NavigationController::withRoot(inner);
    nav->setModalPresentationStyle(ModalPresentationStyle::CurrentContext);
    ASSERT_TRUE(sheet->presentViewController(nav, false));
    // A navigation controller presented in the sheet's context gives its root the sheet's height
    // minus the bar height.
    EXPECT_EQ(inner->atWillAppear, Size(540, 620 - NavigationBar::kHeight));
    auto pushed = std::make_shared<Sizer>();
    ASSERT_TRUE(nav->pushViewController(pushed, false));
    // A pushed controller gets the same content size as the navigation controller's root.
    EXPECT_EQ(pushed->atWillAppear, Size(540, 620 - NavigationBar::kHeight));
    window->setHidden(true);
}

TEST_F(ControllerTests, NavigationStackOperations) {
    auto a = std::make_shared<Recorder>("a", &log);
    auto b = std::make_shared<Recorder>("b", &log);
    auto c = std::make_shared<Recorder>("c", &log);
    auto nav = NavigationController::withRoot(a);
    showRoot(nav);
    EXPECT_TRUE(nav->pushViewController(b, false));
    // Pushing a controller that is already on the stack fails and leaves the stack at two.
    EXPECT_FALSE(nav->pushViewController(b, false)); // already there
    EXPECT_TRUE(nav->pushViewController(c, false));
    EXPECT_EQ(nav->navigationBar()->items().size(), 3u);
    // The back button shows the previous controller's title, falling back to "Back" when that
    // title is empty, and it follows later title changes.
    EXPECT_EQ(nav->navigationBar()->backButton()->currentTitle(), "Back"); // b has no title
    b->setTitle("Bee");
    EXPECT_EQ(nav->navigationBar()->backButton()->currentTitle(), "Bee");
    log.clear();
    // popToRoot returns the removed controllers in stack order, b then c. Only c and a get
    // callbacks, because b was never on screen.
    auto popped = nav->popToRootViewController(false);
    EXPECT_EQ(popped, (std::vector<std::shared_ptr<ViewController>>{b, c}));
    EXPECT_EQ(log, (std::vector<std::string>{"c-will", "a+will", "c-did", "a+did"})); // b never showed
    // The root cannot be popped: the call returns nullptr and the stack keeps it.
    EXPECT_EQ(nav->popViewController(false), nullptr);                                // the root stays

    // Hiding the bar gives the content the whole area.
    nav->setNavigationBarHidden(true, false);
    // With the bar hidden the content fills the navigation view's bounds; with the bar shown the
    // content starts below the bar's height.
    EXPECT_EQ(a->view()->frame(), nav->view()->bounds());
    nav->setNavigationBarHidden(false, false);
    EXPECT_EQ(a->view()->frame().y(), NavigationBar::kHeight);

    // Bar button items: title view, actions by tap.
    int taps = 0;
    auto titleView = std::make_shared<View>(Rect(0, 0, 100, 30));
    a->navigationItem().setTitleView(titleView);
    a->navigationItem().setLeftBarButtonItem(
        BarButtonItem::withTitle("Menu", BarButtonItemStyle::Bordered, [&](BarButtonItem&) { ++taps; }));
    a->navigationItem().setRightBarButtonItem(
        BarButtonItem::withSystemItem(BarButtonSystemItem::Add, [&](BarButtonItem&) { taps += 10; }));
    EXPECT_TRUE(driver.tapTitle("Menu"));
    EXPECT_TRUE(driver.tapAccessibilityLabel("Add"));
    EXPECT_EQ(taps, 11);
    EXPECT_EQ(titleView->superview(), nav->navigationBar());
    // The title view is centred in the bar: a midX of 160 is half of a 320-point-wide bar.
    EXPECT_DOUBLE_EQ(titleView->frame().midX(), 160);
    // A disabled item ignores taps, so taps stays at 11 (1 from Menu plus 10 from Add).
    a->navigationItem().leftBarButtonItem()->setEnabled(false);
    driver.tapTitle("Menu");
    EXPECT_EQ(taps, 11);
}

// A tab bar controller's delegate that may refuse a tab and notes every call.
struct TabsDelegate : TabBarControllerDelegate {
    // Title of the tab that shouldSelectViewController turns down.
    std::string refused;
    std::vector<std::string> calls;
    // Joins the controllers' titles, so {c, a, b} becomes "CAB", giving each customizing call a
    // short, comparable entry.
    static std::string names(const std::vector<std::shared_ptr<ViewController>>& vcs) {
        std::string out;
        for (auto& vc : vcs)
            out += vc->title();
        return out;
    }
    // Logs every question and allows every tab except the one whose title equals refused.
    bool shouldSelectViewController(TabBarController&, ViewController& vc) override {
        calls.push_back("should " + vc.title());
        return vc.title() != refused;
    }
    void didSelectViewController(TabBarController&, ViewController& vc) override {
        calls.push_back("did " + vc.title());
    }
    void
    willBeginCustomizingViewControllers(TabBarController&,
                                        const std::vector<std::shared_ptr<ViewController>>& vcs) override {
        calls.push_back("begin " + names(vcs));
    }
    void willEndCustomizingViewControllers(TabBarController&,
                                           const std::vector<std::shared_ptr<ViewController>>& vcs,
                                           bool changed) override {
        calls.push_back("will end " + names(vcs) + (changed ? " changed" : ""));
    }
    void didEndCustomizingViewControllers(TabBarController&,
                                          const std::vector<std::shared_ptr<ViewController>>& vcs,
                                          bool changed) override {
        calls.push_back("did end " + names(vcs) + (changed ? " changed" : ""));
    }
};

TEST_F(ControllerTests, TabBarSelectsTappedTabsTheDelegateAllows) {
    auto a = std::make_shared<Recorder>("a", &log);
    auto b = std::make_shared<Recorder>("b", &log);
    auto c = std::make_shared<Recorder>("c", &log);
    a->setTitle("A");
    b->setTitle("B");
    c->setTitle("C");
    auto tabs = std::make_shared<TabBarController>();
    EXPECT_EQ(tabs->selectedIndex(), TabBarController::kNoSelection);
    // Repeated and null entries are dropped, so {a, b, a, nullptr, c} keeps three tabs, and the
    // first one is selected.
    tabs->setViewControllers({a, b, a, nullptr, c}); // repeats and nulls left out
    EXPECT_EQ(tabs->viewControllers().size(), 3u);
    EXPECT_EQ(tabs->selectedViewController(), a);
    auto delegate = std::make_shared<TabsDelegate>();
    delegate->refused = "C";
    tabs->setDelegate(delegate);
    showRoot(tabs);
    // The selected screen fills the space above the bar; the bar has a tab per screen.
    const Rect area = tabs->view()->bounds();
    // The selected screen gets the full width and all the height above the tab bar, which sits at
    // the bottom.
    EXPECT_EQ(a->view()->frame(), Rect(0, 0, area.width(), area.height() - TabBar::kHeight));
    EXPECT_EQ(tabs->tabBar()->frame(),
              Rect(0, area.height() - TabBar::kHeight, area.width(), TabBar::kHeight));
    EXPECT_EQ(tabs->tabBar()->itemCount(), 3);
    // Controllers on tabs that are not selected report Disappeared even though they were never
    // shown.
    EXPECT_EQ(b->appearance(), ViewController::Appearance::Disappeared);

    log.clear();
    ASSERT_TRUE(driver.tapTitle("B"));
    EXPECT_EQ(tabs->selectedIndex(), 1);
    // Switching tabs logs in the same interleaved order as a presentation: old will, new will, old
    // did, new did.
    EXPECT_EQ(log, (std::vector<std::string>{"a-will", "b+will", "a-did", "b+did"}));
    EXPECT_EQ(a->view()->superview(), nullptr);
    EXPECT_TRUE(tabs->tabBar()->buttonForItem(1)->isSelected());
    // The tap itself succeeds even though the delegate turns the tab down; only the selection
    // stays on B.
    ASSERT_TRUE(driver.tapTitle("C")); // refused: B stays
    EXPECT_EQ(tabs->selectedViewController(), b);
    // Re-tapping the selected tab still goes through should and did, but logs no appearance
    // change.
    ASSERT_TRUE(driver.tapTitle("B")); // the selected tab again: asked and told, nothing moves
    EXPECT_EQ(delegate->calls,
              (std::vector<std::string>{"should B", "did B", "should C", "should B", "did B"}));

    // Selecting in code tells no one.
    delegate->calls.clear();
    // Index 2 selects c; the out-of-range index 7 is ignored. Neither call reaches the delegate.
    tabs->setSelectedIndex(2);
    tabs->setSelectedIndex(7);
    EXPECT_EQ(tabs->selectedViewController(), c);
    EXPECT_TRUE(delegate->calls.empty());

    // Rearranging keeps the selected screen selected; anything but the same screens changes nothing.
    tabs->customizeViewControllers({c, a, b});
    tabs->customizeViewControllers({c, a});
    EXPECT_EQ(delegate->calls,
              (std::vector<std::string>{"begin ABC", "will end CAB changed", "did end CAB changed",
                                        "begin CAB", "will end CAB", "did end CAB"}));
    // c stays selected through the reorder and now sits at index 0, with A's button moved to index
    // 1.
    EXPECT_EQ(tabs->selectedIndex(), 0);
    EXPECT_EQ(tabs->tabBar()->buttonForItem(1)->currentTitle(), "A");

    // Children that stay keep their selection; a selected child that goes gives way to the first.
    log.clear();
    // c is kept, so it stays selected at its new index 1, and the removed b loses its parent.
    tabs->setViewControllers({a, c});
    EXPECT_EQ(tabs->selectedIndex(), 1);
    EXPECT_EQ(b->parentViewController(), nullptr);
    // The selected c goes away, so the first remaining screen, b, takes over. Here c finishes both
    // disappearance callbacks before b starts, unlike the interleaving of a tab tap.
    tabs->setViewControllers({b});
    EXPECT_EQ(tabs->selectedViewController(), b);
    EXPECT_EQ(log, (std::vector<std::string>{"c-will", "c-did", "b+will", "b+did"}));
    EXPECT_EQ(tabs->tabBar()->itemCount(), 1);
}

// Collects both alert and action-sheet callbacks into one list, prefixing alerts with their title
// so that entries from two alerts can be told apart.
struct SheetDelegate : AlertViewDelegate, ActionSheetDelegate {
    std::vector<std::string> calls;
    void clickedButtonAtIndex(AlertView& a, int i) override {
        calls.push_back(a.title() + " clicked " + std::to_string(i));
    }
    void didDismissWithButtonIndex(AlertView& a, int i) override {
        calls.push_back(a.title() + " dismissed " + std::to_string(i));
    }
    void clickedButtonAtIndex(ActionSheet& s, int i) override {
        calls.push_back("sheet clicked " + std::to_string(i));
    }
    void didDismissWithButtonIndex(ActionSheet& s, int i) override {
        calls.push_back("sheet dismissed " + std::to_string(i));
    }
};

TEST_F(ControllerTests, AlertsAndSheetsAreListedAndAnswered) {
    auto root = std::make_shared<Recorder>("root", &log);
    auto window = showRoot(root);
    auto delegate = std::make_shared<SheetDelegate>();
    // The cancel button comes first at index 0, and the other buttons follow from index 1, so "B"
    // is index 2.
    auto first = AlertView::make("First", "", delegate, "Cancel", {"A", "B"});
    EXPECT_EQ(first->cancelButtonIndex(), 0);
    EXPECT_EQ(first->firstOtherButtonIndex(), 1);
    first->show();
    auto second = AlertView::make("Second", "Please wait...", delegate);
    second->setAlertViewStyle(AlertViewStyle::LoginAndPasswordInput);
    second->show();
    EXPECT_EQ(driver.alertTitles(), (std::vector<std::string>{"First", "Second"}));
    EXPECT_TRUE(second->textFieldAtIndex(1)->isSecureTextEntry());
    // The login-and-password style adds two fields: the second is secure, and the first takes
    // focus.
    EXPECT_TRUE(second->textFieldAtIndex(0)->isFirstResponder());
    EXPECT_EQ(driver.type(second->textFieldAtIndex(0), "me"), 2u);
    // The one below is answered by its title even though it is covered.
    EXPECT_TRUE(driver.answerAlert("First", "B"));
    EXPECT_FALSE(driver.answerAlert("Nope"));
    // Dismissing in code with index -1 reports only the dismissal, with no click.
    second->dismissWithClickedButtonIndex(-1, false); // a programmatic dismissal: no click
    EXPECT_EQ(delegate->calls,
              (std::vector<std::string>{"First clicked 2", "First dismissed 2", "Second dismissed -1"}));
    // With both alerts gone, key status returns to the root's window.
    EXPECT_EQ(Window::keyWindow(), window);
    delegate->calls.clear();

    // An alert without buttons keeps the room of a row of them, where a
    // waiting alert holds its spinner (37 points high, 44 from the top).
    auto waiting = AlertView::make("", "Please wait...");
    auto answerable = AlertView::make("", "Please wait...", {}, "OK");
    EXPECT_EQ(waiting->frame().height(), answerable->frame().height());
    // 44 + 37 + 10 = 91: the spinner's top offset, the spinner's height and at least 10 points
    // below it.
    EXPECT_GE(waiting->frame().height(), 44 + 37 + 10);

    // Index order for a sheet: destructive "Delete" at 0, then "Sync" and "Later" at 1 and 2, and
    // cancel last at 3.
    auto sheet = std::make_shared<ActionSheet>("Changes", delegate, "Cancel", "Delete",
                                               std::vector<std::string>{"Sync", "Later"});
    EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
    EXPECT_EQ(sheet->firstOtherButtonIndex(), 1);
    EXPECT_EQ(sheet->cancelButtonIndex(), 3);
    sheet->showInView(root->view());
    EXPECT_EQ(ActionSheet::visibleSheets().size(), 1u);
    // "Later" is index 2, reported as a click and then a dismissal.
    EXPECT_TRUE(driver.answerAlert("Later"));
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"sheet clicked 2", "sheet dismissed 2"}));

    // On a tablet a sheet from a rect is a popover without cancel; outside taps cancel.
    dev::Device::configureTablet();
    delegate->calls.clear();
    // With no destructive button, "One" is index 0 and "Cancel" is index 1.
    auto popover = std::make_shared<ActionSheet>("Pick", delegate, "Cancel", std::nullopt,
                                                 std::vector<std::string>{"One"});
    popover->showFromRect(Rect(10, 10, 20, 20), root->view(), true);
    EXPECT_TRUE(popover->isInPopover());
    // In a popover the cancel button is hidden, and a tap outside stands in for it, reported as
    // index 1.
    EXPECT_TRUE(popover->buttons()[1]->isHidden());
    popover->tapOutside();
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"sheet clicked 1", "sheet dismissed 1"}));
}

struct ScrollLog : ScrollViewDelegate {
    std::vector<std::string> calls;
    void scrollViewWillBeginDragging(ScrollView&) override { calls.push_back("begin"); }
    void scrollViewWillEndDragging(ScrollView&, Point v, Point* target) override {
        // Logs the paging target offset that the scroll view proposes, truncated to whole points.
        calls.push_back("willEnd " + std::to_string(static_cast<int>(target->x)));
    }
    void scrollViewDidEndDragging(ScrollView&, bool decelerate) override {
        calls.push_back(decelerate ? "didEnd+decel" : "didEnd");
    }
    void scrollViewDidEndDecelerating(ScrollView& s) override {
        calls.push_back("stopped " + std::to_string(static_cast<int>(s.contentOffset().x)));
    }
};

// Four 320-point pages, so the offsets that can be reached are 0, 320, 640 and 960.
TEST_F(ControllerTests, ScrollViewPagingSettlesOnPages) {
    auto scroll = std::make_shared<ScrollView>(Rect(0, 0, 320, 200));
    scroll->setContentSize(Size(320 * 4, 200));
    scroll->setPagingEnabled(true);
    auto delegate = std::make_shared<ScrollLog>();
    scroll->setScrollDelegate(delegate);
    // The fast leftward flick moves one page to 320. The delegate sees a drag that ends with
    // deceleration and stops on the target.
    driver.drag(scroll, Point(-100, 0), Point(-500, 0)); // a flick to the left: next page
    EXPECT_EQ(scroll->contentOffset().x, 320);
    EXPECT_EQ(delegate->calls,
              (std::vector<std::string>{"begin", "willEnd 320", "didEnd+decel", "stopped 320"}));
    delegate->calls.clear();
    // The slow, short drag does not cross to a new page, so the offset falls back to 320.
    driver.drag(scroll, Point(-100, 0)); // a slow short drag falls back
    EXPECT_EQ(scroll->contentOffset().x, 320);
    // However far the flick, paging stops at the last page: 1280 of content minus the 320-point
    // width gives 960.
    driver.drag(scroll, Point(-5000, 0), Point(-100, 0)); // clamped to the last page
    EXPECT_EQ(scroll->contentOffset().x, 960);
}

} // namespace

// A controller that turns to the orientations it is told, and writes down
// the rotation calls with the screen's width at each.
struct Turner : ViewController {
    // Its turns flag decides autorotation and can be flipped during a test; each rotation callback
    // logs the main screen's current width.
    Turner(std::string n, std::vector<std::string>* log, bool turns)
        : name(std::move(n)), log(log), turns(turns) {}
    std::string name;
    std::vector<std::string>* log;
    bool turns;
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation) const override { return turns; }
    void note(const char* what) {
        log->push_back(name + " " + what + " " + std::to_string(int(dev::Screen::main().bounds().width())));
    }
    void willRotateToInterfaceOrientation(InterfaceOrientation to, double d) override {
        note("will");
        ViewController::willRotateToInterfaceOrientation(to, d);
    }
    void willAnimateRotationToInterfaceOrientation(InterfaceOrientation to, double d) override {
        note("animate");
        ViewController::willAnimateRotationToInterfaceOrientation(to, d);
    }
    void didRotateFromInterfaceOrientation(InterfaceOrientation from) override {
        note("did");
        ViewController::didRotateFromInterfaceOrientation(from);
    }
};

TEST_F(ControllerTests, RotationTurnsTheScreenAndTellsTheControllersThatAllowIt) {
    dev::Device::configureTablet();
    auto root = std::make_shared<Turner>("root", &log, false);
    auto window = showRoot(root);
    auto& app = Application::shared();
    // The root refuses, so rotation fails and no controller is told.
    EXPECT_FALSE(app.rotateInterface(InterfaceOrientation::LandscapeLeft));
    EXPECT_TRUE(log.empty());

    root->turns = true;
    auto child = std::make_shared<Turner>("child", &log, false);
    root->addChildViewController(child);
    // will-callbacks still see the portrait width of 768, while animate-callbacks see the new
    // width of 1024; at each stage the parent is told before the child.
    ASSERT_TRUE(app.rotateInterface(InterfaceOrientation::LandscapeLeft, 0.4));
    EXPECT_EQ(app.statusBarOrientation(), int(InterfaceOrientation::LandscapeLeft));
    EXPECT_EQ(window->frame(), Rect(0, 0, 1024, 768));
    // The root's view sits below the 20-point status bar: 768 - 20 = 748.
    EXPECT_EQ(root->view()->frame(), Rect(0, 20, 1024, 748));
    EXPECT_EQ(log, (std::vector<std::string>{"root will 768", "child will 768", "root animate 1024",
                                             "child animate 1024"}));
    // The did-callbacks come only after the 0.4-second duration has passed on the run loop.
    fnd::RunLoopTestApi::advance(0.4);
    EXPECT_EQ(log.back(), "child did 1024");
    // Between the two landscapes the screen keeps its sides.
    log.clear();
    ASSERT_TRUE(app.rotateInterface(InterfaceOrientation::LandscapeRight, 0));
    fnd::RunLoop::main().runUntilIdle();
    EXPECT_EQ(window->frame(), Rect(0, 0, 1024, 768));
    // Between landscapes the width stays 1024, and both controllers get will, animate and did: six
    // entries.
    EXPECT_EQ(log.size(), 6u);
    // Rotating to the orientation the interface already has returns false.
    EXPECT_FALSE(app.rotateInterface(InterfaceOrientation::LandscapeRight));
}
