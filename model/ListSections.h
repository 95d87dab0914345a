#pragma once

// The event list as the list screen shows it (its rows in order, by
// section), read for the listing and its benchmarks.

#include "model/ModelTypes.h"

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace data {
class ManagedObjectContext;
}

namespace morvaines {

struct ShownRowCounts;

// One row of the event list as the list screen shows it. Its texts are
// views of texts the list keeps (see EventList): rows share their detail
// lines and dates, and a text of its own costs a row no block of its own.
struct ListRow {
    std::string_view id; // the event's stable identifier (its object URI)
    std::string_view name;
    int eventType = 0;
    std::string_view details;  // the detail line
    std::string_view dateText; // the next occurrence as the row shows it
    int date = 0;              // the event's own date, YYYYMMDD (year 1604: none); a holiday's: sortDate
    int sortDate = 0;          // next occurrence, YYYYMMDD
    int daysLeft = 0;
    std::optional<int> age;       // age or anniversary number, when the date has a year and it is 1 or more
    int source = EventSourceNone; // the ContactSource of the event's contact; EventSourceNone without one

    bool operator==(const ListRow&) const = default;
};

struct ListSection {
    int section = 0; // -1: alerts, else YYYYMM01
    std::string title;
    std::vector<ListRow> rows;

    bool operator==(const ListSection&) const = default;
};

// Texts kept in place, one after another in large blocks: a view of one
// stays valid while the store lives, wherever it is moved.
class TextStore {
public:
    // A copy of the pieces, one after another, as one text.
    std::string_view add(std::initializer_list<std::string_view> pieces);
    std::string_view add(std::string_view text) { return add({text}); }

private:
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* next_ = nullptr;
    std::size_t room_ = 0;
};

// The list by section, with what keeps the texts its rows view.
struct EventList {
    std::vector<ListSection> sections;
    std::vector<std::shared_ptr<const void>> texts;
};

// The rows the list reads at a time (see readListRows).
inline constexpr std::size_t kListBatchRows = 4096;

// Receives the list's rows in the list's order: each section's header
// before its rows. A row and its texts are valid only during the call that
// lends them.
class ListRowSink {
public:
    virtual ~ListRowSink() = default;
    virtual void section(int section, std::string_view title) = 0;
    virtual void row(const ListRow& row) = 0;
};

// The shown rows of the list, read and not yet in order (see readListRows).
struct ListRead;
struct ListReadDeleter {
    void operator()(ListRead* read) const;
};
using ListReadPtr = std::unique_ptr<ListRead, ListReadDeleter>;

// Reads the shown rows of the list, to be put in the list's order under
// the Contacts' sort order of now (ZoveVize::sortLastNameFirst). Called
// inside `context`. When `context` holds no unsaved changes, the rows are
// what its store holds: they are read from there as values, without an
// object made, in key order, `batchRows` at a time, a thread of its own
// reading each batch while the rows of the one before are made. With
// unsaved changes, or for a `batchRows` of 0, they are read from objects on
// `context` at once, in key order too. `counts`, when given, gets the
// counts of the shown rows that the badge and the notification schedule
// need, complete on return.
ListReadPtr readListRows(data::ManagedObjectContext& context, std::size_t batchRows = kListBatchRows,
                         ShownRowCounts* counts = nullptr);
// Passes the rows read to `sink` by section, in the order the list screen
// shows them (eventListSortDescriptors), without a copy of them made in
// order; each row's identifier is made as it is passed on, and the
// identifiers are never kept. Needs neither the context nor the store: any
// thread may do it, once for a list read.
void writeListRows(ListRead& read, ListRowSink& sink);

// The rows of readListRows and writeListRows, kept by section.
EventList readListSections(data::ManagedObjectContext& context, std::size_t batchRows = kListBatchRows,
                           ShownRowCounts* counts = nullptr);

} // namespace morvaines
