/*
 * Keeps the record id of each card key in a text file of "id<TAB>key" lines. load() copies the
 * file into one block and keys the map by views into it, and keep() copies later keys into further
 * blocks, so every key in ids_ points into keys_. idFor() hands out next_ for an unseen key and
 * sets changed_, which writeIfChanged() clears after an atomic rewrite sorted by id. release()
 * drops the ids only when nothing is unsaved and remembers the file's state; every lookup first
 * calls readBack(), which reloads the file and logs when it changed meanwhile.
 */
#include "platform/contacts/RecordIDMap.h"

#include "platform/contacts/CardCache.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <unordered_set>
#include <vector>

namespace contacts {

namespace {
// The size of a block of keys added after loading.
constexpr std::size_t kKeyBlockBytes = 64 * 1024;
} // namespace

RecordIDMap::RecordIDMap(std::filesystem::path file) : file_(std::move(file)) {}

// Copies the key into the current block, starting a new one when it does not fit; the rest of the
// old block is left unused. A key over 64 KiB gets a block of exactly its size. The blocks never
// move (the vector holds pointers), so the views stay valid until forgetIDs().
std::string_view RecordIDMap::keep(std::string_view key) {
    if (key.size() > keysFree_) {
        const std::size_t size = std::max(kKeyBlockBytes, key.size());
        keys_.push_back(std::make_unique_for_overwrite<char[]>(size));
        keysNext_ = keys_.back().get();
        keysFree_ = size;
    }
    if (!key.empty())
        std::memcpy(keysNext_, key.data(), key.size());
    const std::string_view kept(keysNext_, key.size());
    keysNext_ += key.size();
    keysFree_ -= key.size();
    return kept;
}

void RecordIDMap::forgetIDs() {
    // Swapping with an empty map also frees its buckets. The map goes together with the blocks
    // because its keys are views into them.
    std::unordered_map<std::string_view, RecordID>().swap(ids_);
    keys_.clear();
    keysNext_ = nullptr;
    keysFree_ = 0;
}

void RecordIDMap::load() {
    forgetIDs();
    next_ = 1;
    changed_ = false;
    released_ = false;
    auto data = fnd::FileManager::readFile(file_);
    if (!data)
        return; // no ids yet
    // The keys are views of the file's text, kept as the first block.
    keys_.push_back(std::make_unique_for_overwrite<char[]>(std::max<std::size_t>(data->size(), 1)));
    if (!data->empty())
        std::memcpy(keys_.back().get(), data->data(), data->size());
    const std::string_view text(keys_.back().get(), data->size());
    // The lines counted from one line end to the next (a byte at a time,
    // counting took a third of the reading).
    std::size_t lines = 1;
    // Lines are the newline count plus one, so a file ending in a newline counts one line too
    // many, which only oversizes the reservation.
    for (const char *at = text.data(), *end = at + text.size();
         (at = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)))); ++at)
        ++lines;
    // The ids the lines before gave: a bit for each id up to a bound (the
    // ids are given from 1 up, so a file holds about as many as its lines),
    // and a set for the ids beyond it.
    std::vector<bool> usedBelow(2 * lines + 1024);
    std::unordered_set<RecordID> usedBeyond;
    // False when an earlier line already gave this id.
    auto firstUse = [&](RecordID id) {
        const auto at = static_cast<std::size_t>(id);
        if (at >= usedBelow.size())
            return usedBeyond.insert(id).second;
        if (usedBelow[at])
            return false;
        usedBelow[at] = true;
        return true;
    };
    ids_.reserve(lines);
    std::size_t bad = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.empty())
            continue;
        const std::size_t tab = line.find('\t');
        long long id = 0;
        // Without a tab the range is empty, so parsing fails.
        const auto parsed =
            std::from_chars(line.data(), line.data() + (tab == std::string_view::npos ? 0 : tab), id);
        // A line is damaged when it lacks a tab, a key or a number, has other characters before
        // the tab, or has an id outside 1 to INT32_MAX - 1; the upper bound keeps id + 1 within
        // range.
        if (tab == std::string_view::npos || tab == 0 || parsed.ec != std::errc() ||
            parsed.ptr != line.data() + tab || id <= 0 || id >= INT32_MAX || tab + 1 == line.size()) {
            ++bad;
            continue;
        }
        // For a repeated id or key the later line is dropped; when only the key repeats, its id
        // still stays marked as used.
        if (!firstUse(static_cast<RecordID>(id)) ||
            !ids_.try_emplace(line.substr(tab + 1), static_cast<RecordID>(id)).second) {
            ++bad;
            continue;
        }
        // next_ stays above every loaded id: ids 3 and 7 leave it at 8.
        next_ = std::max<RecordID>(next_, static_cast<RecordID>(id) + 1);
    }
    if (bad) {
        fnd::logValues(fnd::LogLevel::Warning, "Contacts: ", bad, " damaged lines of ", file_.string(),
                       " skipped; their cards get new record ids");
        // Set so that the next writeIfChanged() rewrites the file without the damaged lines.
        changed_ = true;
    }
}

bool RecordIDMap::writeIfChanged() {
    if (!changed_)
        return true;
    std::vector<std::pair<RecordID, std::string_view>> sorted;
    sorted.reserve(ids_.size());
    for (const auto& [key, id] : ids_)
        sorted.emplace_back(id, key);
    std::sort(sorted.begin(), sorted.end());
    // Written a block at a time: the file is never held whole beside the
    // ids (it is written while the Contacts sync starts).
    const auto produce = [&sorted](const fnd::FileManager::ByteSink& sink) -> fnd::Status {
        constexpr std::size_t kBlock = 64 * 1024;
        std::string text;
        text.reserve(kBlock + 512);
        for (const auto& [id, key] : sorted) {
            char number[16];
            const auto end = std::to_chars(number, number + sizeof number, id).ptr;
            text.append(number, end).append(1, '\t').append(key).append(1, '\n');
            // A sink that refuses a block stops the writing.
            if (text.size() >= kBlock) {
                if (!sink(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()))
                    return {};
                text.clear();
            }
        }
        if (!text.empty())
            sink(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        return {};
    };
    if (fnd::Status written = fnd::FileManager::atomicWriteStream(file_, produce); !written) {
        fnd::logValues(fnd::LogLevel::Error,
                       "Contacts: record ids not written: ", written.error().localizedDescription());
        return false;
    }
    changed_ = false;
    return true;
}

// Refuses while ids are unsaved, since forgetting them would lose them.
bool RecordIDMap::release() {
    if (changed_)
        return false;
    if (!released_) {
        releasedState_ = fileState(file_);
        forgetIDs();
        released_ = true;
    }
    return true;
}

// Starts released with a state known from elsewhere, without reading the file; the first lookup
// loads it.
void RecordIDMap::startReleased(std::string state) {
    forgetIDs();
    next_ = 1;
    changed_ = false;
    released_ = true;
    releasedState_ = std::move(state);
}

bool RecordIDMap::asReleased() const {
    return !released_ || fileState(file_) == releasedState_;
}

// Empty unless the ids are released, were never read back after a foreign write, and the file is
// still in the remembered state.
std::string RecordIDMap::releasedState() const {
    return released_ && !readBackForeign_ && !releasedState_.empty() && fileState(file_) == releasedState_
               ? releasedState_
               : std::string();
}

void RecordIDMap::readBack() {
    if (!released_)
        return;
    // After load() released_ is false, so later lookups skip all of this until the next release().
    if (!asReleased()) {
        fnd::logValues(fnd::LogLevel::Warning, "Contacts: ", file_.string(),
                       " was written by someone else since it was read; its record ids are taken as they are now");
        readBackForeign_ = true;
    }
    load();
}

void RecordIDMap::reserve(std::size_t keys) {
    readBack();
    if (keys > ids_.size())
        ids_.reserve(keys);
}

RecordID RecordIDMap::idFor(const std::string& key) {
    readBack();
    auto it = ids_.find(key);
    if (it != ids_.end())
        return it->second;
    const RecordID id = next_++;
    // Only a new key is copied, since the map holds views.
    ids_.emplace(keep(key), id);
    changed_ = true;
    return id;
}

RecordID RecordIDMap::find(const std::string& key) {
    readBack();
    auto it = ids_.find(key);
    return it == ids_.end() ? kInvalidRecordID : it->second;
}

void RecordIDMap::rename(const std::string& from, const std::string& to) {
    readBack();
    auto it = ids_.find(from);
    if (it == ids_.end() || from == to)
        return;
    const RecordID id = it->second;
    ids_.erase(it);
    // When `to` already has an id, it is replaced by the id of `from`.
    ids_.insert_or_assign(keep(to), id);
    changed_ = true;
}

} // namespace contacts
