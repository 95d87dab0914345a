#pragma once

#include "platform/data/Predicate.h"
#include "platform/data/SortDescriptor.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace data {

// What to fetch: an entity, an optional predicate, sort descriptors (ties and
// unsorted fetches come back in primary-key order), paging, relationships to
// load along, and for dictionary results the properties and grouping.
struct FetchRequest {
    std::string entityName;
    PredicatePtr predicate;
    std::vector<SortDescriptor> sortDescriptors;
    std::int64_t fetchLimit = 0;   // 0: no limit
    std::int64_t fetchOffset = 0;
    std::int64_t fetchBatchSize = 0;  // accepted; every result is loaded at once
    // Relationship key paths ("event", "event.contact") whose objects are loaded with the results.
    std::vector<std::string> relationshipKeyPathsForPrefetching;
    // Whether object and count fetches see the context's unsaved changes.
    // Dictionary fetches always read the saved state.
    bool includesPendingChanges = true;
    // What an object or count fetch looks at as it reads (every so many of
    // SQLite's steps, and between its stages), on the fetching thread: once
    // it says to stop, the fetch stops where it stands and fails with
    // StoreInterrupted, its results let go. A reader of every row whose
    // results will not be used passes it. Empty: the fetch runs through.
    std::function<bool()> stop;

    // Dictionary results (executeDictionaryFetchRequest). A property is a
    // key path, across to-one relationships ("event.contact.firstName"; a
    // relationship itself gives the related row's key), or "SELF" for the
    // row's own key in its store.
    std::vector<std::string> propertiesToFetch;
    std::vector<std::string> propertiesToGroupBy;
    bool returnsDistinctResults = false;

    FetchRequest() = default;
    explicit FetchRequest(std::string entity) : entityName(std::move(entity)) {}
    FetchRequest(std::string entity, PredicatePtr p, std::vector<SortDescriptor> sort = {})
        : entityName(std::move(entity)), predicate(std::move(p)), sortDescriptors(std::move(sort)) {}
};

} // namespace data
