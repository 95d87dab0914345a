#pragma once

// The name search of the device's Contacts: sorted folded keys (first name,
// last name, "first last", "last first", "first middle last"; the
// organisation for a person without names), so a search is a binary search
// for the folded query followed by a walk over the keys that begin with it:
// O(log n + matches) per query instead of a pass over every person.

#include "platform/contacts/Person.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace contacts {

class NameIndex {
public:
    // Adds the person's search keys (Person::searchKeys()); call finish() after the last.
    void add(const Person& person);
    void finish();
    // The index of these people (in place of anything added before), folded
    // and sorted on up to `threads` threads, each taking a share of them.
    void build(const std::vector<std::shared_ptr<const Person>>& people, unsigned threads);
    // The record ids whose first name, last name or composite name begins
    // with `query`, ignoring case, diacritics and runs of white space; sorted
    // and unique. An empty query finds nobody.
    std::vector<RecordID> search(std::string_view query) const;
    std::size_t size() const { return entries_.size(); }

    // The folded form a query is compared in.
    static std::string fold(std::string_view text);
    // The same, into `out` (whose room is kept).
    static void foldInto(std::string_view text, std::string& out);

private:
    // The keys' bytes one after another, and per key its place there: a
    // few bytes per key instead of a string object each.
    struct Entry {
        std::size_t offset;
        std::uint32_t length;
        RecordID id;
    };
    std::string_view key(const Entry& entry) const { return {keys_.data() + entry.offset, entry.length}; }

    std::string keys_;
    std::vector<Entry> entries_;
};

} // namespace contacts
