// The event screen over the real book: its modes in a private editing
// context, the rows per mode and kind of event, the headers, the switches,
// save, cancel and delete, and the write-back to Contacts.

#include "EventScreenFixture.h"
#include "model/Contact.h"
#include "model/Image.h"
#include "model/ModelTypes.h"
#include "platform/data/PersistentStoreCoordinator.h"
#include "platform/device/Screen.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/Localization.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TextField.h"
#include "screens/event/PhotoViewController.h"
#include "screens/settings/SettingsContactsSyncViewController.h"
#include "screens/settings/SettingsServices.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/foundation/ScopedEnvironment.h"
#include "tests/support/ui/ViewCounters.h"
#include "widgets/GroupedTableViewSection.h"
#include "widgets/MorvainesActionSheet.h"

namespace eventtest {
namespace {

using namespace morvaines;

// Fixture for the event screen tests, adding one helper to EventScreenFixture. The tests drive the
// screen through driver_, read it through screen_, and count its outcomes through delegate_.
class EventViewControllerTest : public EventScreenFixture {
protected:
    // The Delete Event button of the event's editor.
    std::shared_ptr<ui::Button> deleteButtonWhileEditing(const std::shared_ptr<Event>& event) {
        showEvent(event);
        // Returns null when there is no Edit button to tap, or when the edit table has no row at
        // section 4, row 0, which is where Delete Event sits. Asking for that cell first gives the
        // tag search below a row to find the button in.
        if (!tapTitle("Edit") || !cell(4, 0))
            return nullptr;
        // The cast yields null when the tagged view is missing or is not a Button, so callers can
        // ASSERT_TRUE on the result.
        return std::dynamic_pointer_cast<ui::Button>(
            driver_.findByTag(EventViewController::kDeleteEventButtonTag));
    }
};

// Builds a vCard 3.0 for Ann Lee with UID ANN-1 and birthday 1990-04-20, matching the events and
// link() calls below. Extra lines go just before END:VCARD, so each must end in CRLF itself.
std::string annCard(const std::string& extra = {}) {
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\nUID:ANN-1\r\nBDAY:1990-04-20\r\n" +
           extra + "END:VCARD\r\n";
}

TEST_F(EventViewControllerTest, EditingThenCancellingLeavesTheStoreAsItWas) {
    // Dates are yyyymmdd integers, so 19900420 is 20 April 1990.
    auto event = addPerson(ContactSourceManual, EventTypeBirthday, "Ann", "Lee", 19900420);
    event->setNotes("Likes tea");
    // Committed first so that stored() and context() have a saved state to compare against after
    // Cancel.
    save();
    showEvent(event);
    EXPECT_FALSE(screen_->isEditing());
    // In info mode the left bar item is a custom view, not a plain titled item.
    EXPECT_EQ(screen_->navigationItem().leftBarButtonItem()->customView() != nullptr, true);
    ASSERT_TRUE(tapTitle("Edit"));
    ASSERT_TRUE(screen_->isEditing());

    auto first =
        std::dynamic_pointer_cast<ui::TextField>(driver_.findByTag(EventViewController::kFirstNameFieldTag));
    ASSERT_TRUE(first);
    // The field is emptied first so that it holds exactly "Anna" after typing rather than the old
    // name with text added.
    ASSERT_TRUE(first->clear());
    driver_.type(first, "Anna");
    // Ending typing hands the text to the screen's contact, which the check on "Anna" further down
    // depends on.
    first->resignFirstResponder();
    // The date row opens the date sheet; a touch above it closes it.
    ASSERT_TRUE(driver_.tapRow(screen_->table(), ui::IndexPath(0, 1)));
    // Half a second of run loop lets the sheet finish appearing before its callback is driven.
    driver_.advance(0.5);
    // The sheet's callback is called directly; the screen's event takes the date at once,
    // 19910521.
    screen_->datePickerSheetValueChanged(MorvainesDate(1991, 5, 21));
    EXPECT_EQ(screen_->event()->date(), 19910521);
    driver_.tapAt(ui::Point(160, 100));
    driver_.advance(0.5);
    // Closing the sheet also deselects the date row.
    EXPECT_FALSE(screen_->table()->indexPathForSelectedRow());
    // The early alert's switch is flipped from whatever it shows, so its setting leaves -1 (follow
    // the default) and counts as a change that Cancel must undo.
    auto early = alertSwitch(0);
    ASSERT_TRUE(early);
    ASSERT_TRUE(driver_.setSwitch(early, !early->isOn()));
    runUntilIdle();
    // The screen's own contact already holds the new name while the store still holds the old one.
    EXPECT_EQ(screen_->contact()->firstName(), "Anna");

    ASSERT_TRUE(tapTitle("Cancel"));
    EXPECT_FALSE(screen_->isEditing());
    // Cancel leaves no pending changes in the screen's editing context.
    EXPECT_FALSE(screen_->moc()->hasChanges());
    auto kept = stored(event);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->date(), 19900420);
    EXPECT_EQ(kept->contact()->firstName(), "Ann");
    // -1 is the "follow the default" value, so the flipped switch did not survive either.
    EXPECT_EQ(kept->alert1Setting(), -1);
    // The fixture's own copy of the event never saw the edits, because they were made in the
    // screen's separate context.
    EXPECT_EQ(event->contact()->firstName(), "Ann");
    EXPECT_FALSE(context().hasChanges());
    // The info header shows the name as it was.
    EXPECT_TRUE(driver_.findByTitle("Ann Lee"));
}

// Checks, for each case, the number of rows in each section, after entering edit mode if the case
// asks for it.
TEST_F(EventViewControllerTest, RowsPerModeAndKindOfEvent) {
    openContacts({});
    auto notes = addPerson(ContactSourceManual, EventTypeBirthday, "Ann", "Lee", 19900420);
    // A notes value of white space only still gets a notes row; see the first case.
    notes->notesHelperSet(std::string("   \n"));
    // A Kinlink-sourced person, compared against the manual one.
    auto friendEvent = addPerson(ContactSourceKinlink, EventTypeBirthday, "Kim", "Park", 19850101);
    auto anniversary = addPerson(ContactSourceManual, EventTypeAnniversary, "Bo", "Ek", 20010602);
    auto holiday = addHoliday("christmasDay", "christianWestern");
    auto own = addOwnEvent("Team lunch", 20260502, true);
    save();
    // Each case names itself, builds a fresh screen, says whether it needs edit mode, and lists
    // the row count of every section.
    struct Case {
        const char* name;
        std::function<std::shared_ptr<EventViewController>()> make;
        bool edit;
        std::vector<int> rows;
    };
    // From the cases: a person in edit mode has a notes row in section 2, three alert rows in
    // section 3 and the Delete Event row in section 4. The adding screens have only four sections,
    // and a new person gets one row in section 1 for "Add to Contacts". The anniversary in info
    // mode has no notes row, and the holiday has no rows in section 0.
    const std::vector<Case> cases{
        // Notes of white space only still count (the row is drawn empty).
        {"person, info",
         [&] { return EventViewController::initWithEvent(notes); },
         false,
         {0, 0, 1, 1, 0, 0}},
        {"person, edit", [&] { return EventViewController::initWithEvent(notes); }, true, {2, 0, 1, 3, 1, 0}},
        {"Kinlink friend, edit",
         [&] { return EventViewController::initWithEvent(friendEvent); },
         true,
         {2, 0, 1, 3, 1, 0}},
        {"anniversary, info",
         [&] { return EventViewController::initWithEvent(anniversary); },
         false,
         {0, 0, 0, 1, 0, 0}},
        {"holiday, edit",
         [&] { return EventViewController::initWithEvent(holiday); },
         true,
         {0, 0, 1, 3, 1, 0}},
        {"own event, edit",
         [&] { return EventViewController::initWithEvent(own); },
         true,
         {2, 0, 1, 3, 1, 0}},
        {"new own event", [&] { return EventViewController::initAddForCustomEvent(); }, true, {2, 0, 1, 3}},
        {"new person",
         [&] {
             // A new person with no existing contact; the empty source means the person starts out
             // entered by hand.
             return EventViewController::initAddForContact(nullptr, "Cy", "Roe", kBirthdayLabel,
                                                           EventTypeBirthday, EventSourceNone);
         },
         true,
         {2, 1, 1, 3}},
        {"existing Kinlink friend, new date",
         [&] {
             // Empty names together with an existing contact: the new date belongs to the Kinlink
             // friend already in the book.
             return EventViewController::initAddForContact(friendEvent->contact(), "", "",
                                                           kABPersonAnniversaryLabel, EventTypeAnniversary,
                                                           ContactSourceKinlink);
         },
         true,
         {2, 0, 1, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        show(c.make());
        // The adding factories open the screen already editing, so Edit is tapped only for
        // existing events.
        if (c.edit && !screen_->isEditing()) {
            ASSERT_TRUE(tapTitle("Edit"));
        }
        // rows() is compared as a whole vector, so a missing or extra section fails the case just
        // as a wrong count does.
        EXPECT_EQ(rows(), c.rows);
        screen_->table()->reloadData();
    }
    // Refused Contacts access hides "Add to Contacts".
    db_->setAuthorizationStatus(contacts::AuthorizationStatus::Denied);
    show(EventViewController::initAddForContact(nullptr, "Cy", "Roe", kBirthdayLabel, EventTypeBirthday,
                                                EventSourceNone));
    // With access denied, section 1 has no rows, where the fourth case above had one.
    EXPECT_EQ(rows(), (std::vector<int>{2, 0, 1, 3}));
}

TEST_F(EventViewControllerTest, RowTextsAndHeights) {
    // The year 1604 marks a date without a year, as the "without year" case below and the
    // new-person card test show; 29 February still reads as "February 29".
    auto event = addPerson(ContactSourceManual, EventTypeBirthday, "Ann", "Lee", 16040229);
    save();
    showEvent(event);
    auto table = screen_->table();
    // The default alerts of a person: early and upcoming on, day-of per the defaults.
    const int on = static_cast<int>(event->alert1()) + event->alert2() + event->alert3();
    // In info mode the alert row is 47 points tall, plus 17 for each alert that is on beyond the
    // first. With three on it is 47 + 2 * 17 = 81. The max() keeps zero or one alert at 47.
    EXPECT_EQ(table->rectForRowAtIndexPath(ui::IndexPath(3, 0)).height(), 47 + 17 * std::max(0, on - 1));
    ASSERT_TRUE(tapTitle("Edit"));
    auto type = table->cellForRowAtIndexPath(ui::IndexPath(0, 0));
    auto date = table->cellForRowAtIndexPath(ui::IndexPath(0, 1));
    ASSERT_TRUE(type && date);
    EXPECT_EQ(type->textLabel()->text(), "Type");
    EXPECT_EQ(type->detailTextLabel()->text(), "Birthday");
    EXPECT_EQ(date->detailTextLabel()->text(), "February 29");
    // In edit mode the notes row is 145 points tall and each alert row 52.
    EXPECT_EQ(table->rectForRowAtIndexPath(ui::IndexPath(2, 0)).height(), 145);
    EXPECT_EQ(table->rectForRowAtIndexPath(ui::IndexPath(3, 0)).height(), 52);
    auto early = table->cellForRowAtIndexPath(ui::IndexPath(3, 0));
    EXPECT_EQ(early->textLabel()->text(), "Early Alert");
    // The time has a narrow no-break space (U+202F) before PM, so a plain space would not match.
    EXPECT_EQ(early->detailTextLabel()->text(), "14 days before @ 6:00\u202fPM");

    // An own repeating event reads its rule.
    auto own = addOwnEvent("Picnic", 20260531, true);
    // Day 0, ordinal 31 and month 5 together read as "Last day in May" below.
    own->setRepeatDay(0);
    own->setRepeatOrdinal(31);
    own->setRepeatMonth(5);
    // Saved before showing, so the screen's editing context loads the rule from the store.
    save();
    showEvent(own);
    ASSERT_TRUE(tapTitle("Edit"));
    auto rule = screen_->table()->cellForRowAtIndexPath(ui::IndexPath(0, 1));
    EXPECT_EQ(rule->textLabel()->text(), "Every");
    EXPECT_EQ(rule->detailTextLabel()->text(), "Last day in May");
}

// Checks the info header's height, with the facts setting on and off, and the four contact buttons
// it may carry.
TEST_F(EventViewControllerTest, HeaderHeightsButtonsAndIcons) {
    auto manual = addPerson(ContactSourceManual, EventTypeBirthday, "Ann", "Lee", 19900420);
    auto kinlink = addPerson(ContactSourceKinlink, EventTypeBirthday, "Kim", "Park", 19850101);
    // A Kinlink ID for this friend; its case expects exactly one of the four buttons enabled.
    kinlink->contact()->setKlID("4711");
    auto fromContacts = addPerson(ContactSourceAddressBook, EventTypeAnniversary, "Bo", "Ek", 20010602);
    // 1604 again marks the missing year. Its header is 152 points rather than the 207 of the dated
    // anniversary with facts on.
    auto noYear = addPerson(ContactSourceAddressBook, EventTypeAnniversary, "Cy", "Ek", 16040602);
    auto own = addOwnEvent("Team lunch", 20260502, true);
    auto holiday = addHoliday("christmasDay", "christianWestern");
    save();
    struct Case {
        const char* name;
        std::shared_ptr<Event> event;
        bool facts;
        double height;
        // The count is of enabled buttons. 0 means all four shown and disabled; -1 means the
        // header has no buttons.
        int enabledButtons; // of four, -1: none shown
    };
    const std::vector<Case> cases{
        {"entered person, facts off", manual, false, 98, -1},
        {"entered person, facts on", manual, true, 165, -1},
        {"Kinlink friend, facts off", kinlink, false, 152, 1},
        {"Kinlink friend, facts on", kinlink, true, 207, 1},
        {"Contacts anniversary with year", fromContacts, true, 207, 0},
        {"Contacts anniversary without year", noYear, true, 152, 0},
        {"own event", own, true, 98, -1},
        {"holiday", holiday, true, 98, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The settings are copied, changed and written back before each showEvent, so every header
        // is built under that case's facts setting.
        fnd::Dictionary settings = book().settings();
        setSettingBool(settings, kSettingDisplayEventInfo, c.facts);
        book().setSettings(settings);
        showEvent(c.event);
        auto header = screen_->table()->tableHeaderView();
        ASSERT_TRUE(header);
        EXPECT_EQ(header->frame().height(), c.height);
        int shown = 0, enabled = 0;
        // The button tags run as one contiguous range from the call tag to the Kinlink tag. Four
        // tags are expected, given the check against 4 below.
        for (long tag = EventViewController::kCallButtonTag; tag <= EventViewController::kKinlinkButtonTag;
             ++tag)
            if (auto button = std::dynamic_pointer_cast<ui::Button>(header->viewWithTag(tag))) {
                ++shown;
                enabled += button->isEnabled();
                // A disabled button is drawn at half alpha, an enabled one at full.
                EXPECT_EQ(button->alpha(), button->isEnabled() ? 1.0 : 0.5);
            }
        EXPECT_EQ(shown, c.enabledButtons < 0 ? 0 : 4);
        EXPECT_EQ(enabled, std::max(c.enabledButtons, 0));
    }
    // The holiday's details end with its group in brackets.
    showEvent(holiday);
    // The view tree is searched for any label whose text contains the holiday's group name in
    // brackets.
    EXPECT_TRUE(driver_.find([](const ui::View& v) {
        auto label = dynamic_cast<const ui::Label*>(&v);
        return label && label->text().find("(Western Christian)") != std::string::npos;
    }));
    // Edit headers: two name fields for a person, one for an own event.
    showEvent(manual);
    ASSERT_TRUE(tapTitle("Edit"));
    // Looks only inside the table header. It yields null for a missing tag or a view that is not a
    // text field.
    auto nameField = [&](long tag) {
        return std::dynamic_pointer_cast<ui::TextField>(
            screen_->table()->tableHeaderView()->viewWithTag(tag));
    };
    EXPECT_TRUE(nameField(EventViewController::kLastNameFieldTag));
    showEvent(own);
    ASSERT_TRUE(tapTitle("Edit"));
    auto name = nameField(EventViewController::kFirstNameFieldTag);
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text(), "Team lunch");
    // An own event has a single name field, under the first-name tag, and no last-name field.
    EXPECT_FALSE(nameField(EventViewController::kLastNameFieldTag));
}

TEST_F(EventViewControllerTest, AnAlertSwitchedToItsDefaultFollowsTheDefault) {
    auto event = addPerson(ContactSourceManual, EventTypeBirthday, "Ann", "Lee", 19900420);
    save();
    showEvent(event);
    ASSERT_TRUE(tapTitle("Edit"));
    // The switch is found by tag anywhere on screen, not through a cell.
    auto early =
        std::dynamic_pointer_cast<ui::Switch>(driver_.findByTag(EventViewController::kEarlyAlertSwitchTag));
    ASSERT_TRUE(early);
    // alert1() is the value in force, here the default, since nothing is set yet.
    const bool byDefault = screen_->event()->alert1();
    driver_.setSwitch(early, !byDefault);
    runUntilIdle();
    // Moving away from the default stores an explicit value: 0 for off, 1 for on. With the default
    // on, switching off gives 0.
    EXPECT_EQ(screen_->event()->alert1Setting(), byDefault ? 0 : 1);
    // The switch stays usable after the change.
    EXPECT_TRUE(early->isEnabled());
    driver_.setSwitch(early, byDefault);
    runUntilIdle();
    // Going back to the default value stores -1 again, so the alert follows later changes to the
    // default.
    EXPECT_EQ(screen_->event()->alert1Setting(), -1);
}

TEST_F(EventViewControllerTest, ANewPersonAddedToContactsGetsACard) {
    // An empty Contacts book, so the only card afterwards is the one this save writes.
    openContacts({});
    show(EventViewController::initAddForContact(nullptr, "Cy", "Roe", kBirthdayLabel, EventTypeBirthday,
                                                EventSourceNone));
    // On the new-person screen, section 1, row 0 carries the "Add to Contacts" switch as its
    // accessory.
    auto addSwitch = std::dynamic_pointer_cast<ui::Switch>(cell(1, 0)->currentAccessoryView());
    ASSERT_TRUE(addSwitch);
    ASSERT_TRUE(driver_.setSwitch(addSwitch, true));
    // The switch changes the contact's source at once, before any save.
    EXPECT_EQ(screen_->contact()->source(), ContactSourceAddressBook);
    // The date row is selected first because the sheet's changes reach only a selected row; see
    // the rule sheet test below.
    selectRow(0, 1);
    // Year 1604 means no year, so the card should get a birthday without one.
    screen_->datePickerSheetValueChanged(MorvainesDate(1604, 7, 14));
    ASSERT_TRUE(screen_->save(false));
    // addFinished counts the delegate's add callbacks; exactly one means one new event was handed
    // over.
    ASSERT_EQ(delegate_->addFinished, 1);
    auto event = stored(delegate_->added);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->contact()->source(), ContactSourceAddressBook);
    EXPECT_EQ(event->view()->alertState(), AlertStateIdle);
    // With no year, the sort date uses 2026 for 14 July, and the new event's alert state starts
    // idle.
    EXPECT_EQ(event->view()->sortDate(), 20260714);
    // The card holds the names and the birthday without year.
    const contacts::RecordID record = book().contactsMap().recordIDForContact(*event->contact());
    ASSERT_NE(record, contacts::kInvalidRecordID);
    // A fresh handle on the same database reads back what the save wrote, not a cached copy.
    auto handle = contacts::AddressBook::create(db_).value();
    auto person = handle->personWithRecordID(record);
    ASSERT_TRUE(person);
    EXPECT_EQ(person->firstName(), "Cy");
    EXPECT_EQ(person->lastName(), "Roe");
    // The year is nullopt: the 1604 marker never reaches the card.
    EXPECT_EQ(person->birthday(), (contacts::ContactDate{std::nullopt, 7, 14}));
}

TEST_F(EventViewControllerTest, SavedChangesReachTheStoreAndTheCard) {
    // Ann's card with two extra dated entries, item1 and item2, both under the same label.
    openContacts({{"ann.vcf", annCard("item1.X-ABDATE:2012-05-01\r\nitem1.X-ABLabel:_$!<Other>!$_\r\n"
                                      "item2.X-ABDATE:2015-09-09\r\nitem2.X-ABLabel:_$!<Other>!$_\r\n")}});
    auto birthday = addPerson(ContactSourceAddressBook, EventTypeBirthday, "Ann", "Lee", 19900420);
    auto contact = birthday->contact();
    // The two store dates mirror the card's two entries, so each edit below has to hit the right
    // entry.
    auto first = addDate(contact, EventTypeContactDate, 20120501, "_$!<Other>!");
    auto second = addDate(contact, EventTypeContactDate, 20150909, "_$!<Other>!");
    save();
    // Linking happens after the save, tying the stored contact to the card with UID ANN-1.
    link(*contact, "ANN-1");

    // A date change: the row's alert state starts again and its sort date is recomputed.
    showEvent(second);
    ASSERT_TRUE(tapTitle("Edit"));
    selectRow(0, 1);
    screen_->datePickerSheetValueChanged(MorvainesDate(2015, 9, 10));
    // Dismissing the sheet completes the date change before Save.
    screen_->datePickerSheetDidDismiss();
    ASSERT_TRUE(tapTitle("Save"));
    EXPECT_FALSE(screen_->isEditing());
    std::string card = readFile(cardPath("ann.vcf"));
    // Only the edited entry changes: the other date stays, the old value of the edited one is
    // gone.
    EXPECT_NE(card.find("2012-05-01"), std::string::npos) << card;
    EXPECT_NE(card.find("2015-09-10"), std::string::npos) << card;
    EXPECT_EQ(card.find("2015-09-09"), std::string::npos) << card;
    // The new date moves the sort date to 10 September 2026.
    EXPECT_EQ(stored(second)->view()->sortDate(), 20260910);
    EXPECT_EQ(stored(second)->view()->alertState(), AlertStateIdle);

    // A label rename and new names: the first "Other" date takes the label,
    // the card the names.
    showEvent(first);
    ASSERT_TRUE(tapTitle("Edit"));
    // Calls the type chooser's finish callback directly: same kind of date, new label.
    screen_->eventTypeViewControllerDidFinish(EventTypeContactDate, "Graduation");
    auto name =
        std::dynamic_pointer_cast<ui::TextField>(driver_.findByTag(EventViewController::kFirstNameFieldTag));
    ASSERT_TRUE(name->clear());
    driver_.type(name, "Anne");
    ASSERT_TRUE(tapTitle("Save"));
    card = readFile(cardPath("ann.vcf"));
    EXPECT_NE(card.find("Graduation"), std::string::npos) << card;
    EXPECT_NE(card.find("N:Lee;Anne"), std::string::npos) << card;
    // The date written by the previous save is still on the card after this rewrite.
    EXPECT_NE(card.find("2015-09-10"), std::string::npos) << card;
    EXPECT_EQ(stored(first)->view()->name(), "Graduation");

    // Birthday to another date: the card's birthday goes, a dated entry comes.
    showEvent(birthday);
    ASSERT_TRUE(tapTitle("Edit"));
    // Turning the birthday into another kind of date removes the BDAY line; its date 1990-04-20
    // comes back as a dated entry.
    screen_->eventTypeViewControllerDidFinish(EventTypeContactDate, "_$!<Other>!");
    ASSERT_TRUE(tapTitle("Save"));
    card = readFile(cardPath("ann.vcf"));
    EXPECT_EQ(card.find("BDAY"), std::string::npos) << card;
    EXPECT_NE(card.find("1990-04-20"), std::string::npos) << card;
    EXPECT_EQ(stored(birthday)->view()->eventType(), EventTypeContactDate);
}

// A person's card in a read-only address book: a change of the date or the
// label can't reach it (and the next sync would bring the card's values
// back), so Save and Delete Event refuse it with the reason and nothing
// changes; a change the card does not hold (the notes) saves. Its names
// are shown as not editable, with the reason, before any Save.
TEST_F(EventViewControllerTest, AChangeAReadOnlyCardCantTakeIsRefusedWithTheReason) {
    // The second argument opens the book read-only. Its name, "Home", appears in the texts checked
    // below.
    openContacts({{"ann.vcf", annCard("item1.X-ABDATE:2012-05-01\r\nitem1.X-ABLabel:_$!<Other>!$_\r\n")}},
                 true);
    auto birthday = addPerson(ContactSourceAddressBook, EventTypeBirthday, "Ann", "Lee", 19900420);
    auto other = addDate(birthday->contact(), EventTypeContactDate, 20120501, "_$!<Other>!");
    save();
    link(*birthday->contact(), "ANN-1");
    // The card as written, compared after every case to prove that nothing reached it.
    const std::string card = readFile(cardPath("ann.vcf"));
    struct Case {
        const char* name;
        std::shared_ptr<Event> event;
        std::function<void()> edit;
        bool refused;
    };
    // The cases run in order on the same two events, so the notes saved by the last case are
    // checked only after the loop.
    const std::vector<Case> cases{
        {"date", birthday,
         [&] {
             selectRow(0, 1);
             screen_->datePickerSheetValueChanged(MorvainesDate(1990, 4, 22));
             screen_->datePickerSheetDidDismiss();
         },
         true},
        {"label", other,
         [&] { screen_->eventTypeViewControllerDidFinish(EventTypeContactDate, "Graduation"); }, true},
        {"notes", birthday, [&] { screen_->event()->setNotes(std::string("Bring flowers")); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        showEvent(c.event);
        ASSERT_TRUE(tapTitle("Edit"));
        c.edit();
        // save(false) returns false exactly when the change is refused.
        EXPECT_EQ(screen_->save(false), !c.refused);
        runUntilIdle();
        auto alert = driver_.topAlert();
        // A refusal keeps the screen in edit mode; the accepted notes change leaves it.
        EXPECT_EQ(screen_->isEditing(), c.refused);
        if (c.refused) {
            ASSERT_TRUE(alert);
            EXPECT_EQ(alert->title(), "Read-Only Card") << "a refusal, not an error";
            EXPECT_NE(alert->message().find("read-only address book \"Home\""), std::string::npos)
                << alert->message();
            // The alert is answered so that the next case starts without it.
            ASSERT_TRUE(driver_.answerAlertAtIndex(0));
            runUntilIdle();
        } else {
            EXPECT_FALSE(alert);
        }
        EXPECT_EQ(readFile(cardPath("ann.vcf")), card);
    }
    // The refused date and label never reached the store.
    EXPECT_EQ(stored(birthday)->date(), 19900420);
    EXPECT_EQ(stored(other)->view()->name(), "_$!<Other>!");
    EXPECT_EQ(stored(birthday)->notes(), "Bring flowers");

    // The names can't be typed at all: their fields show it from the start,
    // with the reason under them.
    showEvent(birthday);
    ASSERT_TRUE(tapTitle("Edit"));
    // Both name fields are disabled from the start of edit mode, before any Save.
    for (long tag : {EventViewController::kFirstNameFieldTag, EventViewController::kLastNameFieldTag}) {
        auto name = std::dynamic_pointer_cast<ui::TextField>(driver_.findByTag(tag));
        ASSERT_TRUE(name);
        EXPECT_FALSE(name->isEnabled()) << tag;
        // type() reports how many characters went in; zero shows the disabled field refuses input.
        EXPECT_EQ(driver_.type(name, "x"), 0u) << tag;
    }
    EXPECT_TRUE(driver_.findByTitle(
        "The names come from the read-only address book \"Home\" and can't be changed here."));
    // Save with nothing changed neither touches the names nor writes the card.
    ASSERT_TRUE(tapTitle("Save"));
    EXPECT_EQ(stored(birthday)->contact()->firstName(), "Ann");
    EXPECT_EQ(readFile(cardPath("ann.vcf")), card);

    // Delete Event would take the date off the card: it is not offered (the
    // button disabled, the reason under it), so nothing is refused after.
    auto deleteButton = deleteButtonWhileEditing(other);
    ASSERT_TRUE(deleteButton);
    EXPECT_FALSE(deleteButton->isEnabled());
    EXPECT_LT(deleteButton->alpha(), 1) << "shown disabled";
    EXPECT_TRUE(driver_.find([](const ui::View& v) {
        auto footer = dynamic_cast<const morvaines::GroupedTableViewSectionFooter*>(&v);
        return footer && footer->text() == "This date is on the person's card in the read-only address book "
                                           "\"Home\", so it can't be deleted here.";
    })) << "the reason under the button";
    // The result of the tap is not asserted, because the button is disabled; the checks below show
    // that nothing opened.
    tapTitle("Delete Event");
    runUntilIdle();
    EXPECT_FALSE(driver_.topActionSheet());
    EXPECT_FALSE(driver_.topAlert());
    EXPECT_TRUE(stored(other));
    EXPECT_EQ(readFile(cardPath("ann.vcf")), card);
}

// Delete Event stays offered where the person's book takes the deletion,
// with no reason under it.
TEST_F(EventViewControllerTest, DeleteEventIsOfferedWhenTheCardsBookTakesTheDeletion) {
    // The same card, but the book is writable.
    openContacts({{"ann.vcf", annCard("item1.X-ABDATE:2012-05-01\r\nitem1.X-ABLabel:_$!<Other>!$_\r\n")}});
    auto birthday = addPerson(ContactSourceAddressBook, EventTypeBirthday, "Ann", "Lee", 19900420);
    auto other = addDate(birthday->contact(), EventTypeContactDate, 20120501, "_$!<Other>!");
    save();
    link(*birthday->contact(), "ANN-1");
    auto deleteButton = deleteButtonWhileEditing(other);
    ASSERT_TRUE(deleteButton);
    // In a writable book the button is enabled and drawn at full alpha.
    EXPECT_TRUE(deleteButton->isEnabled());
    EXPECT_EQ(deleteButton->alpha(), 1);
    ASSERT_TRUE(tapTitle("Delete Event"));
    // The tap opens the confirming action sheet and no refusal alert.
    EXPECT_TRUE(driver_.topActionSheet());
    EXPECT_FALSE(driver_.topAlert());
}

// The device's own address book has no name of its own: the note under the
// names of its read-only card calls it what the choice of sources calls it,
// in English and in Czech.
TEST_F(EventViewControllerTest, TheNamesNoteCallsTheDevicesOwnBookWhatTheChoiceOfSourcesCallsIt) {
    // Read-only again; the false third argument leaves the device's own book without a name of its
    // own.
    openContacts({{"ann.vcf", annCard()}}, true, false);
    auto birthday = addPerson(ContactSourceAddressBook, EventTypeBirthday, "Ann", "Lee", 19900420);
    save();
    link(*birthday->contact(), "ANN-1");
    const struct {
        const char* locale;
        const char* language;
        const char* edit;
        const char* name;
    } cases[] = {{"en_US", "en", "Edit", "My Computer"}, {"cs_CZ", "cs", "Upravit", "Můj počítač"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        auto env = testsupport::fixedEnvironment();
        env.locale = c.locale;
        env.languages = {c.language};
        // The scoped environment lasts one pass of the loop, so the next language starts from the
        // fixed environment again.
        fnd::ScopedEnvironment language(env);
        // The sync settings screen supplies the book's display name, which the event screen's note
        // has to match.
        SettingsContactsSyncViewController sources(std::make_shared<SettingsServices>());
        ASSERT_EQ(sources.sources().size(), 1u);
        // An unset display name becomes empty, which would fail against the expected name.
        const std::string shown = sources.sources().front().displayName.value_or("");
        EXPECT_EQ(shown, c.name);
        showEvent(birthday);
        ASSERT_TRUE(tapTitle(c.edit));
        // The expected note is the localized string with the shown name as its one argument, so
        // the note is checked in whichever language is current.
        EXPECT_TRUE(driver_.findByTitle(fnd::formatLocalized("EventView_NamesReadOnly", "",
                                                             fnd::kDefaultStringsTable, {fnd::Value(shown)})))
            << "the note names \"" << shown << "\"";
    }
}

// Edit mode in Czech, whose texts run long: rows that can be neither moved
// nor deleted keep their content where it stands in info mode, no row text
// is cut short while its row has room, and Delete Event stands in the middle.
TEST_F(EventViewControllerTest, EditModeShowsLongCzechTextsWholeAndCentresDeleteEvent) {
    // Every step of this test, the events included, runs under the Czech locale.
    auto env = testsupport::fixedEnvironment();
    env.locale = "cs_CZ";
    env.languages = {"cs"};
    fnd::ScopedEnvironment czech(env);
    auto party = addOwnEvent("Oslava povýšení", 20261129, true);
    party->setRepeatDay(1);     // a weekday of the month: Sunday
    party->setRepeatOrdinal(5); // the last one
    auto promotion =
        addPerson(ContactSourceManual, EventTypeContactDate, "Ann", "Lee", 20150901, "Povýšení v práci");
    save();
    struct Case {
        const char* name;
        std::shared_ptr<Event> event;
        const char* golden;
    };
    const Case cases[] = {
        {"an own event that repeats", party, "EditMode_OwnEvent_cs.png"},
        {"a person's date under a long label", promotion, "EditMode_PersonDate_cs.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        showEvent(c.event);
        auto table = screen_->table();
        ASSERT_TRUE(tapTitle("Upravit"));
        // Compares the rendered screen in edit mode with a stored golden image under the source
        // tree.
        EXPECT_TRUE(
            testsupport::matchesGolden(*ui::renderScreen(2), std::filesystem::path(MORVAINES_SOURCE_DIR) /
                                                                 "tests/screens/event/renders" / c.golden));
        // Every row of every section is checked, not only those on screen.
        for (int section = 0; section < table->numberOfSections(); ++section) {
            for (int row = 0; row < table->numberOfRowsInSection(section); ++row) {
                auto shown = cell(section, row);
                ASSERT_TRUE(shown);
                // A content view at x = 0 means the row was not indented when edit mode began.
                EXPECT_EQ(shown->contentView()->frame().x(), 0)
                    << "row " << section << "." << row << " moved right";
                // A depth-first walk over the cell's whole view tree, with an explicit stack.
                std::vector<std::shared_ptr<ui::View>> views{shown};
                while (!views.empty()) {
                    auto view = views.back();
                    views.pop_back();
                    for (const auto& sub : view->subviews())
                        views.push_back(sub);
                    auto label = std::dynamic_pointer_cast<ui::Label>(view);
                    // Only visible, non-empty, single-line labels are measured; multi-line ones
                    // (numberOfLines other than 1, 0 included) are skipped.
                    if (!label || label->isHidden() || label->text().empty() || label->numberOfLines() != 1)
                        continue;
                    // A label that shrinks its text to fit is whole at its smallest size.
                    const gfx::Font font = label->adjustsFontSizeToFitWidth()
                                               ? label->font().withSize(label->minimumFontSize())
                                               : label->font();
                    // The half-point allowance absorbs rounding between measured and laid-out
                    // widths.
                    EXPECT_LE(gfx::measureText(label->text(), font).width, label->bounds().width() + 0.5)
                        << "\"" << label->text() << "\" is cut in row " << section << "." << row;
                }
            }
        }
        auto remove = driver_.findByTitle("Smazat událost");
        ASSERT_TRUE(remove);
        const gfx::Rect frame = testsupport::TestDriver::screenFrame(*remove);
        // The button's centre must be within one point of the screen's horizontal middle.
        EXPECT_NEAR(frame.center().x, dev::Screen::main().bounds().width() / 2, 1);
        // The foot of the screen: the alerts and Delete Event.
        EXPECT_TRUE(testsupport::matchesGolden(
            *ui::renderScreen(2),
            std::filesystem::path(MORVAINES_SOURCE_DIR) / "tests/screens/event/renders" /
                (std::string(c.golden).insert(std::string(c.golden).size() - 7, "_Foot"))));
    }
}

// The photo library is a folder of one picture, ann.png; there is no camera.
class EventPhotoTest : public EventViewControllerTest {
protected:
    // Saves the picker's current folders, creates a Pictures folder with a single 60 by 40 PNG of
    // one colour, then removes the camera and points the library at that folder.
    void SetUp() override {
        EventViewControllerTest::SetUp();
        camera_ = ui::ImagePickerController::folderForSource(ui::ImagePickerSourceType::Camera);
        library_ = ui::ImagePickerController::folderForSource(ui::ImagePickerSourceType::PhotoLibrary);
        pictures_ = dir_.path() / "Pictures";
        fs::create_directories(pictures_);
        // Every pixel has the same value; the picture's size matters later, when the viewer shows
        // its square.
        ASSERT_TRUE(gfx::Image::create(60, 40, std::vector<std::uint32_t>(60 * 40, 0xff3366cc))
                        ->writePNG(pictures_ / "ann.png"));
        // nullopt leaves the camera with no folder, which the sheet treats as no camera.
        ui::ImagePickerController::setFolderForSource(ui::ImagePickerSourceType::Camera, std::nullopt);
        ui::ImagePickerController::setFolderForSource(ui::ImagePickerSourceType::PhotoLibrary, pictures_);
    }
    void TearDown() override {
        // The saved folders are restored before the base teardown, so later tests see the picker
        // as before.
        ui::ImagePickerController::setFolderForSource(ui::ImagePickerSourceType::Camera, camera_);
        ui::ImagePickerController::setFolderForSource(ui::ImagePickerSourceType::PhotoLibrary, library_);
        EventViewControllerTest::TearDown();
    }
    // Ann Lee of Contacts, linked to her card.
    std::shared_ptr<Event> addAnnOfContacts() {
        openContacts({{"ann.vcf", annCard()}});
        auto event = addPerson(ContactSourceAddressBook, EventTypeBirthday, "Ann", "Lee", 19900420);
        save();
        link(*event->contact(), "ANN-1");
        return event;
    }
    // In edit mode: the photo button, "Choose Photo", ann.png.
    void choosePhoto() {
        ASSERT_TRUE(driver_.tapTag(EventViewController::kPhotoButtonTag));
        runUntilIdle();
        ASSERT_TRUE(tapTitle("Choose Photo"));
        auto picker = screen_->imagePicker();
        ASSERT_TRUE(picker);
        ASSERT_TRUE(picker->pickImageAtPath(pictures_ / "ann.png"));
        runUntilIdle();
    }
    // The card file gone behind the application's back: Contacts still
    // list the person, but writing the card fails.
    void loseCardFile() { fs::remove(cardPath("ann.vcf")); }
    // Returns the message of the top alert only when its title is "Error", and empty otherwise.
    // Comparing with "" therefore means that no error alert is showing.
    std::string errorAlertMessage() {
        runUntilIdle();
        auto alert = driver_.topAlert();
        if (!alert || alert->title() != "Error")
            return {};
        return alert->message();
    }

    std::optional<fs::path> camera_, library_;
    fs::path pictures_;
};

TEST_F(EventPhotoTest, APickedPhotoOfAContactsPersonGoesToTheirCard) {
    auto event = addAnnOfContacts();
    showEvent(event);
    ASSERT_TRUE(tapTitle("Edit"));
    // Before any pick, the edited image is the blank placeholder.
    ASSERT_EQ(screen_->editedImage(), screen_->blankImage());
    ASSERT_TRUE(driver_.tapTag(EventViewController::kPhotoButtonTag));
    runUntilIdle();
    // Without a camera the sheet offers the library only.
    EXPECT_FALSE(tapTitle("Take Photo"));
    ASSERT_TRUE(tapTitle("Choose Photo"));
    auto picker = screen_->imagePicker();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->sourceType(), ui::ImagePickerSourceType::PhotoLibrary);
    ASSERT_TRUE(picker->pickImageAtPath(pictures_ / "ann.png"));
    runUntilIdle();
    // Picking dismisses the picker.
    EXPECT_FALSE(screen_->imagePicker());
    EXPECT_NE(screen_->editedImage(), screen_->blankImage());
    auto button =
        std::dynamic_pointer_cast<ui::Button>(driver_.findByTag(EventViewController::kPhotoButtonTag));
    ASSERT_TRUE(button);
    // The photo button shows the picked image at once, before any save.
    EXPECT_EQ(button->imageForState(ui::ControlState::Normal), screen_->editedImage());

    ASSERT_TRUE(tapTitle("Save"));
    EXPECT_FALSE(screen_->isEditing());
    // After the save, the shown image is the one that was picked.
    EXPECT_EQ(screen_->image(), screen_->editedImage());
    const std::string card = readFile(cardPath("ann.vcf"));
    EXPECT_NE(card.find("PHOTO"), std::string::npos) << card;
    EXPECT_NE(card.find("/9j/"), std::string::npos) << card; // base64 of a JPEG's start
    // The card holds the picture; the store keeps an empty picture record.
    auto contact = stored(event)->contact();
    ASSERT_TRUE(contact);
    EXPECT_TRUE(contact->abHasImage().value_or(false));
    ASSERT_TRUE(contact->image());
    EXPECT_FALSE(contact->image()->hasImage());
    // In info mode the photo opens full screen, from the card.
    ASSERT_TRUE(driver_.tapTag(EventViewController::kPhotoButtonTag));
    driver_.advance(1);
    auto viewer = std::dynamic_pointer_cast<PhotoViewController>(navigation_->presentedViewController());
    ASSERT_TRUE(viewer);
    // 40 pixels across.
    EXPECT_EQ(viewer->image()->pixelWidth(), 40); // the square of the 60 x 40 picture
    viewer->done();
    driver_.advance(1);

    // Deleting it, confirmed on the second sheet, takes it off the card.
    ASSERT_TRUE(tapTitle("Edit"));
    ASSERT_TRUE(driver_.tapTag(EventViewController::kPhotoButtonTag));
    ASSERT_TRUE(tapTitle("Delete Photo"));
    auto confirm = ui::ActionSheet::visiblePanels();
    ASSERT_FALSE(confirm.empty());
    EXPECT_EQ(confirm.back()->title(), "Deleting the photo will remove the photo from your contact");
    ASSERT_TRUE(tapTitle("Delete Photo"));
    EXPECT_EQ(screen_->editedImage(), screen_->blankImage());
    ASSERT_TRUE(tapTitle("Save"));
    // After the save, the card has no photo left.
    EXPECT_EQ(readFile(cardPath("ann.vcf")).find("PHOTO"), std::string::npos);
    // Here the image record itself is gone and the Contacts flag is cleared.
    EXPECT_FALSE(stored(event)->contact()->image());
    EXPECT_FALSE(stored(event)->contact()->abHasImage().value_or(false));
}

TEST_F(EventPhotoTest, ANewPersonsPhotoGoesOnTheirNewCardOrStaysInTheStore) {
    // Two passes of the same test, with the person added to Contacts and without.
    for (const bool addToContacts : {true, false}) {
        SCOPED_TRACE(addToContacts ? "added to Contacts" : "kept here");
        openContacts({});
        show(EventViewController::initAddForContact(nullptr, "Cy", "Roe", kBirthdayLabel, EventTypeBirthday,
                                                    EventSourceNone));
        auto addSwitch = std::dynamic_pointer_cast<ui::Switch>(cell(1, 0)->currentAccessoryView());
        ASSERT_TRUE(addSwitch);
        ASSERT_TRUE(driver_.setSwitch(addSwitch, addToContacts));
        choosePhoto();
        ASSERT_TRUE(screen_->save(false));
        // No error alert after the save, in either pass.
        ASSERT_EQ(errorAlertMessage(), "");
        auto contact = stored(delegate_->added)->contact();
        ASSERT_TRUE(contact->image());
        // On the card the store keeps an empty picture; without one, the picture.
        EXPECT_EQ(contact->image()->hasImage(), !addToContacts);
        EXPECT_EQ(contact->abHasImage().value_or(false), addToContacts);
        const contacts::RecordID record = book().contactsMap().recordIDForContact(*contact);
        auto card = contacts::AddressBook::create(db_).value()->personWithRecordID(record);
        // Without Contacts there is no card at all, so the test is false in that pass either way.
        EXPECT_EQ(card && card->hasImageData(), addToContacts);
        // In both passes the book can still find a raw image for the event.
        EXPECT_TRUE(
            book().rawImageForEventObjectID(delegate_->added->objectID(), contact->objectID(), false));
    }
}

TEST_F(EventPhotoTest, AFailedStoreSaveLeavesTheCardWithoutThePhotoAndKeepsItPicked) {
    auto event = addAnnOfContacts();
    const std::string before = readFile(cardPath("ann.vcf"));
    showEvent(event);
    ASSERT_TRUE(tapTitle("Edit"));
    choosePhoto();
    const gfx::ImagePtr picked = screen_->editedImage();
    ASSERT_NE(picked, screen_->blankImage());
    // Removing the local store makes the next store save fail.
    ASSERT_TRUE(book().persistentStoreCoordinator()->removePersistentStore(book().localStore()));
    // save(false) returns false on the failed store save.
    EXPECT_FALSE(screen_->save(false));
    EXPECT_NE(errorAlertMessage().find("The event could not be saved."), std::string::npos);
    EXPECT_TRUE(screen_->isEditing());
    // The card is written only after the store takes the change, so it stays as it was.
    EXPECT_EQ(readFile(cardPath("ann.vcf")), before);
    // The picked photo is still there for the next Save.
    EXPECT_EQ(screen_->editedImage(), picked);
    EXPECT_EQ(screen_->image(), screen_->blankImage());
    // The raw image from the edit is kept too, for the retry.
    EXPECT_TRUE(screen_->rawImageFromEdit());
}

TEST_F(EventPhotoTest, APhotoTheCardRefusesStaysInTheStoreAndTheUserIsTold) {
    auto event = addAnnOfContacts();
    showEvent(event);
    ASSERT_TRUE(tapTitle("Edit"));
    choosePhoto();
    // The file is removed after the pick, so only writing the card fails.
    loseCardFile();
    ASSERT_TRUE(tapTitle("Save"));
    EXPECT_NE(errorAlertMessage().find("The photo could not be saved to the contact's card"),
              std::string::npos);
    // A card failure still ends edit mode, because the store already took the change.
    EXPECT_FALSE(screen_->isEditing());
    EXPECT_EQ(screen_->image(), screen_->editedImage());
    // Kept in the store, and found there as the person's picture.
    auto contact = stored(event)->contact();
    ASSERT_TRUE(contact->image());
    EXPECT_TRUE(contact->image()->hasImage());
    // value_or(true) makes an absent flag fail as well, so the flag must be present and false.
    EXPECT_FALSE(contact->abHasImage().value_or(true));
    EXPECT_TRUE(book().rawImageForEventObjectID(event->objectID(), contact->objectID(), false));
    // The store copy counts as the event's image.
    EXPECT_TRUE(stored(event)->imageExists());
}

// A card that can't be written once the store took the change (its file
// gone behind the application's back) is said, after a save and after a
// deletion; the store keeps the change.
TEST_F(EventPhotoTest, ACardThatCantTakeASavedDateIsSaid) {
    auto event = addAnnOfContacts();
    showEvent(event);
    ASSERT_TRUE(tapTitle("Edit"));
    selectRow(0, 1);
    screen_->datePickerSheetValueChanged(MorvainesDate(1990, 4, 22));
    screen_->datePickerSheetDidDismiss();
    loseCardFile();
    // The date reaches the store first; the card write that follows is what fails.
    ASSERT_TRUE(tapTitle("Save"));
    EXPECT_NE(errorAlertMessage().find("could not be written to the person's card"), std::string::npos);
    EXPECT_FALSE(screen_->isEditing());
    // The store kept the new date even though the card did not take it.
    EXPECT_EQ(stored(event)->date(), 19900422);
}

TEST_F(EventPhotoTest, ACardThatCantLoseADeletedDateIsSaid) {
    auto event = addAnnOfContacts();
    showEvent(event);
    ASSERT_TRUE(tapTitle("Edit"));
    // Brings up the Delete Event row before the card file goes.
    ASSERT_TRUE(cell(4, 0));
    loseCardFile();
    // The first tap hits the button and the second the same title on the confirming sheet.
    ASSERT_TRUE(tapTitle("Delete Event"));
    ASSERT_TRUE(tapTitle("Delete Event"));
    EXPECT_NE(errorAlertMessage().find("could not be written to the person's card"), std::string::npos);
    // The event is gone from the store even though the card still holds its date.
    EXPECT_FALSE(stored(event));
}

TEST_F(EventPhotoTest, APhotoTheCardWontGiveUpIsReported) {
    auto event = addAnnOfContacts();
    showEvent(event);
    ASSERT_TRUE(tapTitle("Edit"));
    choosePhoto();
    ASSERT_TRUE(tapTitle("Save"));
    // The photo first reaches the card without error, so the later failure comes from the removal
    // alone.
    ASSERT_EQ(errorAlertMessage(), "");
    ASSERT_TRUE(tapTitle("Edit"));
    ASSERT_TRUE(driver_.tapTag(EventViewController::kPhotoButtonTag));
    ASSERT_TRUE(tapTitle("Delete Photo"));
    ASSERT_TRUE(tapTitle("Delete Photo"));
    // The file is removed after both deletion sheets, just before Save.
    loseCardFile();
    ASSERT_TRUE(tapTitle("Save"));
    EXPECT_NE(errorAlertMessage().find("The photo could not be removed from the contact's card"),
              std::string::npos);
    // The store's side of the deletion is done.
    EXPECT_FALSE(screen_->isEditing());
    // The image record is gone from the store even though the card still has the photo.
    EXPECT_FALSE(stored(event)->contact()->image());
}

TEST_F(EventViewControllerTest, NotesOnlyKeepTheAlertState) {
    auto event = addPerson(ContactSourceManual, EventTypeBirthday, "Ann", "Lee", 19900320);
    // A cleared alert state is set and saved before editing, so a later reset back to idle would
    // show.
    event->view()->setAlertState(AlertStateCleared);
    save();
    showEvent(event);
    ASSERT_TRUE(tapTitle("Edit"));
    // In edit mode the notes editor lives in section 2, row 0, and is found by tag inside the
    // cell's content view.
    auto notesCell = cell(2, 0);
    ASSERT_TRUE(notesCell);
    auto notes = std::dynamic_pointer_cast<ui::TextView>(
        notesCell->contentView()->viewWithTag(EventViewController::kNotesEditorTag));
    ASSERT_TRUE(notes);
    driver_.type(notes, "Bring cake");
    ASSERT_TRUE(tapTitle("Save"));
    auto kept = stored(event);
    // Notes are kept on the contact, not on the event.
    EXPECT_EQ(kept->contact()->notes(), "Bring cake");
    // A change to the notes alone does not restart the alert state, unlike a change of date.
    EXPECT_EQ(kept->view()->alertState(), AlertStateCleared);
}

TEST_F(EventViewControllerTest, AOneTimeOwnEventInThePastIsRefused) {
    // A new own event opens in edit mode, so no Edit tap is needed.
    show(EventViewController::initAddForCustomEvent());
    auto name =
        std::dynamic_pointer_cast<ui::TextField>(driver_.findByTag(EventViewController::kFirstNameFieldTag));
    ASSERT_TRUE(name);
    driver_.type(name, "Dentist");
    // Ends typing so the name is taken over before Save.
    name->resignFirstResponder();
    // Set directly on the event; the screen's clock treats 1 March 2026 as past, as the refusal
    // shows.
    screen_->event()->setDate(20260301);
    ASSERT_TRUE(tapTitle("Save"));
    ASSERT_TRUE(driver_.topAlert());
    // Nothing was handed to the delegate while the refusal alert shows.
    EXPECT_EQ(delegate_->addFinished, 0);
    ASSERT_TRUE(driver_.answerAlert("OK"));
    // 1 April 2026 is accepted, and this one-time event sorts on that very date.
    screen_->event()->setDate(20260401);
    ASSERT_TRUE(tapTitle("Save"));
    ASSERT_EQ(delegate_->addFinished, 1);
    auto event = stored(delegate_->added);
    EXPECT_EQ(event->view()->name(), "Dentist");
    EXPECT_EQ(event->view()->sortDate(), 20260401);
}

TEST_F(EventViewControllerTest, DeletingByTheSourceOfThePerson) {
    openContacts({{"ann.vcf", annCard("item1.X-ABDATE:2012-05-01\r\nitem1.X-ABLabel:_$!<Other>!$_\r\n")}});
    auto fromContacts =
        addPerson(ContactSourceAddressBook, EventTypeContactDate, "Ann", "Lee", 20120501, "_$!<Other>!");
    auto entered = addPerson(ContactSourceManual, EventTypeBirthday, "Bo", "Ek", 19800101);
    // The picture belongs to the entered person, who must still go with their last event.
    auto picture = Image::createImageInManagedObjectContext(context()).value();
    entered->contact()->setImage(picture);
    auto twoDates = addPerson(ContactSourceManual, EventTypeBirthday, "Cy", "Ek", 19800101);
    // A second date, so deleting one of the two keeps the person.
    addDate(twoDates->contact(), EventTypeAnniversary, 20000101);
    auto kinlink = addPerson(ContactSourceKinlink, EventTypeBirthday, "Kim", "Park", 19850101);
    auto own = addOwnEvent("Team lunch", 20260502, true);
    save();
    link(*fromContacts->contact(), "ANN-1");
    struct Case {
        const char* name;
        std::shared_ptr<Event> event;
        // Whether the contact should still exist after the deletion, and whether it should be
        // hidden from Kinlink matching.
        bool personKept;
        bool hiddenFromMatching;
    };
    const std::vector<Case> cases{
        {"Contacts person", fromContacts, true, false},
        {"entered person, last event", entered, false, false},
        {"entered person, one of two", twoDates, true, false},
        {"Kinlink friend, last event", kinlink, true, true},
        {"own event", own, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An own event may have no contact; an empty ID marks that case.
        auto contactID = c.event->contact() ? c.event->contact()->objectID() : data::ManagedObjectID();
        showEvent(c.event);
        ASSERT_TRUE(tapTitle("Edit"));
        // The Delete Event row must exist before its title is tapped.
        ASSERT_TRUE(cell(4, 0));
        ASSERT_TRUE(tapTitle("Delete Event"));
        auto sheet = std::dynamic_pointer_cast<MorvainesActionSheet>(driver_.topActionSheet());
        ASSERT_TRUE(sheet);
        // The confirming sheet has a title only for events whose source is Contacts.
        EXPECT_EQ(!sheet->title().empty(), c.event->source() == ContactSourceAddressBook);
        // Picks "Delete Event" on the sheet, which confirms the deletion.
        ASSERT_TRUE(driver_.answerAlert("Delete Event"));
        runUntilIdle();
        EXPECT_FALSE(stored(c.event));
        EXPECT_GE(delegate_->finished, 1);
        // The counter is reset so that each case checks its own callback.
        delegate_->finished = 0;
        // An empty ID converts to false, so cases without a contact skip the checks on the person.
        if (!contactID)
            continue;
        // The store's context is asked directly, not the screen's.
        auto person = storeContext_->existingObjectWithID(contactID);
        EXPECT_EQ(static_cast<bool>(person), c.personKept);
        if (person && c.hiddenFromMatching) {
            auto contact = std::dynamic_pointer_cast<Contact>(*person);
            // A kept Kinlink friend is hidden and has automatic matching turned off.
            EXPECT_EQ(contact->klHidden(), true);
            EXPECT_EQ(contact->klAutomatchOff(), true);
        }
    }
    const std::string card = readFile(cardPath("ann.vcf"));
    // The deleted date was taken off Ann's card while her birthday stayed.
    EXPECT_EQ(card.find("2012-05-01"), std::string::npos) << card;
    EXPECT_NE(card.find("BDAY"), std::string::npos) << card;
}

TEST_F(EventViewControllerTest, AFailedStoreSaveKeepsEditingAndLeavesContactsAlone) {
    openContacts({{"ann.vcf", annCard()}});
    auto event = addPerson(ContactSourceAddressBook, EventTypeBirthday, "Ann", "Lee", 19900420);
    save();
    link(*event->contact(), "ANN-1");
    const std::string before = readFile(cardPath("ann.vcf"));
    showEvent(event);
    ASSERT_TRUE(tapTitle("Edit"));
    selectRow(0, 1);
    screen_->datePickerSheetValueChanged(MorvainesDate(1990, 4, 22));
    // The store goes away after the edit, so only the save fails.
    ASSERT_TRUE(book().persistentStoreCoordinator()->removePersistentStore(book().localStore()));
    EXPECT_FALSE(screen_->save(false));
    runUntilIdle();
    // A failed save keeps edit mode open and shows an "Error" alert.
    EXPECT_TRUE(screen_->isEditing());
    auto alert = driver_.topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Error");
    EXPECT_EQ(readFile(cardPath("ann.vcf")), before);
    // The unsaved date stays in the screen for another try.
    EXPECT_EQ(screen_->event()->date(), 19900422);
}

TEST_F(EventViewControllerTest, AStoreResetClosesTheScreenInEveryMode) {
    auto event = addPerson(ContactSourceManual, EventTypeBirthday, "Ann", "Lee", 19900420);
    save();
    showEvent(event);
    // A reset of the book's context, posted with the book as sender.
    fnd::NotificationCenter::defaultCenter().post(kMOCResetNotification, &book());
    runUntilIdle();
    // An existing event's screen ends through the finished callback.
    EXPECT_EQ(delegate_->finished, 1);
    show(EventViewController::initAddForCustomEvent());
    fnd::NotificationCenter::defaultCenter().post(kMOCResetNotification, &book());
    runUntilIdle();
    // A new event's screen is cancelled instead, and finished stays 0.
    EXPECT_EQ(delegate_->cancelled, 1);
    EXPECT_EQ(delegate_->finished, 0);
}

TEST_F(EventViewControllerTest, SwitchesFieldsAndSheetsOfAnOwnEvent) {
    // A one-time own event that already has a rule stored, so turning repeat on shows that rule.
    auto own = addOwnEvent("Picnic", 20260531, false);
    own->setRepeatMonth(5);
    own->setRepeatDay(0);
    own->setRepeatOrdinal(31);
    save();
    showEvent(own);
    ASSERT_TRUE(tapTitle("Edit"));
    // The repeat switch turns the date row into the rule row.
    auto repeat = std::dynamic_pointer_cast<ui::Switch>(cell(0, 0)->currentAccessoryView());
    ASSERT_TRUE(repeat);
    EXPECT_EQ(cell(0, 1)->textLabel()->text(), "Date");
    // Turning repeat on changes row 1 from "Date" to the rule.
    ASSERT_TRUE(driver_.setSwitch(repeat, true));
    runUntilIdle();
    EXPECT_EQ(screen_->event()->repeat(), 1);
    EXPECT_EQ(cell(0, 1)->textLabel()->text(), "Every");
    EXPECT_EQ(cell(0, 1)->detailTextLabel()->text(), "Last day in May");
    // The rule sheet's changes reach the selected row only.
    screen_->repeatPickerSheetValueChanged(2, 0, 29);
    EXPECT_EQ(screen_->event()->repeatMonth(), 5);
    selectRow(0, 1);
    // With the rule row selected, the same call sets the month to 2, read as "Last day in
    // February".
    screen_->repeatPickerSheetValueChanged(2, 0, 29);
    EXPECT_EQ(screen_->event()->repeatMonth(), 2);
    EXPECT_EQ(cell(0, 1)->detailTextLabel()->text(), "Last day in February");
    // On a phone a sheet pushes the table's bottom up while it shows.
    screen_->repeatPickerWillShow(222);
    EXPECT_EQ(screen_->table()->contentInset().bottom, 222);
    screen_->repeatPickerSheetDidDismiss();
    // After the dismissal and half a second, the inset is back to 0 and no row is selected.
    advance(0.5);
    EXPECT_EQ(screen_->table()->contentInset().bottom, 0);
    EXPECT_FALSE(screen_->table()->indexPathForSelectedRow());
    // Return in the one name field of an own event ends typing; the name is trimmed.
    auto name = std::dynamic_pointer_cast<ui::TextField>(
        screen_->table()->tableHeaderView()->viewWithTag(EventViewController::kFirstNameFieldTag));
    ASSERT_TRUE(name);
    ASSERT_TRUE(name->clear());
    // Leading and trailing spaces are typed on purpose; the saved name is "Beach day".
    driver_.type(name, "  Beach day ");
    // Return in the only name field ends typing, with no field to move on to.
    ASSERT_TRUE(driver_.pressReturn(name));
    EXPECT_FALSE(name->isFirstResponder());
    EXPECT_EQ(screen_->event()->view()->name(), "Beach day");
}

TEST_F(EventViewControllerTest, ReturnInTheFirstNameMovesToTheLastName) {
    auto event = addPerson(ContactSourceManual, EventTypeBirthday, "Ann", "Lee", 19900420);
    save();
    showEvent(event);
    ASSERT_TRUE(tapTitle("Edit"));
    auto header = screen_->table()->tableHeaderView();
    auto first = std::dynamic_pointer_cast<ui::TextField>(
        header->viewWithTag(EventViewController::kFirstNameFieldTag));
    auto last =
        std::dynamic_pointer_cast<ui::TextField>(header->viewWithTag(EventViewController::kLastNameFieldTag));
    ASSERT_TRUE(first && last);
    // The first field must have focus before Return can move it.
    ASSERT_TRUE(driver_.tap(first));
    ASSERT_TRUE(driver_.pressReturn(first));
    // Return in the first name hands focus to the last name.
    EXPECT_TRUE(last->isFirstResponder());
    ASSERT_TRUE(last->clear());
    driver_.type(last, "Lee-Smith");
    // Return in the last name ends typing and takes over the typed text.
    ASSERT_TRUE(driver_.pressReturn(last));
    EXPECT_FALSE(last->isFirstResponder());
    EXPECT_EQ(screen_->contact()->lastName(), "Lee-Smith");
}

TEST_F(EventViewControllerTest, AddToContactsResetsTheAlertChoices) {
    openContacts({});
    show(EventViewController::initAddForContact(nullptr, "Cy", "Roe", kBirthdayLabel, EventTypeBirthday,
                                                EventSourceNone));
    // Explicit choices made before the switch is turned on: alert 1 off, alert 3 on.
    screen_->event()->setAlert1Setting(0);
    screen_->event()->setAlert3Setting(1);
    auto addSwitch = std::dynamic_pointer_cast<ui::Switch>(cell(1, 0)->currentAccessoryView());
    // Turning on "Add to Contacts" resets both choices to -1, the defaults.
    ASSERT_TRUE(driver_.setSwitch(addSwitch, true));
    EXPECT_EQ(screen_->event()->alert1Setting(), -1);
    EXPECT_EQ(screen_->event()->alert3Setting(), -1);
    ASSERT_TRUE(driver_.setSwitch(addSwitch, false));
    // Turning it off again puts the source back to manual.
    EXPECT_EQ(screen_->contact()->source(), ContactSourceManual);
}

TEST_F(EventViewControllerTest, ASignificantTimeChangeRedrawsTheTable) {
    auto event = addPerson(ContactSourceManual, EventTypeBirthday, "Ann", "Lee", 19900420);
    save();
    showEvent(event);
    // Counts reloads of the table from here on.
    testsupport::ViewCounters counts(*screen_->table());
    // Posted with no sender, as the application posts it.
    fnd::NotificationCenter::defaultCenter().post(dev::kApplicationSignificantTimeChangeNotification,
                                                  nullptr);
    runUntilIdle();
    // At least one reload followed the notification.
    EXPECT_GT(counts.reloadCount(), 0);
}

} // namespace
} // namespace eventtest
