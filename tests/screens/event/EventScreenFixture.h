#pragma once

// The event screen over the process's real book in a fresh home (today
// 2026-03-15, Europe/Prague, English), shown pushed on a navigation
// controller in a phone window, with a Contacts folder of its own.

#include "model/Contact.h"
#include "model/ContactsMap.h"
#include "model/Event.h"
#include "model/EventView.h"
#include "model/Settings.h"
#include "model/ZoveVize.h"
#include "platform/contacts/AddressBook.h"
#include "platform/contacts/ContactsDatabase.h"
#include "platform/data/FetchRequest.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Switch.h"
#include "platform/ui/Window.h"
#include "screens/event/EventViewController.h"
#include "tests/screens/main/CalendarBookHome.h"
#include "tests/support/ResultAssertions.h"
#include "tests/support/UiFixture.h"
#include "tests/support/ui/TestDriver.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace eventtest {

namespace fs = std::filesystem;
using morvaines::Contact;
using morvaines::Event;
using morvaines::EventViewController;

// Records what the screen tells its delegates.
class RecordingDelegate : public morvaines::EventViewControllerInfoDelegate,
                          public morvaines::EventViewControllerAddDelegate {
public:
    void eventViewControllerDidFinish(ui::ViewController&) override { ++finished; }
    void eventViewControllerDidFinishWithEvent(ui::ViewController&, std::shared_ptr<Event> event) override {
        added = std::move(event);
        ++addFinished;
    }
    void eventViewControllerDidCancel(ui::ViewController&) override { ++cancelled; }
    int finished = 0;
    int addFinished = 0;
    int cancelled = 0;
    std::shared_ptr<Event> added;
};

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class EventScreenFixture : public testsupport::UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        home_.emplace();
    }
    void TearDown() override {
        screen_.reset();
        navigation_.reset();
        if (window_) {
            window_->setHidden(true);
            window_.reset();
        }
        contacts::ContactsDatabase::setShared(nullptr);
        db_.reset();
        home_.reset();
        UiFixture::TearDown();
    }

    static morvaines::ZoveVize& book() { return calendartest::CalendarBookHome::book(); }
    static data::ManagedObjectContext& context() { return calendartest::CalendarBookHome::context(); }
    static void save() { calendartest::CalendarBookHome::save(); }

    // A person with one dated event: source 0 Contacts, 1 entered, 2 Kinlink.
    std::shared_ptr<Event> addPerson(int source, int type, const std::string& first, const std::string& last,
                                     int date, const std::string& label = {}) {
        auto contact = Contact::createContactWithSource(source, context()).value();
        contact->setFirstName(first);
        contact->setLastName(last);
        return addDate(contact, type, date, label);
    }
    std::shared_ptr<Event> addDate(const std::shared_ptr<Contact>& contact, int type, int date,
                                   const std::string& label = {}) {
        auto event = Event::createEventInManagedObjectContext(context()).value();
        event->view()->setEventType(type);
        event->view()->setName(!label.empty()                         ? label
                               : type == morvaines::EventTypeBirthday ? morvaines::kBirthdayLabel
                                                                      : morvaines::kABPersonAnniversaryLabel);
        event->setDate(date);
        contact->addEventsObject(event);
        return calendartest::CalendarBookHome::finish(event);
    }
    std::shared_ptr<Event> addOwnEvent(const std::string& title, int date, bool repeats) {
        return home_->addOwnEvent(title, date, repeats);
    }
    std::shared_ptr<Event> addHoliday(const std::string& key, const std::string& group) {
        auto event = Event::createHolidayEvent(key, context()).value();
        event->setHolidayGroup(group);
        event->view()->setName(key == "christmasDay" ? "Christmas Day" : key);
        return calendartest::CalendarBookHome::finish(event);
    }

    // A Contacts folder with one source (the folder "Home", named so, or
    // unnamed as the device's own book is) holding the cards, opened as the
    // device's Contacts (read-only when asked) with access granted and the
    // source selected.
    void openContacts(const std::vector<std::pair<std::string, std::string>>& cards, bool readOnly = false,
                      bool named = true) {
        const fs::path root = dir_.path() / "Contacts";
        fs::create_directories(root / "Home");
        std::ofstream(root / "Home" / "Source.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
            << (named ? "<key>Name</key><string>Home</string>" : "")
            << "<key>Type</key><integer>0</integer></dict></plist>\n";
        for (const auto& [file, text] : cards)
            std::ofstream(root / "Home" / file) << text;
        contacts::ContactsConfiguration configuration;
        configuration.addressBooks.push_back({root, readOnly});
        configuration.stateFolder = dir_.path() / "ContactsState";
        auto opened = contacts::ContactsDatabase::open(std::move(configuration));
        ASSERT_TRUE(testsupport::succeeded(opened));
        db_ = *opened;
        db_->setAuthorizationStatus(contacts::AuthorizationStatus::Authorized);
        contacts::ContactsDatabase::setShared(db_);
        auto handle = contacts::AddressBook::create(db_).value();
        const contacts::Source source = handle->sources().front();
        fnd::Dictionary settings = book().settings();
        settings.set(morvaines::kSettingAddressBookGroups,
                     fnd::Value(fnd::Array{morvaines::addressBookGroupEntry(source)}));
        book().setSettings(settings);
    }
    fs::path cardPath(const std::string& file) const { return dir_.path() / "Contacts" / "Home" / file; }
    // Links a contact of the Contacts source to the card of that UID.
    void link(Contact& contact, const std::string& uid) {
        auto handle = contacts::AddressBook::create(db_).value();
        for (const auto& person : handle->people())
            if (person->uid() == uid)
                book().contactsMap().setRecordID(person->recordID(), contact.contactID().value(),
                                                 person->identity());
    }

    // The screen pushed over a list titled "All Events" on the phone.
    std::shared_ptr<EventViewController> show(std::shared_ptr<EventViewController> screen) {
        if (window_)
            window_->setHidden(true);
        // A new delegate: a screen shown before hears nothing more.
        delegate_ = std::make_shared<RecordingDelegate>();
        screen_ = std::move(screen);
        // As the openers do: the list and the calendar are the info delegate,
        // the add-event screen the add delegate.
        if (screen_->addMode())
            screen_->setAddDelegate(delegate_);
        else
            screen_->setDelegate(delegate_);
        auto root = std::make_shared<ui::ViewController>();
        root->setTitle("All Events");
        navigation_ = ui::NavigationController::withRoot(root);
        window_ = std::make_shared<ui::Window>();
        window_->setRootViewController(navigation_);
        window_->makeKeyAndVisible();
        navigation_->pushViewController(screen_, false);
        driver_.layout();
        runUntilIdle();
        return screen_;
    }
    std::shared_ptr<EventViewController> showEvent(const std::shared_ptr<Event>& event) {
        return show(EventViewController::initWithEvent(event));
    }
    // The rows of each section of the screen's table.
    std::vector<int> rows() {
        auto table = screen_->table();
        std::vector<int> out;
        for (int s = 0; s < table->numberOfSections(); ++s)
            out.push_back(table->numberOfRowsInSection(s));
        return out;
    }
    // The event as the store has it now, read in a new context.
    std::shared_ptr<Event> stored(const std::shared_ptr<Event>& event) {
        storeContext_ =
            data::ManagedObjectContext::create(data::ManagedObjectContext::ConcurrencyType::MainQueue);
        storeContext_->setPersistentStoreCoordinator(book().persistentStoreCoordinator());
        auto found = storeContext_->existingObjectWithID(event->objectID());
        return found ? std::dynamic_pointer_cast<Event>(*found) : nullptr;
    }
    // The cell of a row, scrolled into view.
    std::shared_ptr<ui::TableViewCell> cell(int section, int row) {
        auto table = screen_->table();
        table->scrollToRowAtIndexPath(ui::IndexPath(section, row), ui::TableViewScrollPosition::Middle,
                                      false);
        driver_.layout();
        return table->cellForRowAtIndexPath(ui::IndexPath(section, row));
    }
    std::shared_ptr<ui::Switch> alertSwitch(int n) {
        auto c = cell(3, n);
        return c ? std::dynamic_pointer_cast<ui::Switch>(c->currentAccessoryView()) : nullptr;
    }
    // The row selected as a touch selects it, without opening its sheet.
    void selectRow(int section, int row) {
        screen_->table()->selectRowAtIndexPath(ui::IndexPath(section, row), false,
                                               ui::TableViewScrollPosition::None);
    }
    bool tapTitle(const std::string& title) {
        // Bar buttons, rows and the keyboard come and go with animations.
        driver_.advance(0.5);
        const bool tapped = driver_.tapTitle(title);
        driver_.advance(0.5);
        return tapped;
    }

    testsupport::TempDir dir_;
    std::optional<calendartest::CalendarBookHome> home_;
    std::shared_ptr<contacts::ContactsDatabase> db_;
    std::shared_ptr<EventViewController> screen_;
    std::shared_ptr<ui::NavigationController> navigation_;
    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
    std::shared_ptr<data::ManagedObjectContext> storeContext_;
    testsupport::TestDriver driver_;
};

} // namespace eventtest
