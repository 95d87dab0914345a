#pragma once

// Which rows an event list shows, and the searches over it. Each list is one
// filter: its title, the predicate of its rows on "EventView", and the part
// a search of that list starts from (the searches of the full list and of
// "Other Events" also find the user's own events that are hidden from it).
//
// A search matches word by word over the canonical names: each word must
// begin a first, last or full name, or a name part after a space or a
// hyphen (or the whole text must begin the full name). The words are bound
// into the predicate as values, never written into predicate text, so every
// character the user types is matched as itself.

#include "platform/data/Predicate.h"

#include <string>
#include <string_view>
#include <vector>

namespace morvaines {

enum EventListFilter : int {
    EventListFilterAll = 0,
    EventListFilterBirthdays = 1,
    EventListFilterAnniversaries = 2,
    EventListFilterOtherEvents = 3,
    EventListFilterHolidays = 4,
};

// The list's title ("" for a value outside the five).
std::string eventListTitle(int filter);
// The rows a list shows; null (every row, hidden ones too) outside the five.
data::PredicatePtr eventListPredicate(int filter);
// The rows a search of the list may find; null outside the five.
data::PredicatePtr eventListSearchFilterPredicate(int filter);

// The canonical search words of a typed text, split at white space.
std::vector<std::string> eventListSearchWords(std::string_view text);
// A search of the list for `text`: the filter's part and one part per word.
data::PredicatePtr eventListSearchPredicate(int filter, std::string_view text);
// Whether the search bar takes a change (it refuses "\" and "%").
bool eventListSearchAcceptsText(std::string_view replacement);

} // namespace morvaines
