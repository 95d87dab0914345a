/*
 * Builds the sort-descriptor lists that order the event list's rows. The two public functions
 * differ only in whether "section" or "sortDate" comes first. Both then append the same tail of
 * name keys and tie-breakers, so a change to that tail changes both the list order and the by-day
 * order. Only the tail depends on sortLastNameFirst.
 */
#include "model/EventListOrder.h"

namespace morvaines {

namespace {

using Comparison = data::SortDescriptor::Comparison;

// The list's order after the section and the sort date.
void appendNamesAndTies(std::vector<data::SortDescriptor>& out, bool sortLastNameFirst) {
    // Last-name-first uses each descriptor's default comparison. First-name-first compares the two
    // given names localized and case-insensitive. canonicalName keeps the default comparison in
    // both cases.
    if (sortLastNameFirst) {
        out.emplace_back("canonicalLastName");
        out.emplace_back("canonicalFirstName");
    } else {
        out.emplace_back("canonicalFirstName", true, Comparison::LocalizedCaseInsensitive);
        out.emplace_back("canonicalLastName", true, Comparison::LocalizedCaseInsensitive);
    }
    out.emplace_back("canonicalName");
    out.emplace_back("eventType");
    out.emplace_back("event.date");
    out.emplace_back("name");
    if (sortLastNameFirst) {
        out.emplace_back("event.contact.lastName");
        out.emplace_back("event.contact.firstName");
    } else {
        out.emplace_back("event.contact.firstName");
        out.emplace_back("event.contact.lastName");
    }
    out.emplace_back("event.contact.source");
}

} // namespace

std::vector<data::SortDescriptor> eventListSortDescriptors(bool sortLastNameFirst) {
    std::vector<data::SortDescriptor> out = {data::SortDescriptor("section"),
                                             data::SortDescriptor("sortDate")};
    appendNamesAndTies(out, sortLastNameFirst);
    return out;
}

std::vector<data::SortDescriptor> eventListSortDescriptorsByDay(bool sortLastNameFirst) {
    std::vector<data::SortDescriptor> out = {data::SortDescriptor("sortDate"),
                                             data::SortDescriptor("section")};
    appendNamesAndTies(out, sortLastNameFirst);
    return out;
}

} // namespace morvaines
