#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/TextField.h"
#include "tests/support/graphics/RecordingContext.h"
#include "tests/support/ui/TestDriver.h"
#include "tests/ui/UiTestSupport.h"

#include <cmath>

using namespace ui;

namespace {

std::vector<std::string>* gLog = nullptr;
void note(const std::string& s) {
    if (gLog) {
        gLog->push_back(s);
    }
}

// A screen with a name field whose delegate refuses the letter "x", and a
// Save button that asks for confirmation in an alert.
class DetailController : public ViewController, public TextFieldDelegate, public AlertViewDelegate {
public:
    explicit DetailController(std::string name) : name_(std::move(name)) { setTitle(name_); }
    std::shared_ptr<TextField> field;
    int changeRequests = 0;
    int clickedIndex = -1;
    bool dismissed = false;

    void viewDidLoad() override {
        view()->setBackgroundColor(Color::white());
        field = std::make_shared<TextField>(Rect(20, 20, 280, 31));
        field->setBorderStyle(TextBorderStyle::RoundedRect);
        field->setFont(gfx::Font::system(17));
        field->setPlaceholder("Nickname");
        field->setTag(100);
        field->setDelegate(std::dynamic_pointer_cast<TextFieldDelegate>(shared_from_this()));
        view()->addSubview(field);
        std::weak_ptr<ViewController> weak = weak_from_this();
        navigationItem().setRightBarButtonItem(
            BarButtonItem::withSystemItem(BarButtonSystemItem::Save, [weak](BarButtonItem&) {
                auto self = std::static_pointer_cast<DetailController>(weak.lock());
                auto alert =
                    AlertView::make("Saved", "Keep " + self->field->text() + "?",
                                    std::dynamic_pointer_cast<AlertViewDelegate>(self), "Cancel", {"OK"});
                alert->setTag(7);
                alert->show();
            }));
    }
    bool shouldChangeCharactersInRange(TextField& f, TextRange range, const std::string& s) override {
        ++changeRequests;
        EXPECT_EQ(range.location, characterCount(f.text()));
        return s != "x";
    }
    bool textFieldShouldReturn(TextField& f) override {
        f.resignFirstResponder();
        return true;
    }
    void clickedButtonAtIndex(AlertView& a, int index) override {
        EXPECT_EQ(a.tag(), 7);
        clickedIndex = index;
    }
    void didDismissWithButtonIndex(AlertView&, int) override { dismissed = true; }
    void viewWillAppear(bool) override { note(name_ + " willAppear"); }
    void viewDidAppear(bool) override { note(name_ + " didAppear"); }
    void viewWillDisappear(bool) override { note(name_ + " willDisappear"); }
    void viewDidDisappear(bool) override { note(name_ + " didDisappear"); }

private:
    std::string name_;
};

class ListController : public TableViewController {
public:
    ListController() { setTitle("People"); }
    std::vector<std::string> names{"Alice", "Bob", "Carol"};
    std::shared_ptr<DetailController> pushed;

    int numberOfRowsInSection(TableView&, int) override { return static_cast<int>(names.size()); }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& t, const IndexPath& ip) override {
        auto cell = t.dequeueReusableCell("person");
        if (!cell) {
            cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "person");
        }
        cell->textLabel()->setText(names[ip.row]);
        cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
        return cell;
    }
    void didSelectRowAtIndexPath(TableView&, const IndexPath& ip) override {
        pushed = std::make_shared<DetailController>(names[ip.row]);
        navigationController()->pushViewController(pushed, true);
    }
    void viewWillAppear(bool animated) override {
        TableViewController::viewWillAppear(animated);
        note("People willAppear");
    }
    void viewDidAppear(bool) override { note("People didAppear"); }
    void viewWillDisappear(bool) override { note("People willDisappear"); }
    void viewDidDisappear(bool) override { note("People didDisappear"); }
};

class AppDelegate : public ApplicationDelegate {
public:
    std::shared_ptr<Window> window_;
    std::shared_ptr<ListController> list;
    std::shared_ptr<NavigationController> nav;
    bool didFinishLaunchingWithOptions(Application&, const fnd::Dictionary&) override {
        window_ = std::make_shared<Window>();
        list = std::make_shared<ListController>();
        nav = NavigationController::withRoot(list);
        window_->setRootViewController(nav);
        window_->makeKeyAndVisible();
        return true;
    }
    std::shared_ptr<Window> window() override { return window_; }
};

class NavigationFlowTests : public UiTest {};

TEST_F(NavigationFlowTests, RowTapPushesTypingAlertAndBackPops) {
    std::vector<std::string> log;
    gLog = &log;
    std::vector<std::string> keyboard;
    auto& center = fnd::NotificationCenter::defaultCenter();
    const auto token = center.addObserver("", nullptr, [&](const fnd::Notification& n) {
        if (n.name.find("Keyboard") != std::string::npos) {
            keyboard.push_back(n.name + " " + stringFromRect(keyboardInfo(n).endFrame));
        }
    });

    auto delegate = std::make_shared<AppDelegate>();
    auto& app = Application::shared();
    app.setDelegate(delegate);
    ASSERT_TRUE(app.launch());
    EXPECT_EQ(app.keyWindow(), delegate->window_);
    testsupport::TestDriver driver;
    driver.layout();
    EXPECT_EQ(log, (std::vector<std::string>{"People willAppear", "People didAppear"}));
    auto table = delegate->list->tableView();
    ASSERT_EQ(table->visibleCells().size(), 3u);
    // The table fills the navigation controller's content area under the status bar and the bar.
    EXPECT_EQ(testsupport::TestDriver::screenFrame(*table), Rect(0, 64, 320, 480 - 64));

    // The list as rendered: a row per person under the title bar.
    const auto list = renderScreen();
    ASSERT_TRUE(list);
    EXPECT_GT(list->colorAt(5, 5).red, 0.8);            // the status bar, light at its top
    EXPECT_EQ(list->colorAt(300, 400), Color::white()); // below the rows

    // Tapping "Bob" pushes his screen; the appearance calls finish on the clock.
    log.clear();
    ASSERT_TRUE(driver.tapRow(table, IndexPath(0, 1)));
    auto detail = delegate->list->pushed;
    ASSERT_TRUE(detail);
    EXPECT_EQ(delegate->nav->topViewController(), detail);
    EXPECT_EQ(detail->navigationController(), delegate->nav);
    EXPECT_EQ(log, (std::vector<std::string>{"People willDisappear", "Bob willAppear"}));
    driver.advance(kTransitionDuration);
    EXPECT_EQ(log, (std::vector<std::string>{"People willDisappear", "Bob willAppear", "People didDisappear",
                                             "Bob didAppear"}));
    auto bar = delegate->nav->navigationBar();
    EXPECT_EQ(bar->titleLabel()->text(), "Bob");
    EXPECT_EQ(bar->backButton()->currentTitle(), "People");
    EXPECT_EQ(table->window(), nullptr); // the list left the window
    EXPECT_EQ(driver.findByTitle("Alice"), nullptr);

    // Typing goes through the delegate one character at a time; it refuses "x".
    auto field = std::dynamic_pointer_cast<TextField>(driver.findByTag(100));
    ASSERT_EQ(field, detail->field);
    EXPECT_EQ(driver.type(field, "boxer"), 4u);
    EXPECT_EQ(field->text(), "boer");
    EXPECT_EQ(detail->changeRequests, 5);
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_EQ(keyboard, (std::vector<std::string>{"UIKeyboardWillShowNotification {{0, 264}, {320, 216}}",
                                                  "UIKeyboardDidShowNotification {{0, 264}, {320, 216}}"}));
    EXPECT_TRUE(driver.pressReturn(field));
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_EQ(keyboard.size(), 4u);
    EXPECT_EQ(keyboard[2].rfind("UIKeyboardWillHideNotification", 0), 0u);

    // Save asks in an alert, answered by title.
    ASSERT_TRUE(driver.tapTitle("Save"));
    EXPECT_EQ(driver.alertTitles(), (std::vector<std::string>{"Saved"}));
    EXPECT_EQ(driver.topAlert()->message(), "Keep boer?");
    // The alert is on top: the screen below cannot be tapped.
    EXPECT_FALSE(driver.tap(field));

    // The screen as a person sees it.
    testsupport::TempDir dir;
    ASSERT_TRUE(driver.renderScreen(dir / "flow.png"));
    auto shot = renderScreen();
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->pixelWidth(), 320);
    const Color barColor = shot->colorAt(5, 25); // the navigation bar, dimmed by the alert
    EXPECT_GT(barColor.blue, barColor.red);
    gfx::RecordingContext rec({320, 480});
    renderView(*delegate->window_, rec);
    std::vector<std::string> texts;
    for (auto& t : rec.texts()) {
        texts.push_back(t.text);
    }
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Bob"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "boer"), texts.end());

    ASSERT_TRUE(driver.answerAlert("OK"));
    EXPECT_EQ(detail->clickedIndex, 1);
    EXPECT_TRUE(detail->dismissed);
    EXPECT_TRUE(driver.alertTitles().empty());
    EXPECT_EQ(app.keyWindow(), delegate->window_);

    // Back pops to the list, which clears its selection when it appears again.
    log.clear();
    ASSERT_TRUE(driver.tapBack());
    EXPECT_EQ(delegate->nav->viewControllers().size(), 1u);
    driver.advance(kTransitionDuration);
    EXPECT_EQ(log, (std::vector<std::string>{"Bob willDisappear", "People willAppear", "Bob didDisappear",
                                             "People didAppear"}));
    EXPECT_EQ(detail->parentViewController(), nullptr);
    EXPECT_EQ(table->indexPathForSelectedRow(), std::nullopt);
    EXPECT_TRUE(driver.findByTitle("Carol"));
    EXPECT_EQ(bar->backButton()->superview(), nullptr);
    center.removeObserver(token);
    gLog = nullptr;
}

} // namespace
