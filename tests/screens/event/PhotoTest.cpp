// Photos of the event screens: the photo sheets, the picker's stand-in,
// holiday pictures replaced and restored, where a saved photo goes (the
// store, the person's card in Contacts), and the full-screen viewer.

#include "model/ContactsMap.h"
#include "model/Image.h"
#include "platform/contacts/AddressBook.h"
#include "platform/contacts/ContactsDatabase.h"
#include "platform/contacts/Person.h"
#include "platform/ui/Application.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Window.h"
#include "screens/event/EventPhotoEditor.h"
#include "screens/event/PhotoViewController.h"
#include "tests/screens/event/EventScreensFixture.h"
#include "tests/support/foundation/RunLoopTestApi.h"

#include <fstream>

using calendartest::CalendarBookHome;
using morvaines::Contact;
using morvaines::EventPhotoEditor;

namespace {

// A picture of w x h pixels in one colour.
gfx::ImagePtr picture(int w, int h, std::uint32_t argb = 0xff3366cc) {
    // The pixel count is computed in size_t, so the product is not formed as a possibly
    // overflowing int.
    return gfx::Image::create(w, h, std::vector<std::uint32_t>(std::size_t(w) * h, argb));
}

// Fixture for the photo editor and viewer tests. linkCard installs a shared Contacts database, and
// TearDown clears it before the base fixture tears down, so no later test sees this test's card.
class PhotoTest : public eventtest::EventScreensFixture {
protected:
    void TearDown() override {
        contacts::ContactsDatabase::setShared(nullptr);
        EventScreensFixture::TearDown();
    }
    std::shared_ptr<morvaines::Event> personEvent(int source, int type = morvaines::EventTypeBirthday) {
        // Builds a contact of the given source named Ann Lee, with one event of the given type
        // dated 19900315. The event is attached through addEventsObject, so event->contact() leads
        // back to this contact.
        auto contact = Contact::createContactWithSource(source, context()).value();
        contact->setFirstName(std::string("Ann"));
        contact->setLastName(std::string("Lee"));
        auto event = morvaines::Event::createEventInManagedObjectContext(context()).value();
        event->view()->setEventType(type);
        event->view()->setName(std::string(morvaines::kBirthdayLabel));
        event->setDate(19900315);
        contact->addEventsObject(event);
        return event;
    }
    // Builds an event with no contact. A holiday gets a key that names no known holiday plus a
    // real group, so any picture it gets back after its photo is deleted can only come from the
    // group.
    std::shared_ptr<morvaines::Event> plainEvent(int type) {
        auto event = morvaines::Event::createEventInManagedObjectContext(context()).value();
        event->view()->setEventType(type);
        event->view()->setName(std::string(type == morvaines::EventTypeHoliday ? "Christmas Day" : "Lunch"));
        event->setDate(20261224);
        if (type == morvaines::EventTypeHoliday) {
            event->setHolidayKey(std::string("no-such-holiday"));
            event->setHolidayGroup(std::string("christianWestern"));
        }
        return event;
    }
    // An editor as an event screen in edit mode holds it, with a picked photo.
    EventPhotoEditor pickedEditor(bool holiday = false) {
        EventPhotoEditor editor;
        editor.blankImage = EventPhotoEditor::framed(picture(10, 10, 0xffcccccc), 6);
        editor.image = editor.editedImage = editor.blankImage;
        editor.pickerFinished(picture(40, 40), holiday);
        return editor;
    }
    // A Contacts database of one person in a vCard folder, linked to `contact`.
    std::shared_ptr<const contacts::Person> linkCard(Contact& contact) {
        // Writes one vCard 3.0 card with CRLF line endings, opens it as a Contacts database with a
        // separate state folder, marks it authorized and makes it the shared database before an
        // AddressBook is created over it.
        std::filesystem::create_directories(dir_ / "Contacts");
        testsupport::writeFile(dir_ / "Contacts" / "ann-lee.vcf",
                               "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ann-lee\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\n"
                               "END:VCARD\r\n");
        auto db = contacts::ContactsDatabase::open(dir_ / "Contacts", dir_ / "State").value();
        EXPECT_TRUE(db);
        db->setAuthorizationStatus(contacts::AuthorizationStatus::Authorized);
        contacts::ContactsDatabase::setShared(db);
        auto book = contacts::AddressBook::create().value();
        EXPECT_TRUE(book);
        // A failed create only records a failure here, so the lookup is guarded instead of
        // dereferencing a null book.
        auto people = book ? book->peopleWithName("Ann") : std::vector<contacts::PersonPtr>{};
        EXPECT_EQ(people.size(), 1u);
        if (people.empty()) {
            return nullptr;
        }
        // Maps the card's record ID to the contact's ID in the book's contacts map. The unlinked
        // case in the Contacts test shows that a contact without this entry keeps its photo in the
        // store.
        CalendarBookHome::book().contactsMap().setRecordID(people.front()->recordID(), *contact.contactID());
        return people.front();
    }
    // The photo step of a save without the store's save in between.
    static fnd::Status savePhoto(EventPhotoEditor& editor, morvaines::ZoveVize& book, morvaines::Event& event,
                                 const std::shared_ptr<Contact>& contact,
                                 contacts::AddressBook* addressBook) {
        FND_TRY(editor.stageSave(book, event, contact, false, addressBook, false));
        return editor.finishSave(book, addressBook);
    }
    // Concatenates the text of every .vcf file in the Contacts folder, so a search for a property
    // finds it in any card the save may have rewritten.
    std::string cardText() {
        std::string all;
        for (const auto& entry : std::filesystem::directory_iterator(dir_ / "Contacts")) {
            if (entry.path().extension() == ".vcf") {
                all += testsupport::readFile(entry.path());
            }
        }
        return all;
    }

    testsupport::TempDir dir_;
};

TEST_F(PhotoTest, SheetsOfferWhatTheDeviceHas) {
    // Each case gives the sheet's non-destructive buttons in order and the index of Take Photo and
    // Choose Photo among them, or none. Delete Photo is never among them; it appears only as the
    // destructive button when withDelete is set, as in the last case, which has no other buttons
    // at all.
    struct Case {
        bool withDelete, camera, library;
        std::vector<std::string> buttons;
        std::optional<int> take, choose;
    };
    const Case cases[] = {
        {false, true, true, {"Take Photo", "Choose Photo"}, 0, 1},
        {false, false, true, {"Choose Photo"}, std::nullopt, 0},
        {true, true, false, {"Take Photo"}, 0, std::nullopt},
        {true, false, false, {}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto sheet = EventPhotoEditor::photoSheet(c.withDelete, c.camera, c.library);
        EXPECT_EQ(sheet.otherButtons, c.buttons);
        EXPECT_EQ(sheet.takePhotoIndex, c.take);
        EXPECT_EQ(sheet.choosePhotoIndex, c.choose);
        EXPECT_EQ(sheet.destructiveButton, c.withDelete ? std::optional<std::string>("Delete Photo") : std::nullopt);
    }
}

TEST_F(PhotoTest, DeleteIsOfferedForPhotosTheUserGave) {
    // A holiday allows Delete only once its picture is overridden, and a Kinlink friend only once
    // the user changed the photo. A person from the address book allows it with neither flag.
    EventPhotoEditor editor;
    auto holiday = plainEvent(morvaines::EventTypeHoliday);
    EXPECT_FALSE(editor.canDeletePhoto(*holiday, nullptr));
    editor.holidayPhotoOverrideImage = true;
    EXPECT_TRUE(editor.canDeletePhoto(*holiday, nullptr));

    auto friendEvent = personEvent(morvaines::ContactSourceKinlink);
    auto friendContact = friendEvent->contact();
    EXPECT_FALSE(editor.canDeletePhoto(*friendEvent, friendContact.get()));
    friendContact->setKlChangedPhoto(true);
    EXPECT_TRUE(editor.canDeletePhoto(*friendEvent, friendContact.get()));
    auto person = personEvent(morvaines::ContactSourceAddressBook);
    EXPECT_TRUE(editor.canDeletePhoto(*person, person->contact().get()));
}

// A holiday photo picked and saved, then deleted: the editor goes back to the group's picture
// rather than the blank, and the next save removes the event's own image.
TEST_F(PhotoTest, HolidayPhotoReplacedThenDeletedBringsItsOwnPictureBack) {
    auto holiday = plainEvent(morvaines::EventTypeHoliday);
    EventPhotoEditor editor = pickedEditor(true);
    EXPECT_TRUE(editor.holidayPhotoOverrideImage);
    // pickedEditor(true) set the override flag, and the save stores the picked photo on the
    // holiday event itself.
    ASSERT_TRUE(savePhoto(editor, CalendarBookHome::book(), *holiday, nullptr, nullptr).ok());
    ASSERT_TRUE(holiday->image());
    EXPECT_TRUE(holiday->image()->hasImage());

    editor.deleteConfirmed(*holiday);
    EXPECT_FALSE(editor.holidayPhotoOverrideImage);
    ASSERT_TRUE(editor.editedImage);
    EXPECT_NE(editor.editedImage, editor.blankImage); // the group's picture
    ASSERT_TRUE(savePhoto(editor, CalendarBookHome::book(), *holiday, nullptr, nullptr).ok());
    EXPECT_FALSE(holiday->image());
}

TEST_F(PhotoTest, SavedPhotoGoesWhereItsEventKeepsIt) {
    auto& book = CalendarBookHome::book();
    // A person entered here keeps the photo as the person's.
    auto manual = personEvent(morvaines::ContactSourceManual);
    // With a manual contact, the picked photo is stored on the contact and not on the event. After
    // the save the editor's image equals its edited image.
    EventPhotoEditor editor = pickedEditor();
    ASSERT_TRUE(savePhoto(editor, book, *manual, manual->contact(), nullptr).ok());
    ASSERT_TRUE(manual->contact()->image());
    EXPECT_TRUE(manual->contact()->image()->hasImage());
    EXPECT_FALSE(manual->image());
    EXPECT_EQ(editor.image, editor.editedImage);

    // An own event keeps it as the event's.
    auto own = plainEvent(morvaines::EventTypeCustom);
    editor = pickedEditor();
    ASSERT_TRUE(savePhoto(editor, book, *own, nullptr, nullptr).ok());
    ASSERT_TRUE(own->image());
    EXPECT_TRUE(own->image()->hasImage());

    // A Kinlink friend's replaced photo is marked as the user's.
    auto friendEvent = personEvent(morvaines::ContactSourceKinlink);
    // Each case takes a fresh editor, so one save's state does not carry into the next.
    editor = pickedEditor();
    ASSERT_TRUE(savePhoto(editor, book, *friendEvent, friendEvent->contact(), nullptr).ok());
    // A missing flag reads as false here, so the expectation fails unless the save set it.
    EXPECT_TRUE(friendEvent->contact()->klChangedPhoto().value_or(false));

    // Deleting it again clears the stored photo.
    editor.deleteConfirmed(*manual);
    editor.image = EventPhotoEditor::framed(picture(5, 5), 6);
    ASSERT_TRUE(savePhoto(editor, book, *manual, manual->contact(), nullptr).ok());
    EXPECT_FALSE(manual->contact()->image());
    // A missing value reads as true here, so the expectation passes only if the save stored false.
    EXPECT_FALSE(manual->contact()->abHasImage().value_or(true));
}

// With an AddressBook passed in and a linked card, the photo is written to the card rather than
// kept in the store.
TEST_F(PhotoTest, ContactsPersonsPhotoGoesToTheirCardOrStaysInTheStoreWithoutOne) {
    auto& book = CalendarBookHome::book();
    auto linked = personEvent(morvaines::ContactSourceAddressBook);
    auto card = linkCard(*linked->contact());
    ASSERT_TRUE(card);
    auto addressBook = contacts::AddressBook::create().value();
    ASSERT_TRUE(addressBook);
    EventPhotoEditor editor = pickedEditor();
    ASSERT_TRUE(savePhoto(editor, book, *linked, linked->contact(), addressBook.get()).ok());
    EXPECT_TRUE(linked->contact()->abHasImage().value_or(false));
    ASSERT_TRUE(linked->contact()->image());
    // The contact keeps an image record that holds no image data; abHasImage marks that the card
    // has the picture.
    EXPECT_FALSE(linked->contact()->image()->hasImage()); // the card holds it
    const std::string text = cardText();
    EXPECT_NE(text.find("PHOTO"), std::string::npos) << text;
    // A fresh AddressBook rereads the card from disk, so the photo check does not rely on state
    // cached in the book used for the save.
    auto reread = contacts::AddressBook::create().value()->personWithRecordID(card->recordID());
    ASSERT_TRUE(reread && reread->hasImageData());
    const auto data = reread->imageData();
    ASSERT_TRUE(data && data->size() >= 2);
    // 0xFF 0xD8 is the JPEG start-of-image marker, which shows the card's photo was written as
    // JPEG.
    EXPECT_EQ((*data)[0], 0xff); // JPEG
    EXPECT_EQ((*data)[1], 0xd8);

    // No card linked: the photo is kept in the store rather than dropped.
    auto unlinked = personEvent(morvaines::ContactSourceAddressBook);
    editor = pickedEditor();
    ASSERT_TRUE(savePhoto(editor, book, *unlinked, unlinked->contact(), addressBook.get()).ok());
    ASSERT_TRUE(unlinked->contact()->image());
    EXPECT_TRUE(unlinked->contact()->image()->hasImage());
    EXPECT_FALSE(unlinked->contact()->abHasImage().value_or(false));

    // Deleting the linked person's photo removes it from the card.
    editor.image = EventPhotoEditor::framed(picture(5, 5), 6);
    editor.deleteConfirmed(*linked);
    ASSERT_TRUE(savePhoto(editor, book, *linked, linked->contact(), addressBook.get()).ok());
    auto after = contacts::AddressBook::create().value()->personWithRecordID(card->recordID());
    ASSERT_TRUE(after);
    EXPECT_FALSE(after->hasImageData());
}

// Two fingers down at `from` apart, moved to `to` apart, lifted.
void pinch(ui::Window& window, ui::Point center, double from, double to) {
    // Builds two touches on one horizontal line through center, each spread / 2 from it, all
    // stamped with the run loop's current time.
    auto touches = [&](double spread, ui::TouchPhase phase) {
        ui::Touch a, b;
        a.phase = b.phase = phase;
        a.windowLocation = {center.x - spread / 2, center.y};
        b.windowLocation = {center.x + spread / 2, center.y};
        a.timestamp = b.timestamp = fnd::RunLoop::main().time();
        return ui::TouchSet{a, b};
    };
    // The Began touches are sent once and then followed by four Moved steps 1/60 s apart. The
    // spread moves linearly from `from` to `to`; for example 50 to 150 gives 75, 100, 125 and 150.
    auto began = touches(from, ui::TouchPhase::Began);
    window.sendTouches(ui::TouchPhase::Began, began);
    for (int step = 1; step <= 4; ++step) {
        fnd::RunLoopTestApi::advance(1.0 / 60);
        auto moved = touches(from + (to - from) * step / 4, ui::TouchPhase::Moved);
        // Moved and Ended touches take the view from the Began touches, so the whole pinch is
        // aimed at the view the touches started on.
        moved[0].view = moved[1].view = began[0].view;
        window.sendTouches(ui::TouchPhase::Moved, moved);
    }
    auto ended = touches(to, ui::TouchPhase::Ended);
    ended[0].view = ended[1].view = began[0].view;
    window.sendTouches(ui::TouchPhase::Ended, ended);
}

TEST_F(PhotoTest, ViewerZoomsInOverItsScreenPinchesAndClosesOnATap) {
    // A key window with a plain root view controller serves as the screen the viewer is shown
    // over.
    auto window = std::make_shared<ui::Window>();
    auto below = std::make_shared<ui::ViewController>();
    window->setRootViewController(below);
    window->makeKeyAndVisible();
    auto viewer = std::make_shared<morvaines::PhotoViewController>();
    viewer->setImage(picture(300, 300));
    bool zoomedIn = false;
    // The callback sets zoomedIn, so the check after one second of run loop time shows that the
    // zoom-in animation finished.
    viewer->showInViewController(below, [&] { zoomedIn = true; });
    driver_.advance(1);
    driver_.layout();
    EXPECT_TRUE(zoomedIn);
    EXPECT_EQ(below->presentedViewController(), viewer);
    EXPECT_TRUE(ui::Application::shared().isStatusBarHidden());
    EXPECT_EQ(viewer->imageView()->transform(), gfx::AffineTransform::identity());
    // Once the viewer is shown, the screen under it is scaled up by 1.2 while the image view stays
    // untransformed.
    EXPECT_EQ(below->view()->transform(), gfx::AffineTransform::scaling(1.2, 1.2));

    // The spread grows from 50 to 150, a factor of 3, around the middle of the 320x480 screen, and
    // the zoom is expected to end near 3.
    pinch(*viewer->view()->window(), {160, 240}, 50, 150);
    driver_.advance(0.5);
    EXPECT_NEAR(viewer->zoom(), 3, 0.01);
    EXPECT_FALSE(below->presentedViewController() == nullptr); // a pinch is no tap
    // The spread shrinks from 200 to 20, a factor of 0.1, but the zoom stops at 1.
    pinch(*viewer->view()->window(), {160, 240}, 200, 20);
    EXPECT_EQ(viewer->zoom(), 1); // never smaller than the screen

    // A single tap closes the viewer. The checks that follow show that presentation is undone, the
    // viewer drops its display controller, the status bar shows again and the screen below has no
    // transform.
    ASSERT_TRUE(driver_.tapAt({160, 240}));
    driver_.advance(1);
    EXPECT_FALSE(below->presentedViewController());
    EXPECT_FALSE(viewer->displayController());
    EXPECT_FALSE(ui::Application::shared().isStatusBarHidden());
    EXPECT_EQ(below->view()->transform(), gfx::AffineTransform::identity());
    // Hides the window so it does not stay visible for later tests.
    window->setHidden(true);
}

} // namespace
