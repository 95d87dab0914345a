#pragma once

// The cards as last read, kept in the application's own data between runs,
// so that a run reads only the card files that changed since the last one:
// per file its size, stamp and digest, and the values of its people and
// groups. A cache that can't be read (damaged, another version) is ignored:
// every file is read then. The files are kept in runs of a fixed count,
// each run's place listed up front, so that a few threads read the runs
// side by side.

#include "platform/contacts/CardFile.h"
#include "platform/contacts/ContactsDatabase.h"
#include "platform/contacts/SourceScanner.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace contacts {

class CardCache {
public:
    explicit CardCache(std::filesystem::path file);
    const std::filesystem::path& file() const { return file_; }
    // The files of the cache, read on up to `threads` threads; empty
    // (logged) when it can't be read.
    CardFiles load(unsigned threads = 1) const;
    // Writes the files atomically; false (logged) on failure.
    bool save(const CardFiles& files) const;
    // What tells this file from any other the cache was or will be: its
    // size, time and inode (each save writes a new file and renames it into
    // place). Empty when there is no file.
    std::string state() const;

private:
    std::filesystem::path file_;
};

// What a start needs of the cards besides their people, kept in a file of
// its own beside the card cache: the marks of every card file (path, size,
// stamp, digest), and what a snapshot made of the cache would show but its
// people (sources, groups, the names written family name first, the people's
// count and digest). They stand for the cache only while it is in the state
// they name (a save renames a new file into place: another inode, size or
// time), and for the record ids only while their file is in the state named
// too. A file of another version, or damaged, is not read (nullopt): the
// start reads the cache then.
struct CardMarks {
    std::string cacheState; // CardCache::state() of the cache they go with
    std::string idsState;   // fileState() of the record id file
    struct SourceMark {
        SourceSpec spec;
        RecordID recordID = kInvalidRecordID;
    };
    std::vector<SourceMark> sources;
    std::vector<Group> groups;
    // Given and family name joined by a NUL, and the name as written.
    std::vector<std::pair<std::string, std::string>> namesAsWritten;
    std::uint64_t people = 0;
    std::uint64_t peopleDigest = 0;
    // The card files' marks, without their people and groups.
    CardFiles files;
};

std::optional<CardMarks> loadCardMarks(const std::filesystem::path& file);
// Writes the marks atomically; false (logged) on failure.
bool saveCardMarks(const std::filesystem::path& file, const CardMarks& marks);

// What tells a file from any other that was or will be at its path: its
// size, time, inode and device; empty when there is no file.
std::string fileState(const std::filesystem::path& file);

} // namespace contacts
