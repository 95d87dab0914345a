#include "model/DataModel.h"

#include "model/Contact.h"
#include "model/Event.h"
#include "model/EventView.h"
#include "model/Holiday.h"
#include "model/HolidayGroup.h"
#include "model/Image.h"
#include "model/ImageToDataTransformer.h"
#include "model/ModelTypes.h"
#include "platform/data/ManagedObject.h"
#include "platform/data/Model.h"
#include "platform/data/ValueTransformer.h"
#include "platform/foundation/Check.h"

#include <mutex>

namespace morvaines {

namespace {

using data::AttributeType;
using data::DeleteRule;

constexpr bool kNoIndex = false;

std::shared_ptr<data::ManagedObjectModel> buildModel() {
    auto model = std::make_shared<data::ManagedObjectModel>();

    // A contact owns its events and its picture; an event owns its row and
    // its picture. Deleting the owner deletes them; the other sides only
    // clear their link.
    //
    // Every index is paid for when a save writes its table (the first save
    // builds each one over every row), so a column has one only where a
    // query looks rows up by it: the identities (eventID, contactID, klID,
    // holidayKey), an event's contact (a contact's events are read by it),
    // a contact's source (each start counts the contacts of every source,
    // most of which hold few of them), the list's rows by hidden and date
    // and by alert state. The one-to-one links are followed from the row
    // that holds them, never looked up, and a row's section is only read
    // with the row. Most events have no holiday and most contacts no
    // social-network identity: those two indexes hold only the rows that
    // have one.
    model->addEntity(kEventEntity)
        .addAttribute("eventID", AttributeType::String, true)
        .addAttribute("date", AttributeType::Integer32)
        .addAttribute("repeat", AttributeType::Integer16)
        .addAttribute("repeatMonth", AttributeType::Integer16)
        .addAttribute("repeatDay", AttributeType::Integer16)
        .addAttribute("repeatOrdinal", AttributeType::Integer16)
        .addAttribute("alert1Setting", AttributeType::Integer16)
        .addAttribute("alert2Setting", AttributeType::Integer16)
        .addAttribute("alert3Setting", AttributeType::Integer16)
        .addAttribute("notes", AttributeType::String)
        .addAttribute("holidayKey", AttributeType::String, data::AttributeIndex::SetRows)
        .addAttribute("holidayGroup", AttributeType::String)
        .addToOne("contact", kContactEntity, "events", DeleteRule::Nullify)
        .addToOne("image", kImageEntity, "event", DeleteRule::Cascade, kNoIndex)
        .addToOne("view", kEventViewEntity, "event", DeleteRule::Cascade, kNoIndex);

    model->addEntity(kEventViewEntity)
        .addAttribute("eventType", AttributeType::Integer16)
        .addAttribute("name", AttributeType::String)
        .addAttribute("hidden", AttributeType::Boolean)
        .addAttribute("sortDate", AttributeType::Integer32)
        .addAttribute("section", AttributeType::Integer32)
        .addAttribute("alertState", AttributeType::Integer16, true)
        .addAttribute("alertStateChangedDate", AttributeType::Integer32)
        .addAttribute("transitioning", AttributeType::Boolean)
        .addAttribute("canonicalFirstName", AttributeType::String)
        .addAttribute("canonicalLastName", AttributeType::String)
        .addAttribute("canonicalName", AttributeType::String)
        .addToOne("event", kEventEntity, "view", DeleteRule::Nullify, kNoIndex)
        .addIndex({"hidden", "sortDate"});

    model->addEntity(kImageEntity)
        .addAttribute("image", AttributeType::Transformable, false, kImageToDataTransformerName)
        .addToOne("contact", kContactEntity, "image", DeleteRule::Nullify, kNoIndex)
        .addToOne("event", kEventEntity, "image", DeleteRule::Nullify, kNoIndex);

    model->addEntity(kContactEntity)
        .addAttribute("contactID", AttributeType::String, true)
        .addAttribute("source", AttributeType::Integer16, true)
        .addAttribute("firstName", AttributeType::String)
        .addAttribute("lastName", AttributeType::String)
        .addAttribute("firstNameInitial", AttributeType::String)
        .addAttribute("lastNameInitial", AttributeType::String)
        .addAttribute("hidden", AttributeType::Boolean)
        .addAttribute("missing", AttributeType::Boolean)
        .addAttribute("notes", AttributeType::String)
        .addAttribute("abFirstName", AttributeType::String)
        .addAttribute("abLastName", AttributeType::String)
        .addAttribute("abBirthdayMMDD", AttributeType::String)
        .addAttribute("abHasImage", AttributeType::Boolean)
        .addAttribute("klID", AttributeType::String, data::AttributeIndex::SetRows)
        .addAttribute("klHidden", AttributeType::Boolean)
        .addAttribute("klAutomatchOff", AttributeType::Boolean)
        .addAttribute("klChangedPhoto", AttributeType::Boolean)
        .addToMany("events", kEventEntity, "contact", DeleteRule::Cascade)
        .addToOne("image", kImageEntity, "contact", DeleteRule::Cascade, kNoIndex);

    model->addEntity(kHolidayEntity)
        .addAttribute("key", AttributeType::String, true)
        .addAttribute("name", AttributeType::String)
        .addAttribute("dateType", AttributeType::Integer16)
        .addAttribute("dateRegular", AttributeType::Integer32)
        .addAttribute("dateMonth", AttributeType::Integer16)
        .addAttribute("dateDay", AttributeType::Integer16)
        .addAttribute("dateOrdinal", AttributeType::Integer16)
        .addAttribute("dateList", AttributeType::String)
        .addAttribute("overrideImageKey", AttributeType::String)
        .addAttribute("overrideStringKey", AttributeType::String)
        .addToMany("groups", kHolidayGroupEntity, "holidays", DeleteRule::Nullify);

    model->addEntity(kHolidayGroupEntity)
        .addAttribute("key", AttributeType::String)
        .addAttribute("name", AttributeType::String)
        .addAttribute("type", AttributeType::Integer16)
        .addAttribute("homeCountry", AttributeType::Boolean)
        .addToMany("holidays", kHolidayEntity, "groups", DeleteRule::Nullify);

    model->addConfiguration(kUserDataConfiguration,
                            {kEventEntity, kEventViewEntity, kImageEntity, kContactEntity});
    model->addConfiguration(kHolidaysConfiguration, {kHolidayEntity, kHolidayGroupEntity});
    // The user store as the versions before these indexes were dropped
    // made it: their backups still restore.
    model->addEarlierVersion("cea0391ddd49ad726de43527369804a9");
    // And as the versions before the holiday and social-network keys'
    // indexes left out the rows without one made it.
    model->addEarlierVersion("2848cc3a46e864400536d954a00d3108");

    const auto finalized = model->finalize();
    FND_CHECK(finalized.ok(),
              "The data model does not validate: " + finalized.error().localizedDescription());
    return model;
}

} // namespace

void registerModelClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        data::registerEntityClass<Event>(kEventEntity);
        data::registerEntityClass<EventView>(kEventViewEntity);
        data::registerEntityClass<Image>(kImageEntity);
        data::registerEntityClass<Contact>(kContactEntity);
        data::registerEntityClass<Holiday>(kHolidayEntity);
        data::registerEntityClass<HolidayGroup>(kHolidayGroupEntity);
        data::ValueTransformer::setValueTransformer(kImageToDataTransformerName,
                                                    std::make_shared<ImageToDataTransformer>());
    });
}

std::shared_ptr<const data::ManagedObjectModel> dataModel() {
    static const std::shared_ptr<const data::ManagedObjectModel> model = [] {
        registerModelClasses();
        return std::shared_ptr<const data::ManagedObjectModel>(buildModel());
    }();
    return model;
}

} // namespace morvaines
