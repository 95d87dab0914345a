// The event type screen: the labels other events use, the rows it disables,
// and a typed label that picks an existing one or adds itself.

#include "platform/ui/Renderer.h"
#include "screens/event/EventTypeViewController.h"
#include "tests/support/GoldenImage.h"
#include "tests/screens/event/EventScreensFixture.h"

#include <optional>

using morvaines::EventTypeViewController;
using morvaines::TextFieldEntryViewController;

namespace {

struct TypeRecorder : morvaines::EventTypeViewControllerDelegate {
    std::optional<std::pair<int, std::string>> finished;
    int cancelled = 0;
    void eventTypeViewControllerDidCancel(EventTypeViewController&) override { ++cancelled; }
    void eventTypeViewControllerDidFinishwithType(EventTypeViewController&, int type,
                                                  const std::string& name) override {
        finished.emplace(type, name);
    }
};

class EventTypeTest : public eventtest::EventScreensFixture {
protected:
    void SetUp() override {
        EventScreensFixture::SetUp();
        using calendartest::CalendarBookHome;
        CalendarBookHome::addPersonDate(morvaines::EventTypeBirthday, "Anna", "Novak", 19900315);
        CalendarBookHome::addPersonDate(morvaines::EventTypeAnniversary, "Petr", "Dvorak", 20000601);
        for (auto [name, type, hidden] : {std::tuple{"Graduation", 2, false},
                                          {"Graduation", 2, false},
                                          {"baptism", 2, false},
                                          {"Wedding day", 4, false},
                                          {morvaines::kABPersonOtherLabel, 2, false},
                                          {"Secret", 2, true},
                                          {"Christmas Day", 3, false}}) {
            auto event = morvaines::Event::createEventInManagedObjectContext(CalendarBookHome::context()).value();
            event->view()->setEventType(type);
            event->view()->setName(std::string(name));
            event->view()->setHidden(hidden);
            event->setDate(20200101);
        }
        CalendarBookHome::save();
    }
    void TearDown() override {
        screen_.reset();
        EventScreensFixture::TearDown();
    }
    std::shared_ptr<EventTypeViewController> show(int type, std::string name, int originalType,
                                                  bool birthdayExists = false, bool anniversaryExists = false) {
        screen_ = std::make_shared<EventTypeViewController>(type, name, originalType, name, birthdayExists,
                                                            anniversaryExists);
        screen_->setDelegate(delegate_);
        showInWindow(screen_);
        return screen_;
    }
    std::string rowTitle(int section, int row) {
        return screen_->tableView()->cellForRowAtIndexPath(ui::IndexPath{section, row})->textLabel()->text();
    }
    // Opens the custom label entry and saves `text` in it.
    void typeLabel(const std::string& text) {
        const int addRow = static_cast<int>(screen_->labels().size());
        ASSERT_EQ(rowTitle(1, addRow), "Add Custom Label");
        driver_.tapRow(screen_->tableView(), ui::IndexPath{1, addRow});
        driver_.advance(1);
        auto presented = std::dynamic_pointer_cast<ui::NavigationController>(presentedOverScreen());
        ASSERT_TRUE(presented);
        auto entry = std::dynamic_pointer_cast<TextFieldEntryViewController>(presented->topViewController());
        ASSERT_TRUE(entry);
        ASSERT_TRUE(entry->textField()->isFirstResponder());
        driver_.type(entry->textField(), text);
        ASSERT_TRUE(driver_.pressReturn(entry->textField()));
        driver_.advance(1);
        EXPECT_FALSE(presentedOverScreen());
    }
    std::shared_ptr<ui::ViewController> presentedOverScreen() {
        auto presented = screen_->presentedViewController();
        return presented ? presented : navigation_->presentedViewController();
    }

    std::shared_ptr<TypeRecorder> delegate_ = std::make_shared<TypeRecorder>();
    std::shared_ptr<EventTypeViewController> screen_;
};

TEST_F(EventTypeTest, LabelsInUseLeaveOutStandardLabelsHiddenRowsAndHolidays) {
    EXPECT_EQ(EventTypeViewController::labelsInUse(calendartest::CalendarBookHome::context()),
              (std::vector<std::string>{"baptism", "Graduation", "Wedding day"}));
    show(morvaines::EventTypeContactDate, "graduation", morvaines::EventTypeContactDate);
    // The label in use is checked whatever its case; its row shows it capitalised.
    EXPECT_EQ(screen_->selectedIndexPath(), (ui::IndexPath{1, 1}));
    EXPECT_EQ(rowTitle(1, 0), "Baptism");
    EXPECT_EQ(rowTitle(1, 3), "Add Custom Label");
}

TEST_F(EventTypeTest, LooksLikeThePhonesScreens) {
    show(morvaines::EventTypeContactDate, "Graduation", morvaines::EventTypeContactDate, true, false);
    driver_.advance(1);
    EXPECT_TRUE(testsupport::matchesGolden(*ui::renderScreen(2), std::filesystem::path(MORVAINES_SOURCE_DIR) /
                                                                     "tests/screens/event/renders/EventType.png"));
}

TEST_F(EventTypeTest, ADateWithoutLabelShowsDateChecked) {
    show(morvaines::EventTypeContactDate, "", morvaines::EventTypeContactDate);
    EXPECT_EQ(screen_->labels().back(), "date");
    EXPECT_EQ(screen_->selectedIndexPath(), (ui::IndexPath{1, 3}));
}

TEST_F(EventTypeTest, BirthdayAndAnniversaryThePersonHasElsewhereAreDisabled) {
    struct Case {
        bool birthday, anniversary;
        int originalType;
        bool birthdayEnabled, anniversaryEnabled;
    };
    for (const Case& c : {Case{true, false, 2, false, true}, Case{true, false, 0, true, true},
                          Case{true, true, 1, false, true}, Case{false, false, 2, true, true}}) {
        SCOPED_TRACE(::testing::Message() << c.birthday << c.anniversary << c.originalType);
        show(c.originalType, "Graduation", c.originalType, c.birthday, c.anniversary);
        EXPECT_EQ(screen_->isRowEnabled({0, 0}), c.birthdayEnabled);
        EXPECT_EQ(screen_->isRowEnabled({0, 1}), c.anniversaryEnabled);
        auto birthday = screen_->tableView()->cellForRowAtIndexPath(ui::IndexPath{0, 0});
        EXPECT_EQ(birthday->detailTextLabel()->text(), c.birthdayEnabled ? "" : "exists");
        const auto before = screen_->selectedIndexPath();
        driver_.tapRow(screen_->tableView(), ui::IndexPath{0, 0});
        EXPECT_EQ(screen_->selectedIndexPath(), c.birthdayEnabled ? std::optional(ui::IndexPath{0, 0}) : before);
    }
    show(morvaines::EventTypeContactDate, "Graduation", morvaines::EventTypeContactDate);
    driver_.tapRow(screen_->tableView(), ui::IndexPath{0, 1});
    screen_->savePressed();
    EXPECT_EQ(delegate_->finished, std::make_pair(1, std::string(morvaines::kABPersonAnniversaryLabel)));
}

TEST_F(EventTypeTest, TypedLabelReusesOneInUseIgnoringCaseOrAddsItself) {
    show(morvaines::EventTypeBirthday, morvaines::kBirthdayLabel, morvaines::EventTypeBirthday);
    typeLabel("  WEDDING DAY ");
    EXPECT_EQ(screen_->labels().size(), 3u);
    EXPECT_EQ(screen_->eventName(), "Wedding day");
    EXPECT_EQ(screen_->selectedIndexPath(), (ui::IndexPath{1, 2}));

    typeLabel("   ");
    EXPECT_EQ(screen_->labels().size(), 3u);
    EXPECT_EQ(screen_->eventName(), "Wedding day");

    typeLabel("Housewarming");
    EXPECT_EQ(screen_->labels().size(), 4u);
    EXPECT_EQ(screen_->tableView()->numberOfRowsInSection(1), 5);
    EXPECT_EQ(rowTitle(1, 3), "Housewarming");
    EXPECT_EQ(rowTitle(1, 4), "Add Custom Label");
    EXPECT_EQ(screen_->selectedIndexPath(), (ui::IndexPath{1, 3}));
    screen_->savePressed();
    EXPECT_EQ(delegate_->finished, std::make_pair(2, std::string("Housewarming")));
}

} // namespace
