#include "model/HolidayChoice.h"

#include "model/AlertStates.h"
#include "model/Event.h"
#include "model/EventView.h"
#include "model/Holiday.h"
#include "platform/foundation/Localization.h"

namespace morvaines {

data::PredicatePtr holidayEventsPredicate(const std::string& holidayKey) {
    return data::Predicate::parse("holidayKey == %@", {fnd::Value(holidayKey)}).value();
}

data::PredicatePtr chosenHolidaysOfGroupPredicate(const std::string& groupKey) {
    return data::Predicate::parse("holidayGroup != nil && holidayGroup == %@", {fnd::Value(groupKey)})
        .value();
}

std::string holidaysTableText(const std::string& key) {
    return fnd::localizedString(key, "", "Holidays");
}

std::string holidayDisplayName(Holiday& holiday) {
    const std::optional<std::string> override = holiday.overrideStringKey();
    return holidaysTableText(override && !override->empty() ? *override : holiday.key().value_or(""));
}

fnd::Result<std::shared_ptr<Event>> createChosenHolidayEvent(data::ManagedObjectContext& context,
                                                             Holiday& holiday, const std::string& groupKey,
                                                             AlertStates& states) {
    const std::string key = holiday.key().value_or("");
    auto event = FND_TRY(Event::createHolidayEvent(key, context));
    auto row = event->view();
    row->setName(holidayDisplayName(holiday));
    row->setCanonicalFirstName(row->canonicalName());
    row->setCanonicalLastName(row->canonicalName());
    event->setHolidayGroup(groupKey);
    event->setHolidayKey(key);
    row->setAlertState(0);
    states.updateMetadataForEvent(*event);
    return event;
}

} // namespace morvaines
