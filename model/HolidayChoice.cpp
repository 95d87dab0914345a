/*
 * Builds the predicates that find chosen-holiday events, turns holiday-store keys into shown names
 * through the "Holidays" localization table, orders holiday groups for display, and creates the
 * event that marks a holiday as chosen. createChosenHolidayEvent names the event's row with
 * holidayDisplayName, stamps the holiday and group keys on it, and then hands it to AlertStates.
 */
#include "model/HolidayChoice.h"

#include "model/AlertStates.h"
#include "model/Event.h"
#include "model/EventView.h"
#include "model/Holiday.h"
#include "model/HolidayGroup.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Text.h"

#include <algorithm>

namespace morvaines {

data::PredicatePtr holidayEventsPredicate(const std::string& holidayKey) {
    return data::Predicate::parse("holidayKey == %@", {fnd::Value(holidayKey)}).value();
}

data::PredicatePtr holidayEventsPredicate(fnd::Array holidayKeys) {
    return data::Predicate::parse("holidayKey IN %@", {fnd::Value(std::move(holidayKeys))}).value();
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
    // An override that is present but empty falls back to the key, and a holiday with no key looks
    // up the empty key.
    return holidaysTableText(override && !override->empty() ? *override : holiday.key().value_or(""));
}

void sortHolidayGroupsByShownName(std::vector<std::shared_ptr<HolidayGroup>>& groups) {
    // Sort keys are computed once per group before sorting, so the table lookup runs once per
    // group rather than in every comparison; a null group counts as non-home with key "".
    struct Keyed {
        bool home;
        std::string name;
        std::string key;
        std::shared_ptr<HolidayGroup> group;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(groups.size());
    for (auto& group : groups) {
        std::string key = group ? group->key().value_or("") : "";
        keyed.push_back({group && group->homeCountry().value_or(false), holidaysTableText(key),
                         std::move(key), std::move(group)});
    }
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        // Home-country groups come first, then names in locale order; ties go to the raw key, so
        // groups sharing a shown name still get a fixed order.
        if (a.home != b.home)
            return a.home;
        if (const int c = fnd::localizedCompare(a.name, b.name))
            return c < 0;
        return a.key < b.key;
    });
    // keyed holds exactly one entry per group, so this writes every slot of `groups` back in
    // sorted order.
    for (std::size_t i = 0; i < keyed.size(); ++i)
        groups[i] = std::move(keyed[i].group);
}

fnd::Result<std::shared_ptr<Event>> createChosenHolidayEvent(data::ManagedObjectContext& context,
                                                             Holiday& holiday, const std::string& groupKey,
                                                             AlertStates& states) {
    const std::string key = holiday.key().value_or("");
    // FND_TRY returns the creation error at once, so no row is touched when creating fails.
    auto event = FND_TRY(Event::createHolidayEvent(key, context));
    auto row = event->view();
    row->setName(holidayDisplayName(holiday));
    // Both canonical halves copy the row's canonicalName as read after the new name was set.
    row->setCanonicalFirstName(row->canonicalName());
    row->setCanonicalLastName(row->canonicalName());
    event->setHolidayGroup(groupKey);
    event->setHolidayKey(key);
    row->setAlertState(0);
    // This runs after the group, key and zero alert state are set, so `states` works from the
    // finished event.
    states.updateMetadataForEvent(*event);
    return event;
}

} // namespace morvaines
