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

void NameIndex::finish() {
    std::sort(entries_.begin(), entries_.end(), [this](const Entry& a, const Entry& b) {
        const int order = key(a).compare(key(b));
        return order != 0 ? order < 0 : a.id < b.id;
    });
    keys_.shrink_to_fit();
    entries_.shrink_to_fit();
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
