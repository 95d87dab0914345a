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
    // Writes the files of `after` atomically, taking from the cache on disk,
    // while it is in `state` and holds the files `before` in their order,
    // the people and groups of each file of `after` whose `from` is a place
    // in `before` (copied byte for byte, under the file's own marks of
    // `after`); the others are written from their people and groups (from:
    // npos). False (logged) when the cache is not in that state or does not
    // hold those files, or on failure: nothing is written then.
    bool saveUpdated(const std::string& state, const CardFiles& before, const CardFiles& after,
                     const std::vector<std::size_t>& from) const;
    // What tells this file from any other the cache was or will be: its
    // size, time and inode (each save writes a new file and renames it into
    // place). Empty when there is no file.
    std::string state() const;

private:
    std::filesystem::path file_;
};

// What the card marks keep of each person, for a start that finds some card
// files changed to update the rest without the people: the person's record
// id, its card file (a place in CardMarks::files), its source's record id,
// digests of its identity, of the identity its card alone gives it (the
// same unless it was kept apart from another card's) and of its UID (0:
// none), and its part of the people's digest.
struct MarkedPerson {
    RecordID recordID = kInvalidRecordID;
    std::uint32_t file = 0;
    RecordID sourceID = kInvalidRecordID;
    std::uint64_t identity = 0;
    std::uint64_t ownIdentity = 0;
    std::uint64_t uid = 0;
    std::uint64_t term = 0;
};

// A name written family name first: the person's record id, its given and
// family name joined by a NUL, and the name as written.
struct NameAsWritten {
    RecordID person = kInvalidRecordID; // unknown in marks of the first version
    std::string names;
    std::string written;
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
    std::vector<NameAsWritten> namesAsWritten;
    std::uint64_t people = 0;
    std::uint64_t peopleDigest = 0;
    // The card files' marks, without their people and groups.
    CardFiles files;
    // Every person's marks: those to write; of marks loaded, their bytes,
    // read by readMarkedPeople when asked for (a start that finds nothing
    // changed never needs them). None in marks of the first version.
    std::vector<MarkedPerson> marked;
    std::string markedBytes;
    bool hasMarked = false;
};

std::optional<CardMarks> loadCardMarks(const std::filesystem::path& file);
// The marked people of marks loaded (or made): nullopt when they hold none
// or they are damaged.
std::optional<std::vector<MarkedPerson>> readMarkedPeople(const CardMarks& marks);
// Writes the marks atomically; false (logged) on failure.
// The version of the marks written (see loadCardMarks for those read).
inline constexpr std::uint32_t kCardMarksVersion = 2;
// Writes the marks atomically, as marks of `version` (an earlier one leaves
// out what it did not hold); false (logged) on failure.
bool saveCardMarks(const std::filesystem::path& file, const CardMarks& marks,
                   std::uint32_t version = kCardMarksVersion);

// What tells a file from any other that was or will be at its path: its
// size, time, inode and device; empty when there is no file.
std::string fileState(const std::filesystem::path& file);

} // namespace contacts
