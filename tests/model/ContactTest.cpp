#include "model/Holiday.h"
#include "model/HolidayGroup.h"
#include "model/ModelTypes.h"
#include "platform/data/Model.h"
#include "platform/graphics/Image.h"
#include "tests/model/ModelTestSupport.h"
#include "tests/support/ResultAssertions.h"

using namespace morvaines;

namespace {

class ContactTest : public modeltest::StoreFixture {
protected:
    static std::int64_t count(const char* entity,
                              const std::shared_ptr<data::ManagedObjectContext>& context) {
        return context->countForFetchRequest(data::FetchRequest(entity)).valueOr(-1);
    }

    std::vector<bool> rowsHidden(Contact& contact) {
        std::vector<bool> hidden;
        for (const auto& event : contact.events())
            hidden.push_back(event->view()->hidden().value_or(false));
        return hidden;
    }
};

const std::string kEAcuteComposed = "\xC3\x89";    // É
const std::string kEAcuteDecomposed = "E\xCC\x81"; // E + U+0301
const std::string keAcuteDecomposed = "e\xCC\x81"; // e + U+0301

} // namespace

TEST_F(ContactTest, InitialsAndCanonicalNames) {
    auto contact = Contact::createContactWithSource(ContactSourceManual, *context_).value();
    EXPECT_EQ(contact->contactID()->size(), 36u);
    EXPECT_FALSE(contact->firstNameInitial());
    auto birthday = makeEvent(EventTypeBirthday, 19900101, 20260401);
    auto other = makeEvent(EventTypeContactDate, 19900101, 20260401, "Name day");
    contact->addEventsObject(birthday);
    contact->addEventsObject(other);

    contact->setFirstName(kEAcuteComposed + "mile");
    EXPECT_EQ(contact->firstNameInitial(), kEAcuteDecomposed);
    EXPECT_EQ(contact->lastNameInitial(), kEAcuteDecomposed) << "one name indexes under either order";
    for (const auto& event : contact->events()) {
        EXPECT_EQ(event->view()->canonicalFirstName(), keAcuteDecomposed + "mile");
        EXPECT_EQ(event->view()->canonicalLastName(), event->view()->canonicalFirstName());
    }

    contact->setLastName(std::string("Zola"));
    EXPECT_EQ(contact->lastNameInitial(), "Z");
    EXPECT_EQ(birthday->view()->canonicalLastName(), "zola");
    EXPECT_EQ(birthday->view()->canonicalFirstName(), keAcuteDecomposed + "mile");

    // The same name again changes nothing and notifies nobody.
    int notifications = 0;
    contact->addChangeObserver([&](data::ManagedObject&, const std::string&) { ++notifications; });
    contact->setFirstName(kEAcuteComposed + "mile");
    EXPECT_EQ(notifications, 0);
    contact->setFirstName(std::string(""));
    EXPECT_FALSE(contact->firstNameInitial());
    EXPECT_GT(notifications, 0);
}

TEST_F(ContactTest, DisplayNameOrder) {
    struct Case {
        std::optional<std::string> first, last;
        bool lastFirst;
        std::string expected;
    } cases[] = {
        {"Ann", "Lee", false, "Ann Lee"},    {"Ann", "Lee", true, "Lee Ann"},
        {"Ann", std::nullopt, false, "Ann"}, {"Ann", "", true, "Ann"},
        {std::nullopt, "Lee", false, "Lee"}, {std::nullopt, std::nullopt, false, ""},
    };
    for (const Case& c : cases) {
        auto contact = Contact::createContactWithSource(ContactSourceManual, *context_).value();
        contact->setFirstName(c.first);
        contact->setLastName(c.last);
        Contact::setDisplayLastNameFirstProvider([&c] { return c.lastFirst; });
        EXPECT_EQ(contact->displayName(), c.expected);
    }
}

TEST_F(ContactTest, RowVisibilityFollowsTheFlags) {
    // A Contacts person linked to a Kinlink friend whose Kinlink side is hidden.
    auto linked = makeContact(ContactSourceAddressBook, "Ann", "Lee");
    linked->addEventsObject(makeEvent(EventTypeBirthday, 19900101, 20260401));
    linked->addEventsObject(makeEvent(EventTypeAnniversary, 20100601, 20260601));
    linked->setKlID(std::string("1001"));
    linked->setKlHidden(true);
    EXPECT_EQ(rowsHidden(*linked), (std::vector<bool>{false, false})) << "Contacts side still shown";
    linked->setHidden(true);
    EXPECT_EQ(rowsHidden(*linked), (std::vector<bool>{true, true}));
    linked->setKlHidden(false);
    EXPECT_EQ(rowsHidden(*linked), (std::vector<bool>{false, false}));
    linked->setKlHidden(true);
    EXPECT_EQ(rowsHidden(*linked), (std::vector<bool>{true, true}));
    linked->setMissing(false);
    EXPECT_EQ(rowsHidden(*linked), (std::vector<bool>{false, false}));

    auto plain = makeContact(ContactSourceAddressBook, "Bob", "Kay");
    plain->addEventsObject(makeEvent(EventTypeBirthday, 19900101, 20260401));
    plain->setKlHidden(true);
    EXPECT_EQ(rowsHidden(*plain), std::vector<bool>{false})
        << "no Kinlink link: the Kinlink flag does not count";
    plain->setMissing(true);
    EXPECT_EQ(rowsHidden(*plain), std::vector<bool>{true});

    auto friendContact = makeContact(ContactSourceKinlink, "Kim", "Park");
    friendContact->addEventsObject(makeEvent(EventTypeBirthday, 19900101, 20260401));
    friendContact->setHidden(true);
    EXPECT_EQ(rowsHidden(*friendContact), std::vector<bool>{false}) << "hidden does not apply to friends";
    friendContact->setKlHidden(true);
    EXPECT_EQ(rowsHidden(*friendContact), std::vector<bool>{true});

    auto manual = makeContact(ContactSourceManual, "Joe", "Doe");
    manual->addEventsObject(makeEvent(EventTypeBirthday, 19900101, 20260401));
    manual->setHidden(true);
    manual->setKlHidden(true);
    EXPECT_EQ(rowsHidden(*manual), std::vector<bool>{false});
}

TEST_F(ContactTest, BirthdayAnniversaryAndImage) {
    auto contact = makeContact(ContactSourceManual, "Ann", "Lee");
    EXPECT_FALSE(contact->birthday());
    contact->addEventsObject(makeEvent(EventTypeBirthday, 16040229, 20260301));
    contact->addEventsObject(makeEvent(EventTypeAnniversary, 20100612, 20260612));
    EXPECT_EQ(contact->birthday()->integerValue(), 16040229);
    EXPECT_EQ(contact->anniversary()->integerValue(), 20100612);

    EXPECT_FALSE(contact->imageExists());
    auto image = Image::createImageInManagedObjectContext(*context_).value();
    contact->setImage(image);
    EXPECT_FALSE(contact->imageExists()) << "an Image without picture";
    image->setImage(gfx::Image::create(1, 1, {0xFF000000u}, 1, gfx::Image::Orientation::Up, false));
    EXPECT_TRUE(contact->imageExists());

    auto fromContacts = makeContact(ContactSourceAddressBook, "Bob", "Kay");
    EXPECT_FALSE(fromContacts->imageExists());
    fromContacts->setAbHasImage(true);
    EXPECT_TRUE(fromContacts->imageExists());
}

TEST_F(ContactTest, CopiesIntoAnotherStoreKeepEverything) {
    auto contact = Contact::createContactWithSource(ContactSourceAddressBook, *context_).value();
    contact->setFirstName(std::string("Ann"));
    contact->setKlID(std::string("1001"));
    contact->setNotes(std::string("likes tea"));
    contact->setAbBirthdayMMDD(std::string("0404"));
    auto image = Image::createImageInManagedObjectContext(*context_).value();
    image->setImage(gfx::Image::create(2, 2, std::vector<uint32_t>(4, 0xFF204060u), 1,
                                       gfx::Image::Orientation::Up, false));
    contact->setImage(image);
    auto birthday = makeEvent(EventTypeBirthday, 19960404, 20260404);
    birthday->view()->setAlertState(AlertStateDue);
    birthday->view()->setSection(-1);
    birthday->view()->setAlertStateChangedDate(20260310);
    contact->addEventsObject(birthday);
    auto own = makeEvent(EventTypeCustom, 20200101, 20260501, "Garden party");
    own->setRepeat(1);
    own->setRepeatMonth(5);
    own->setRepeatOrdinal(1);
    own->setAlert2Setting(0);
    ASSERT_TRUE(context_->save());

    // A backup store: its own coordinator and file.
    auto backupCoordinator = makeCoordinator("backup.storedata");
    auto backup = makeContext(backupCoordinator);
    auto contactCopy = Contact::copyContact(*contact, *backup).value();
    auto ownCopy = Event::copyEvent(*own, *backup).value();
    fnd::Error error;
    ASSERT_TRUE(testsupport::succeeded(backup->save()));

    auto reader = makeContext(backupCoordinator);
    auto contacts = reader->executeFetchRequest(data::FetchRequest(kContactEntity)).value();
    ASSERT_EQ(contacts.size(), 1u);
    auto readContact = std::dynamic_pointer_cast<Contact>(contacts[0]);
    ASSERT_TRUE(readContact);
    EXPECT_EQ(readContact->contactID(), contact->contactID());
    EXPECT_EQ(readContact->klID(), "1001");
    EXPECT_EQ(readContact->notes(), "likes tea");
    EXPECT_EQ(readContact->abBirthdayMMDD(), "0404");
    EXPECT_EQ(readContact->firstNameInitial(), "A");
    EXPECT_EQ(readContact->lastNameInitial(), "A");
    ASSERT_TRUE(readContact->image());
    EXPECT_EQ(readContact->image()->value("image"), image->value("image"))
        << "the same bytes, not re-encoded";
    auto events = readContact->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]->eventID(), birthday->eventID());
    EXPECT_EQ(events[0]->date(), 19960404);
    auto row = events[0]->view();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->alertState(), AlertStateDue);
    EXPECT_EQ(row->section(), -1);
    EXPECT_EQ(row->alertStateChangedDate(), 20260310);
    EXPECT_EQ(row->canonicalFirstName(), "ann");
    EXPECT_EQ(row->canonicalLastName(), "ann");
    EXPECT_EQ(row->name(), kBirthdayLabel);

    auto ownEvents =
        reader
            ->executeFetchRequest(data::FetchRequest(
                kEventEntity, data::Predicate::parse("eventID == %@", {fnd::Value(*own->eventID())}).value()))
            .value();
    ASSERT_EQ(ownEvents.size(), 1u);
    auto readOwn = std::dynamic_pointer_cast<Event>(ownEvents[0]);
    EXPECT_EQ(readOwn->repeatMonth(), 5);
    EXPECT_EQ(readOwn->alert2Setting(), 0);
    EXPECT_EQ(readOwn->view()->canonicalName(), "garden party");
    EXPECT_EQ(readOwn->view()->sortDate(), 20260501);
    EXPECT_FALSE(readOwn->contact());
    EXPECT_EQ(ownCopy->eventID(), own->eventID());
    EXPECT_EQ(contactCopy->events().size(), 1u);
}

TEST_F(ContactTest, DeletingAContactTakesItsEventsRowsAndPictures) {
    auto contact = makeContact(ContactSourceAddressBook, "Ann", "Lee");
    contact->setImage(Image::createImageInManagedObjectContext(*context_).value());
    auto birthday = makeEvent(EventTypeBirthday, 19960404, 20260404);
    birthday->setImage(Image::createImageInManagedObjectContext(*context_).value());
    contact->addEventsObject(birthday);
    contact->addEventsObject(makeEvent(EventTypeAnniversary, 20100612, 20260612));
    auto own = makeEvent(EventTypeCustom, 20200101, 20260501, "Garden party");
    ASSERT_TRUE(context_->save());
    EXPECT_EQ(count(kEventViewEntity, context_), 3);

    context_->deleteObject(contact);
    ASSERT_TRUE(context_->save());
    auto reader = makeContext(coordinator_);
    EXPECT_EQ(count(kContactEntity, reader), 0);
    EXPECT_EQ(count(kEventEntity, reader), 1);
    EXPECT_EQ(count(kEventViewEntity, reader), 1);
    EXPECT_EQ(count(kImageEntity, reader), 0);

    // Deleting an own event takes its row.
    context_->deleteObject(own);
    ASSERT_TRUE(context_->save());
    EXPECT_EQ(count(kEventViewEntity, makeContext(coordinator_)), 0);
}

TEST_F(ContactTest, ModelHasBothConfigurationsAndDeleteRules) {
    auto model = dataModel();
    EXPECT_EQ(model->entitiesForConfiguration(kUserDataConfiguration).size(), 4u);
    EXPECT_EQ(model->entitiesForConfiguration(kHolidaysConfiguration).size(), 2u);
    EXPECT_EQ(model->entity(kEventEntity)->relationship("view")->deleteRule, data::DeleteRule::Cascade);
    EXPECT_EQ(model->entity(kEventViewEntity)->relationship("event")->deleteRule, data::DeleteRule::Nullify);
    EXPECT_EQ(model->entity(kImageEntity)->attribute("image")->valueTransformerName,
              "ImageToDataTransformer");
}

TEST_F(ContactTest, HolidayGroupsSortTheirHolidays) {
    auto group = context_->insertNewObject<HolidayGroup>(kHolidayGroupEntity).value();
    group->setKey(std::string("CZ"));
    for (const char* name : {"Christmas Day", "Boxing Day", "Easter Monday"}) {
        auto holiday = context_->insertNewObject<Holiday>(kHolidayEntity).value();
        holiday->setName(std::string(name));
        holiday->setKey(std::string(name));
        holiday->setDateType(HolidayDateTypeFixed);
        holiday->setDateRegular(1226);
        group->addHoliday(holiday);
    }
    ASSERT_TRUE(context_->save());
    std::vector<std::string> names;
    for (const auto& holiday : group->sortedHolidays())
        names.push_back(holiday->name().value_or(""));
    EXPECT_EQ(names, (std::vector<std::string>{"Boxing Day", "Christmas Day", "Easter Monday"}));
    EXPECT_EQ(group->holidays()[0]->groups().size(), 1u);
    auto boxing = group->sortedHolidays()[0];
    EXPECT_EQ(boxing->nextOccurrenceDate(MorvainesDate(2026, 12, 27))->integerValue(), 20271226);
    EXPECT_EQ(boxing->dateInYear(2030)->integerValue(), 20301226);
}
