#include "platform/contacts/NameIndex.h"

#include "platform/foundation/Text.h"

#include <algorithm>
#include <cctype>

namespace contacts {

std::string NameIndex::fold(std::string_view text) {
    std::string folded = fnd::foldForSearch(text, true, true);
    std::string out;
    out.reserve(folded.size());
    for (char c : folded) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!out.empty() && out.back() != ' ')
                out += ' ';
        } else {
            out += c;
        }
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

void NameIndex::add(const Person& person) {
    for (const auto& k : person.searchKeys()) {
        entries_.push_back({keys_.size(), static_cast<std::uint32_t>(k.size()), person.recordID()});
        keys_ += k;
    }
}

namespace {

// A key's first eight bytes as a big-endian number (missing bytes zero):
// keys whose numbers differ are in the order of their numbers, so most
// comparisons of a sort never reach the key bytes.
std::uint64_t orderPrefix(std::string_view key) {
    std::uint64_t prefix = 0;
    for (std::size_t i = 0; i < 8; ++i)
        prefix = prefix << 8 | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0u);
    return prefix;
}

} // namespace

void NameIndex::finish() {
    struct Sorted {
        std::uint64_t prefix;
        Entry entry;
    };
    std::vector<Sorted> sorted;
    sorted.reserve(entries_.size());
    for (const Entry& entry : entries_)
        sorted.push_back({orderPrefix(key(entry)), entry});
    std::sort(sorted.begin(), sorted.end(), [this](const Sorted& a, const Sorted& b) {
        if (a.prefix != b.prefix)
            return a.prefix < b.prefix;
        const int order = key(a.entry).compare(key(b.entry));
        return order != 0 ? order < 0 : a.entry.id < b.entry.id;
    });
    entries_.clear();
    entries_.shrink_to_fit();
    entries_.reserve(sorted.size());
    for (const Sorted& s : sorted)
        entries_.push_back(s.entry);
    keys_.shrink_to_fit();
}

std::vector<RecordID> NameIndex::search(std::string_view query) const {
    const std::string folded = fold(query);
    std::vector<RecordID> out;
    if (folded.empty())
        return out;
    const std::string_view wanted = folded;
    auto it = std::lower_bound(entries_.begin(), entries_.end(), wanted,
                               [this](const Entry& entry, std::string_view k) { return key(entry) < k; });
    for (; it != entries_.end() && key(*it).substr(0, wanted.size()) == wanted; ++it)
        out.push_back(it->id);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

} // namespace contacts
