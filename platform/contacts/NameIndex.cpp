#include "platform/contacts/NameIndex.h"

#include "platform/contacts/Workers.h"
#include "platform/foundation/Text.h"

#include <algorithm>
#include <atomic>
#include <cctype>

namespace contacts {

std::string NameIndex::fold(std::string_view text) {
    std::string out;
    foldInto(text, out);
    return out;
}

void NameIndex::foldInto(std::string_view text, std::string& out) {
    thread_local std::string folded;
    fnd::foldForSearch(text, true, true, folded);
    out.clear();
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
}

void NameIndex::add(const Person& person) {
    thread_local std::vector<std::size_t> ends;
    ends.clear();
    std::size_t begin = keys_.size();
    person.appendSearchKeys(keys_, ends);
    for (const std::size_t end : ends) {
        entries_.push_back({begin, static_cast<std::uint32_t>(end - begin), person.recordID()});
        begin = end;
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

void NameIndex::build(const std::vector<std::shared_ptr<const Person>>& people, unsigned threads) {
    // Each share a sorted index of its own, then the shares merged: their
    // keys one after another, their sorted runs merged pairwise.
    constexpr std::size_t kLeastShare = 2048;
    const std::size_t shares = std::clamp<std::size_t>(people.size() / kLeastShare, 1, std::max(1u, threads));
    std::vector<NameIndex> parts(shares);
    std::atomic<std::size_t> next{0};
    runOnThreads(static_cast<unsigned>(shares), [&](bool) {
        for (std::size_t s; (s = next.fetch_add(1)) < shares;) {
            const std::size_t begin = people.size() * s / shares, end = people.size() * (s + 1) / shares;
            // Most people have four keys of a few words.
            parts[s].entries_.reserve((end - begin) * 4);
            parts[s].keys_.reserve((end - begin) * 64);
            for (std::size_t i = begin; i < end; ++i)
                parts[s].add(*people[i]);
            parts[s].finish();
        }
    });
    if (shares == 1) {
        *this = std::move(parts.front());
        return;
    }
    std::size_t bytes = 0, count = 0;
    for (const NameIndex& part : parts) {
        bytes += part.keys_.size();
        count += part.entries_.size();
    }
    keys_.clear();
    keys_.reserve(bytes);
    entries_.clear();
    entries_.reserve(count);
    std::vector<std::size_t> runs{0};
    for (NameIndex& part : parts) {
        const std::size_t base = keys_.size();
        keys_ += part.keys_;
        for (Entry entry : part.entries_) {
            entry.offset += base;
            entries_.push_back(entry);
        }
        runs.push_back(entries_.size());
        part = NameIndex();
    }
    const auto before = [this](const Entry& a, const Entry& b) {
        const int order = key(a).compare(key(b));
        return order != 0 ? order < 0 : a.id < b.id;
    };
    while (runs.size() > 2) {
        std::vector<std::size_t> merged{0};
        for (std::size_t r = 0; r + 1 < runs.size(); r += 2) {
            const std::size_t end = r + 2 < runs.size() ? runs[r + 2] : runs[r + 1];
            if (r + 2 < runs.size())
                std::inplace_merge(entries_.begin() + static_cast<std::ptrdiff_t>(runs[r]),
                                   entries_.begin() + static_cast<std::ptrdiff_t>(runs[r + 1]),
                                   entries_.begin() + static_cast<std::ptrdiff_t>(end), before);
            merged.push_back(end);
        }
        runs = std::move(merged);
    }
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
