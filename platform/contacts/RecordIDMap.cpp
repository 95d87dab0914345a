#include "platform/contacts/RecordIDMap.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <unordered_set>
#include <vector>

namespace contacts {

RecordIDMap::RecordIDMap(std::filesystem::path file) : file_(std::move(file)) {}

void RecordIDMap::load() {
    ids_.clear();
    next_ = 1;
    changed_ = false;
    auto data = fnd::FileManager::readFile(file_);
    if (!data)
        return; // no ids yet
    const std::string_view text(reinterpret_cast<const char*>(data->data()), data->size());
    const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    std::unordered_set<RecordID> used;
    used.reserve(lines);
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
        const auto parsed =
            std::from_chars(line.data(), line.data() + (tab == std::string_view::npos ? 0 : tab), id);
        if (tab == std::string_view::npos || tab == 0 || parsed.ec != std::errc() ||
            parsed.ptr != line.data() + tab || id <= 0 || id >= INT32_MAX || tab + 1 == line.size()) {
            ++bad;
            continue;
        }
        if (!used.insert(static_cast<RecordID>(id)).second ||
            !ids_.try_emplace(std::string(line.substr(tab + 1)), static_cast<RecordID>(id)).second) {
            ++bad;
            continue;
        }
        next_ = std::max<RecordID>(next_, static_cast<RecordID>(id) + 1);
    }
    if (bad) {
        fnd::logValues(fnd::LogLevel::Warning, "Contacts: ", bad, " damaged lines of ", file_.string(),
                       " skipped; their cards get new record ids");
        changed_ = true;
    }
}

bool RecordIDMap::writeIfChanged() {
    if (!changed_)
        return true;
    std::vector<std::pair<RecordID, const std::string*>> sorted;
    sorted.reserve(ids_.size());
    for (const auto& [key, id] : ids_)
        sorted.emplace_back(id, &key);
    std::sort(sorted.begin(), sorted.end());
    std::string text;
    text.reserve(sorted.size() * 64);
    for (const auto& [id, key] : sorted) {
        text += std::to_string(id);
        text += '\t';
        text += *key;
        text += '\n';
    }
    if (fnd::Status written = fnd::FileManager::atomicWrite(file_, text); !written) {
        fnd::logValues(fnd::LogLevel::Error,
                       "Contacts: record ids not written: ", written.error().localizedDescription());
        return false;
    }
    changed_ = false;
    return true;
}

RecordID RecordIDMap::idFor(const std::string& key) {
    auto it = ids_.find(key);
    if (it != ids_.end())
        return it->second;
    const RecordID id = next_++;
    ids_.emplace(key, id);
    changed_ = true;
    return id;
}

RecordID RecordIDMap::find(const std::string& key) const {
    auto it = ids_.find(key);
    return it == ids_.end() ? kInvalidRecordID : it->second;
}

void RecordIDMap::rename(const std::string& from, const std::string& to) {
    auto it = ids_.find(from);
    if (it == ids_.end() || from == to)
        return;
    const RecordID id = it->second;
    ids_.erase(it);
    ids_[to] = id;
    changed_ = true;
}

} // namespace contacts
