#pragma once

#include "platform/foundation/Date.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace analytics {

class TallyoSession;

// The session files the agent keeps per API key in the application's data
// folder: the saved session records waiting for upload, the current session's
// archive (so a session outlives its process), the marker that an upload once
// succeeded, and the time of first use. All are keyed archives, private to
// the user and excluded from backups.
//
// Files live in Library/TallyoFiles of the application's home (in Caches on
// systems of version 5.0 and older); a file of the older name (without the
// leading dot) is used when one exists. Without a home nothing is written and
// reads find nothing. Safe from any thread.
class TallyoSessionStore {
public:
    // The API key whose hash names the files.
    static void setFileKey(std::string apiKey);
    static std::string fileKey();
    // The stable 32-bit hash of a key printed in file names (FNV-1a, signed).
    static std::int32_t stringHash(std::string_view text);

    static std::filesystem::path filePathDirectory();
    static std::filesystem::path sessionsFilePath();
    static std::filesystem::path currentSessionFilePath();
    static std::filesystem::path sessionSentFilePath();
    static std::filesystem::path initialTimestampFilePath();
    static std::filesystem::path oldSessionsFilePath();
    static std::filesystem::path oldCurrentSessionFilePath();
    static std::filesystem::path oldSessionSentFilePath();
    static std::filesystem::path oldInitialTimestampFilePath();

    // The saved records, oldest first; an unreadable file reads as none.
    static std::vector<fnd::Data> savedSessions();
    // Replaces the saved records.
    static void setSavedSessions(const std::vector<fnd::Data>& records);
    // Appends the session's record, dropping the oldest beyond the maximum.
    static void addToSavedSessions(const TallyoSession& session);
    // Drops records from the front until at most the maximum (the option
    // slot, 50 unless set) are left.
    static std::vector<fnd::Data>& removeOldSessionsIfNecessary(std::vector<fnd::Data>& records);
    // Removes the records an upload delivered (each once), keeping any saved
    // since it started.
    static void removeSentSessions(const std::vector<fnd::Data>& sent);

    // Whether an upload ever succeeded, and marking that it did.
    static bool sentSession();
    static void setSentSession();
    // The time of first use: read from its file, or made now from the
    // current session's start (or now) and kept.
    static fnd::Date initialTimestamp();

    // The current session's archive.
    static void writeCurrentSession(const fnd::Data& archive);
    static std::optional<fnd::Data> readCurrentSession();
    static void removeCurrentSession();
};

} // namespace analytics
