#pragma once

// The holidays the user has chosen. A holiday is chosen when an event of
// type holiday with its key (holidayKey) exists in the user store; the event
// carries the key of the group through which it was chosen (holidayGroup).
// The holiday settings and the program's --holidays choose and drop them.

#include "platform/data/Predicate.h"
#include "platform/foundation/Result.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace data {
class ManagedObjectContext;
}

namespace morvaines {

class AlertStates;
class Event;
class Holiday;
class HolidayGroup;

// The events of a holiday: "holidayKey == %@".
data::PredicatePtr holidayEventsPredicate(const std::string& holidayKey);
// The events of any of these holidays: "holidayKey IN %@".
data::PredicatePtr holidayEventsPredicate(fnd::Array holidayKeys);
// The holidays chosen through a group: "holidayGroup != nil && holidayGroup == %@".
data::PredicatePtr chosenHolidaysOfGroupPredicate(const std::string& groupKey);

// A key of the holiday store in the "Holidays" table (the key itself when
// the table has no entry).
std::string holidaysTableText(const std::string& key);
// The name a holiday is shown and stored under: its override key when it
// has one, else its key, in the "Holidays" table.
std::string holidayDisplayName(Holiday& holiday);

// Puts holiday groups in the order the holiday settings list them: the
// group of the user's own country first, then by the name shown
// (holidaysTableText of the key) as the locale collates names, then by key.
void sortHolidayGroupsByShownName(std::vector<std::shared_ptr<HolidayGroup>>& groups);

// Chooses `holiday` through the group `groupKey`: a new event of its key
// whose row bears its name, with its sort date and alert state started by
// `states` (over the same context). Nothing is saved.
fnd::Result<std::shared_ptr<Event>> createChosenHolidayEvent(data::ManagedObjectContext& context,
                                                             Holiday& holiday, const std::string& groupKey,
                                                             AlertStates& states);

} // namespace morvaines
