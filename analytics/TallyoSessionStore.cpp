#include "analytics/TallyoSessionStore.h"

#include "analytics/TallyoOptions.h"
#include "analytics/TallyoSession.h"
#include "analytics/TallyoUtil.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/KeyedArchive.h"

#include <mutex>

namespace fs = std::filesystem;

namespace analytics {

namespace {

std::mutex gKeyMutex;
std::string gFileKey;
std::mutex gMutex; // every read-modify-write of the saved list

std::string keyHashText() {
    return std::to_string(TallyoSessionStore::stringHash(TallyoSessionStore::fileKey()));
}

// The older name when a file of that name exists, else the newer one.
fs::path pathPreferringOld(const fs::path& old, const fs::path& current) {
    return !old.empty() && fnd::FileManager::exists(old) ? old : current;
}

fs::path inDirectory(const std::string& name) {
    const fs::path directory = TallyoSessionStore::filePathDirectory();
    return directory.empty() ? fs::path() : directory / name;
}

bool writePrivately(const fs::path& path, const fnd::Data& bytes) {
    if (path.empty() || !fnd::FileManager::createDirectory(path.parent_path()))
        return false;
    if (!fnd::FileManager::atomicWrite(path, bytes))
        return false;
    TallyoUtil::addSkipBackupAttributeToItemAtURL(path);
    return true;
}

void removeIfPresent(const fs::path& path) {
    if (!path.empty() && fnd::FileManager::exists(path))
        if (fnd::Status removed = fnd::FileManager::remove(path); !removed)
            TallyoUtil::debugLog("TallyoSessionStore: ", path.string(),
                                 " stays and may be sent again: ", removed.error().localizedDescription());
}

std::vector<fnd::Data> readSavedLocked() {
    std::vector<fnd::Data> records;
    const fs::path path = TallyoSessionStore::sessionsFilePath();
    if (path.empty())
        return records;
    const auto bytes = fnd::FileManager::readFile(path);
    if (!bytes)
        return records;
    const auto root = fnd::KeyedUnarchiver::unarchive(*bytes, {});
    if (!root || root->kind() != fnd::ArchiveItem::Kind::Value || !root->value().isArray())
        return records;
    for (const fnd::Value& record : root->value().asArray())
        if (record.isData())
            records.push_back(record.asData());
    return records;
}

void writeSavedLocked(const std::vector<fnd::Data>& records) {
    fnd::Array array;
    array.reserve(records.size());
    for (const fnd::Data& record : records)
        array.emplace_back(record);
    if (const auto bytes = fnd::KeyedArchiver::archivedData(fnd::Value(std::move(array))))
        writePrivately(TallyoSessionStore::sessionsFilePath(), *bytes);
}

} // namespace

void TallyoSessionStore::setFileKey(std::string apiKey) {
    std::lock_guard lock(gKeyMutex);
    gFileKey = std::move(apiKey);
}

std::string TallyoSessionStore::fileKey() {
    std::lock_guard lock(gKeyMutex);
    return gFileKey;
}

std::int32_t TallyoSessionStore::stringHash(std::string_view text) {
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 16777619u;
    }
    return static_cast<std::int32_t>(hash);
}

fs::path TallyoSessionStore::filePathDirectory() {
    if (!fnd::AppHome::isSet())
        return {};
    if (TallyoUtil::getSystemVersionAsAnInteger() <= 50000)
        return fnd::AppHome::caches();
    return fnd::AppHome::library() / "TallyoFiles";
}

fs::path TallyoSessionStore::oldSessionsFilePath() {
    return inDirectory("tallyoStored" + keyHashText() + "_" + TallyoSession::getAgentVersion() + ".archive");
}

fs::path TallyoSessionStore::sessionsFilePath() {
    return pathPreferringOld(
        oldSessionsFilePath(),
        inDirectory(".tallyoStored" + keyHashText() + "_" + TallyoSession::getAgentVersion() + ".archive"));
}

fs::path TallyoSessionStore::oldCurrentSessionFilePath() {
    return inDirectory("tallyoCurrent" + keyHashText() + "_" + TallyoSession::getAgentVersion() + ".archive");
}

fs::path TallyoSessionStore::currentSessionFilePath() {
    return pathPreferringOld(
        oldCurrentSessionFilePath(),
        inDirectory(".tallyoCurrent" + keyHashText() + "_" + TallyoSession::getAgentVersion() + ".archive"));
}

fs::path TallyoSessionStore::oldSessionSentFilePath() {
    return inDirectory("tallyoSent" + keyHashText() + "_" + TallyoSession::getAgentVersion() + ".archive");
}

fs::path TallyoSessionStore::sessionSentFilePath() {
    return pathPreferringOld(
        oldSessionSentFilePath(),
        inDirectory(".tallyoSent" + keyHashText() + "_" + TallyoSession::getAgentVersion() + ".archive"));
}

fs::path TallyoSessionStore::oldInitialTimestampFilePath() {
    return inDirectory("initialTimestamp" + keyHashText() + ".archive");
}

fs::path TallyoSessionStore::initialTimestampFilePath() {
    return pathPreferringOld(oldInitialTimestampFilePath(),
                             inDirectory(".initialTimestamp" + keyHashText() + ".archive"));
}

std::vector<fnd::Data> TallyoSessionStore::savedSessions() {
    std::lock_guard lock(gMutex);
    return readSavedLocked();
}

void TallyoSessionStore::setSavedSessions(const std::vector<fnd::Data>& records) {
    std::lock_guard lock(gMutex);
    writeSavedLocked(records);
}

void TallyoSessionStore::addToSavedSessions(const TallyoSession& session) {
    TallyoUtil::debugLog("TallyoSession: Add session with startTime[",
                         fnd::Value(session.startTime()).description(), "] to saved sessions");
    fnd::Data record = session.data();
    std::lock_guard lock(gMutex);
    std::vector<fnd::Data> records = readSavedLocked();
    records.push_back(std::move(record));
    writeSavedLocked(removeOldSessionsIfNecessary(records));
}

std::vector<fnd::Data>& TallyoSessionStore::removeOldSessionsIfNecessary(std::vector<fnd::Data>& records) {
    const auto maximum =
        static_cast<std::size_t>(std::max(0, TallyoOptions::value(TallyoOptions::MaxSavedSessions)));
    if (records.size() > maximum) {
        const std::size_t excess = records.size() - maximum;
        TallyoUtil::debugLog("TallyoSession: Max sessions allowed[", maximum, "] exceeded");
        TallyoUtil::debugLog("TallyoSession: Removing [", excess, "] sessions from saved sessions");
        records.erase(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(excess));
    }
    return records;
}

void TallyoSessionStore::removeSentSessions(const std::vector<fnd::Data>& sent) {
    std::lock_guard lock(gMutex);
    std::vector<fnd::Data> records = readSavedLocked();
    std::vector<const fnd::Data*> pending;
    pending.reserve(sent.size());
    for (const fnd::Data& record : sent)
        pending.push_back(&record);
    std::vector<fnd::Data> kept;
    for (fnd::Data& record : records) {
        auto match =
            std::find_if(pending.begin(), pending.end(), [&](const fnd::Data* s) { return *s == record; });
        if (match != pending.end())
            pending.erase(match);
        else
            kept.push_back(std::move(record));
    }
    writeSavedLocked(kept);
}

bool TallyoSessionStore::sentSession() {
    const fs::path path = sessionSentFilePath();
    const bool sent = !path.empty() && fnd::FileManager::exists(path);
    TallyoUtil::debugLog("TallyoSession: application sent session[", sent ? 1 : 0, "]");
    return sent;
}

void TallyoSessionStore::setSentSession() {
    const fs::path path = sessionSentFilePath();
    if (!path.empty() && !fnd::FileManager::exists(path))
        writePrivately(path, fnd::Data());
}

fnd::Date TallyoSessionStore::initialTimestamp() {
    const fs::path path = initialTimestampFilePath();
    if (!path.empty()) {
        if (const auto bytes = fnd::FileManager::readFile(path)) {
            const auto root = fnd::KeyedUnarchiver::unarchive(*bytes, {});
            if (root && root->kind() == fnd::ArchiveItem::Kind::Value && root->value().isDate()) {
                const fnd::Date kept = root->value().asDate();
                TallyoUtil::debugLog("TallyoSession: Initial timestamp[", fnd::Value(kept).description(),
                                     "] from saved source");
                return kept;
            }
        }
    }
    const auto current = TallyoSession::currentSession();
    const fnd::Date first = current ? current->startTime() : fnd::now();
    if (const auto bytes = fnd::KeyedArchiver::archivedData(fnd::Value(first)))
        writePrivately(path, *bytes);
    TallyoUtil::debugLog("TallyoSession: Initial timestamp[", fnd::Value(first).description(),
                         "] created and saved");
    return first;
}

void TallyoSessionStore::writeCurrentSession(const fnd::Data& archive) {
    writePrivately(currentSessionFilePath(), archive);
}

std::optional<fnd::Data> TallyoSessionStore::readCurrentSession() {
    const fs::path path = currentSessionFilePath();
    if (path.empty() || !fnd::FileManager::exists(path))
        return std::nullopt;
    fnd::Result<fnd::Data> bytes = fnd::FileManager::readFile(path);
    if (!bytes)
        return std::nullopt;
    return std::move(bytes).value();
}

void TallyoSessionStore::removeCurrentSession() {
    removeIfPresent(currentSessionFilePath());
}

} // namespace analytics
