#pragma once

#include <memory>

namespace data {
class ManagedObjectModel;
}

namespace morvaines {

// The application's data model, finalized and shared: configuration
// "UserData" (Event, EventView, Image, Contact) for the user store and its
// backups, configuration "Holidays" (Holiday, HolidayGroup) for the holiday
// store. The first call also registers the entity classes and the
// "ImageToDataTransformer" value transformer, so objects of these entities
// come out of every context as Event, Contact ... Safe from any thread.
std::shared_ptr<const data::ManagedObjectModel> dataModel();

// Registers the entity classes and the value transformer (dataModel() does
// it; idempotent).
void registerModelClasses();

} // namespace morvaines
