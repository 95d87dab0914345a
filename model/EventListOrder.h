#pragma once

// The order of the event list's rows, stated once for everything that
// shows or follows it: the list screen's rows, the listing's (see
// ListSections) and the notifications that fire together.

#include "platform/data/SortDescriptor.h"

#include <vector>

namespace morvaines {

// The list's order of EventView rows, all ascending, a missing value first:
// "section" (due rows, -1, before the months) and "sortDate"; then the
// names in the Contacts' order: with `sortLastNameFirst` "canonicalLastName",
// "canonicalFirstName" and "canonicalName" as stored (compare:); otherwise
// "canonicalFirstName" and "canonicalLastName" in the user's language with
// letter case ignored, then "canonicalName" as stored. Rows still tied
// (one person's birthday and anniversary on one day; names that differ in
// letter case or in how their accents are written alone) go by what tells
// them apart on screen, none of it made by the rows' history: "eventType",
// the event's own date, the row's label as written, the contact's names as
// written (in the Contacts' order) and where the contact comes from. Rows
// equal in all of these show the same; the store's key alone orders them.
std::vector<data::SortDescriptor> eventListSortDescriptors(bool sortLastNameFirst);

// The list's order with the days first: "sortDate", then "section", then
// the list's names and ties (see eventListSortDescriptors). The rows of one
// day come in the very order the list gives them: the list sorts by
// section before the date, but the rows of one day share their section
// (the sort date's month) but for those whose alert is due (-1, listed
// first among them, in Alerts), and that is the order "section" gives them
// within the day. The rows of several days come a day at a time, by date,
// as notifications are made.
std::vector<data::SortDescriptor> eventListSortDescriptorsByDay(bool sortLastNameFirst);

} // namespace morvaines
