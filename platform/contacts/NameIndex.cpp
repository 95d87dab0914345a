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
    for (const auto& key : person.searchKeys())
        entries_.emplace_back(key, person.recordID());
}

void NameIndex::finish() {
    std::sort(entries_.begin(), entries_.end());
}

std::vector<RecordID> NameIndex::search(std::string_view query) const {
    std::string key = fold(query);
    std::vector<RecordID> out;
    if (key.empty())
        return out;
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const auto& entry, const std::string& k) { return entry.first < k; });
    for (; it != entries_.end() && it->first.compare(0, key.size(), key) == 0; ++it)
        out.push_back(it->second);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

} // namespace contacts
