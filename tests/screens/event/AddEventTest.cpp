// The add-event screen: the people search (typed text is matched as text),
// the name of a person typed in, the type of a new event for a person, and
// the table and rows as the user types.

#include "kinlink/src/KLSession.h"
#include "platform/contacts/ContactsDatabase.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Renderer.h"
#include "screens/event/AddEventViewController.h"
#include "screens/settings/SettingsContactsSyncViewController.h"
#include "tests/screens/event/EventScreensFixture.h"
#include "tests/support/GoldenImage.h"

#include <algorithm>
#include <optional>

using calendartest::CalendarBookHome;
using morvaines::AddEventViewController;
using morvaines::Contact;

namespace {

struct Opened {
    std::shared_ptr<Contact> contact;
    std::string first, last, name;
    int type = -1, source = -1;
};

class AddEventTest : public eventtest::EventScreensFixture {
protected:
    void SetUp() override {
        EventScreensFixture::SetUp();
        struct Person {
            const char *first, *last;
            int source;
            bool hidden, missing;
        };
        for (const Person& p : {Person{"Ann", "Lee", 1, false, false}, {"Anna", "Novak", 0, false, false},
                                {"Kate", "Obrien", 2, false, false}, {"Jan", "Procházka", 1, false, false},
                                {"Al", "%Off", 1, false, false}, {"Ann", "Hidden", 1, true, false},
                                {"Ann", "Gone", 0, false, true}}) {
            auto contact = Contact::createContactWithSource(p.source, CalendarBookHome::context()).value();
            contact->setFirstName(std::string(p.first));
            contact->setLastName(std::string(p.last));
            contact->setHidden(p.hidden);
            contact->setMissing(p.missing);
            people_[std::string(p.first) + " " + p.last] = contact;
        }
        CalendarBookHome::save();
    }
    void TearDown() override {
        screen_.reset();
        people_.clear();
        EventScreensFixture::TearDown();
    }
    std::vector<std::string> found(const std::string& typed) {
        data::FetchRequest request(morvaines::kContactEntity, AddEventViewController::searchPredicate(typed));
        std::vector<std::string> names;
        for (const auto& object : CalendarBookHome::context().executeFetchRequest(request).value()) {
            auto contact = std::dynamic_pointer_cast<Contact>(object);
            names.push_back(contact->firstName().value_or("") + " " + contact->lastName().value_or(""));
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    std::shared_ptr<morvaines::Event> addEvent(Contact& contact, int type, const std::string& name) {
        auto event = morvaines::Event::createEventInManagedObjectContext(CalendarBookHome::context()).value();
        event->view()->setEventType(type);
        event->view()->setName(name);
        event->setDate(20000101);
        contact.addEventsObject(event);
        return event;
    }
    std::shared_ptr<AddEventViewController> show(int filter) {
        screen_ = std::make_shared<AddEventViewController>(filter);
        screen_->screens().makeAddEventScreen = [this](std::shared_ptr<Contact> contact, const std::string& first,
                                                       const std::string& last, const std::string& name, int type,
                                                       int source, std::weak_ptr<morvaines::EventViewControllerAddDelegate>) {
            opened_ = Opened{std::move(contact), first, last, name, type, source};
            return std::make_shared<ui::ViewController>();
        };
        showInWindow(screen_);
        return screen_;
    }
    void type(const std::string& text) {
        driver_.type(screen_->textField(), text);
        driver_.runUntilIdle();
        driver_.layout();
    }
    std::string cellTitle(int section, int row) {
        return screen_->tableView()->cellForRowAtIndexPath(ui::IndexPath{section, row})->textLabel()->text();
    }

    std::map<std::string, std::shared_ptr<Contact>> people_;
    std::optional<Opened> opened_;
    std::shared_ptr<AddEventViewController> screen_;
};

TEST_F(AddEventTest, SearchMatchesEveryWordAsTypedText) {
    using Names = std::vector<std::string>;
    const Names everyone{"Al %Off", "Ann Lee", "Anna Novak", "Jan Procházka", "Kate Obrien"};
    const std::pair<const char*, Names> cases[] = {
        {"ann", {"Ann Lee", "Anna Novak"}},
        {"ANN lee", {"Ann Lee"}},
        {"  lee  ann ", {"Ann Lee"}},
        {"procha", {"Jan Procházka"}},
        {"PROCHÁZ", {"Jan Procházka"}},
        {"o'bri", {"Kate Obrien"}},
        {"an\\n", {"Ann Lee", "Anna Novak"}},
        {"'\\'", everyone},
        {"%", {"Al %Off"}},
        {"%o", {"Al %Off"}},
        {"_", {}},
        {"*", {}},
        {"a' OR '1'='1", {}},
        {"%@", {}},
        {"zzz", {}},
    };
    for (const auto& [typed, names] : cases) {
        EXPECT_EQ(found(typed), names) << typed;
    }
}

TEST_F(AddEventTest, TypedNameSplitsIntoFirstAndLastName) {
    using Split = std::optional<std::pair<std::string, std::string>>;
    const std::pair<const char*, Split> cases[] = {
        {"Ann", Split{{"Ann", ""}}},
        {" Ann  Lee ", Split{{"Ann", "Lee"}}},
        {"Mary Jo Smith", Split{{"Mary Jo", "Smith"}}},
        {"Ann\tLee\n", Split{{"Ann", "Lee"}}},
        {" \n ", std::nullopt},
    };
    for (const auto& [typed, split] : cases) {
        EXPECT_EQ(AddEventViewController::splitName(typed), split) << typed;
    }
}

TEST_F(AddEventTest, NewEventTypeFollowsTheDatesThePersonHas) {
    auto& ann = *people_["Ann Lee"];
    const auto birthday = std::pair{0, std::string(morvaines::kBirthdayLabel)};
    const auto anniversary = std::pair{1, std::string(morvaines::kABPersonAnniversaryLabel)};
    EXPECT_EQ(AddEventViewController::eventTypeForContact(ann, 0), birthday);
    EXPECT_EQ(AddEventViewController::eventTypeForContact(ann, 2), anniversary);
    addEvent(ann, morvaines::EventTypeAnniversary, morvaines::kABPersonAnniversaryLabel);
    EXPECT_EQ(AddEventViewController::eventTypeForContact(ann, 2), birthday);
    auto& anna = *people_["Anna Novak"];
    addEvent(anna, morvaines::EventTypeBirthday, morvaines::kBirthdayLabel);
    EXPECT_EQ(AddEventViewController::eventTypeForContact(anna, 1), anniversary);
    addEvent(ann, morvaines::EventTypeBirthday, morvaines::kBirthdayLabel);
    EXPECT_EQ(AddEventViewController::eventTypeForContact(ann, 0),
              std::pair(2, std::string(morvaines::kABPersonOtherLabel)));
    addEvent(ann, morvaines::EventTypeContactDate, morvaines::kABPersonOtherLabel);
    addEvent(ann, morvaines::EventTypeContactDate, "Other 2");
    EXPECT_EQ(AddEventViewController::eventTypeForContact(ann, 0), std::pair(2, std::string("Other 3")));
    for (int n = 3; n <= 100; ++n) {
        addEvent(ann, morvaines::EventTypeContactDate, "Other " + std::to_string(n));
    }
    EXPECT_EQ(AddEventViewController::eventTypeForContact(ann, 0), std::pair(2, std::string("Other 100")));
}

TEST_F(AddEventTest, OptionsFollowTheFilter) {
    struct Case {
        int filter;
        std::vector<std::string> rows;
        const char* title;
    };
    const Case cases[] = {
        {0, {"Sync Contacts", "Sync Kinlink", "Choose Holidays", "Create Event"}, "Add Morvaine"},
        {1, {"Sync Contacts", "Sync Kinlink"}, "Add Birthday"},
        {2, {}, "Add Anniversary"},
        {3, {"Create Event"}, "Add Morvaine"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        show(c.filter);
        auto table = screen_->tableView();
        EXPECT_EQ(screen_->title(), c.title);
        EXPECT_EQ(table->numberOfRowsInSection(0), 1);
        ASSERT_EQ(table->numberOfRowsInSection(1), int(c.rows.size()));
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            EXPECT_EQ(cellTitle(1, int(i)), c.rows[i]);
        }
        EXPECT_EQ(screen_->titleForHeaderInSection(*table, 1),
                  c.rows.empty() ? std::nullopt : std::optional<std::string>("Other Options"));
        EXPECT_EQ(screen_->titleForFooterInSection(*table, 0), "Start typing the first & last name.");
    }
    show(3);
    driver_.tapRow(screen_->tableView(), ui::IndexPath{1, 0});
    ASSERT_TRUE(opened_);
    EXPECT_EQ(opened_->type, morvaines::EventTypeCustom);
    EXPECT_FALSE(opened_->contact);
}

// Without the application's Kinlink id the library makes no session (it
// throws): the row says the service is not set up, can't be chosen, and a
// tap on it ends nothing.
TEST_F(AddEventTest, SyncKinlinkWithoutTheApplicationsKinlinkIdSaysItIsNotSetUp) {
    kinlink::KLSession::setDefaultAppID(std::string());
    for (int filter : {0, 1}) {
        SCOPED_TRACE(filter);
        show(filter);
        auto table = screen_->tableView();
        const ui::IndexPath row{1, 1};
        auto cell = table->cellForRowAtIndexPath(row);
        ASSERT_EQ(cell->textLabel()->text(), "Sync Kinlink");
        EXPECT_EQ(cell->detailTextLabel()->text(), "Not Set Up");
        EXPECT_EQ(cell->selectionStyle(), ui::TableViewCellSelectionStyle::None);
        EXPECT_LT(cell->textLabel()->alpha(), 1);
        EXPECT_NO_THROW(driver_.tapRow(table, row));
        driver_.advance(1);
        EXPECT_EQ(navigation_->topViewController(), screen_);
        EXPECT_FALSE(table->indexPathForSelectedRow());
        EXPECT_FALSE(driver_.topAlert());
    }
    kinlink::KLSession::setDefaultAppID(std::nullopt);
}

// "Sync Contacts" opens the choice of the Contacts sources, which answers the
// add-event screen: cancelled, it shows again; synced, it tells its opener
// it finished without an event.
TEST_F(AddEventTest, SyncContactsOpensItsScreenWhichAnswersIt) {
    struct Finished : morvaines::AddEventViewControllerDelegate {
        int finished = 0;
        void addEventViewControllerDidFinish(ui::ViewController&,
                                             std::shared_ptr<morvaines::Event> event) override {
            finished += event ? 100 : 1;
        }
        void addEventViewControllerDidCancel(ui::ViewController&) override {}
    };
    auto opener = std::make_shared<Finished>();
    testsupport::TempDir contacts;
    std::filesystem::create_directories(contacts.path() / "book");
    auto database = contacts::ContactsDatabase::open(contacts.path() / "book", contacts.path() / "state");
    ASSERT_TRUE(database);
    (*database)->setAuthorizationStatus(contacts::AuthorizationStatus::Authorized);
    contacts::ContactsDatabase::setShared(*database);
    using Sources = morvaines::SettingsContactsSyncViewController;
    show(0);
    screen_->setDelegate(opener);
    for (const bool done : {false, true}) {
        SCOPED_TRACE(done ? "done" : "cancelled");
        driver_.tapRow(screen_->tableView(), ui::IndexPath{1, 0});
        driver_.advance(1);
        auto shown = std::dynamic_pointer_cast<Sources>(navigation_->topViewController());
        ASSERT_TRUE(shown) << "no screen opened";
        if (done) {
            // The sync runs behind "Syncing", then the screen answers.
            shown->syncPressed();
            driver_.advance(Sources::kSyncDelay);
            EXPECT_TRUE(fnd::RunLoop::main().runUntil([&] { return opener->finished > 0; }, 60));
            EXPECT_EQ(opener->finished, 1);
        } else {
            shown->cancelPressed();
            driver_.advance(1);
            EXPECT_EQ(navigation_->topViewController(), screen_);
            EXPECT_EQ(opener->finished, 0);
        }
    }
    contacts::ContactsDatabase::setShared(nullptr);
}

TEST_F(AddEventTest, TypingSearchesAndCreatesOrPicksAPerson) {
    show(0);
    type("Ann Lee");
    auto table = screen_->tableView();
    EXPECT_TRUE(screen_->searching());
    ASSERT_EQ(table->numberOfRowsInSection(0), 2);
    EXPECT_EQ(cellTitle(0, 1), "Create 'Ann Lee'");
    ASSERT_EQ(table->numberOfRowsInSection(1), 1);
    EXPECT_EQ(cellTitle(1, 0), "Ann Lee");
    auto cell = table->cellForRowAtIndexPath(ui::IndexPath{1, 0});
    EXPECT_EQ(cell->detailTextLabel()->text(), "     Morvaines+");
    EXPECT_TRUE(screen_->textField()->isFirstResponder());
    EXPECT_EQ(screen_->titleForHeaderInSection(*table, 1), "Search Results");
    EXPECT_EQ(screen_->titleForFooterInSection(*table, 0), std::nullopt);

    driver_.tapRow(table, ui::IndexPath{0, 1});
    ASSERT_TRUE(opened_);
    EXPECT_EQ(opened_->first, "Ann");
    EXPECT_EQ(opened_->last, "Lee");
    EXPECT_EQ(opened_->name, morvaines::kBirthdayLabel);
    EXPECT_EQ(opened_->type, morvaines::EventTypeBirthday);
    EXPECT_EQ(opened_->source, morvaines::EventSourceNone);
    EXPECT_FALSE(opened_->contact);

    driver_.advance(1);
    screen_->eventViewControllerDidCancel(*navigation_->topViewController());
    driver_.advance(1);
    EXPECT_EQ(navigation_->topViewController(), screen_);
    opened_.reset();
    driver_.tapRow(table, ui::IndexPath{1, 0});
    ASSERT_TRUE(opened_);
    EXPECT_EQ(opened_->contact, people_["Ann Lee"]);
    EXPECT_EQ(opened_->source, morvaines::ContactSourceManual);

    driver_.advance(1);
    screen_->eventViewControllerDidCancel(*navigation_->topViewController());
    driver_.advance(1);
    driver_.backspace(screen_->textField(), 7);
    driver_.runUntilIdle();
    type("zzz");
    EXPECT_EQ(table->numberOfRowsInSection(1), 0);
    EXPECT_EQ(screen_->titleForHeaderInSection(*table, 1), std::nullopt);
    EXPECT_EQ(screen_->titleForFooterInSection(*table, 0), "\nNo Results");
    // The footer is tall enough to show the blank line and "No Results" (two
    // lines of the 15 pt footer font below its 5 pt inset).
    table->layoutIfNeeded();
    EXPECT_GE(table->rectForFooterInSection(0).height(), 2 * 15 + 5);
    auto footer = table->footerViewForSection(0);
    ASSERT_TRUE(footer);
    EXPECT_FALSE(footer->isHidden());
    EXPECT_GE(footer->frame().height(), 2 * 15 + 5);
}

TEST_F(AddEventTest, UnderTheAnniversaryFilterANewPersonGetsAnAnniversaryAndExistingOnesAreMarked) {
    addEvent(*people_["Anna Novak"], morvaines::EventTypeAnniversary, morvaines::kABPersonAnniversaryLabel);
    show(2);
    type("ann");
    auto table = screen_->tableView();
    ASSERT_EQ(table->numberOfRowsInSection(1), 2);
    EXPECT_EQ(table->cellForRowAtIndexPath(ui::IndexPath{1, 1})->detailTextLabel()->text(),
              "     Contact (exists)");
    driver_.tapRow(table, ui::IndexPath{0, 1});
    ASSERT_TRUE(opened_);
    EXPECT_EQ(opened_->type, morvaines::EventTypeAnniversary);
    EXPECT_EQ(opened_->first, "ann");
}

TEST_F(AddEventTest, LooksLikeThePhonesScreens) {
    show(0);
    driver_.advance(1);
    EXPECT_TRUE(testsupport::matchesGolden(*ui::renderScreen(2), std::filesystem::path(MORVAINES_SOURCE_DIR) /
                                                                     "tests/screens/event/renders/AddEvent.png"));
    type("An");
    driver_.advance(1);
    EXPECT_TRUE(testsupport::matchesGolden(*ui::renderScreen(2), std::filesystem::path(MORVAINES_SOURCE_DIR) /
                                                                     "tests/screens/event/renders/AddEvent_Search.png"));
}

} // namespace
