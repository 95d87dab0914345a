#pragma once

// One vCard file of an address book as last read: its size, stamp and
// digest (to tell later whether it changed), and the people and groups of
// its cards.

#include "platform/contacts/FileStamp.h"
#include "platform/contacts/Person.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace contacts {

// A group card: its UID, name and the UIDs of its members.
struct GroupCard {
    std::string uid; // empty: none
    std::string name;
    std::vector<std::string> memberUIDs;
    std::size_t index = 0; // position among the file's cards
    bool operator==(const GroupCard&) const = default;
};

// The people of a file's cards, in file order. Most files hold one card:
// its person is kept in place, and only a file of several has a list.
class CardPeople {
public:
    using value_type = std::shared_ptr<Person>;
    using const_iterator = const value_type*;

    CardPeople() = default;
    CardPeople(const CardPeople& other) { *this = other; }
    CardPeople& operator=(const CardPeople& other);
    CardPeople(CardPeople&&) noexcept = default;
    CardPeople& operator=(CardPeople&&) noexcept = default;

    void push_back(value_type person);
    void reserve(std::size_t count);

    const_iterator begin() const { return many_ ? many_->data() : &one_; }
    const_iterator end() const { return many_ ? many_->data() + many_->size() : &one_ + (one_ ? 1 : 0); }
    std::size_t size() const { return static_cast<std::size_t>(end() - begin()); }
    bool empty() const { return begin() == end(); }
    const value_type& operator[](std::size_t i) const { return begin()[i]; }
    bool operator==(const CardPeople& other) const {
        return std::equal(begin(), end(), other.begin(), other.end());
    }

private:
    value_type one_; // the only person, while there is no list
    std::unique_ptr<std::vector<value_type>> many_;
};

struct CardFile {
    // The file's path, one copy shared with its people's CardLocation.
    SharedText path;
    std::uintmax_t size = 0;
    FileStamp stamp;
    std::uint64_t digest = 0;  // of the file's bytes
    bool skipped = false;      // not read (too large, or the reading's bound was reached)
    // The people of the file's cards, in file order; record ids not set
    // (the database sets them when the file's people are first published).
    CardPeople people;
    std::vector<GroupCard> groups;
};

// Card files sorted by path, one file to a path: a vector of the files
// themselves, so that a file costs its pointer here and no node of its own.
class CardFiles {
public:
    using Files = std::vector<std::shared_ptr<CardFile>>;
    using const_iterator = Files::const_iterator;

    CardFiles() = default;
    // The files in any order; of several files of one path, the last one
    // given is kept.
    explicit CardFiles(Files files);

    // Puts the file under its path, in place of any file there.
    void put(std::shared_ptr<CardFile> file);
    // The position of the file of that path, or size() when there is none.
    std::size_t position(std::string_view path) const;
    // The file of that path, or null.
    std::shared_ptr<CardFile> find(std::string_view path) const;

    const std::shared_ptr<CardFile>& operator[](std::size_t i) const { return files_[i]; }
    const_iterator begin() const { return files_.begin(); }
    const_iterator end() const { return files_.end(); }
    std::size_t size() const { return files_.size(); }
    bool empty() const { return files_.empty(); }

private:
    Files files_;
};

// An empty CardFile of that path.
std::shared_ptr<CardFile> makeCardFile(std::string_view path);
// Reads the file's bytes into a CardFile (its digest set; size and time are
// the caller's). Broken cards and lines are logged with the file's name.
std::shared_ptr<CardFile> parseCardFile(std::string_view path, std::string_view bytes);

// What reading the address books could not take in whole since the last
// takeReadingShortfall(): cards left out (broken), cards read in part (a
// value or a line of them left out, a text cut) and card files skipped
// (larger than a card file may be). Each is logged one by one as it is
// read; this is their count, for a word to the user.
struct ReadingShortfall {
    std::size_t cardsLeftOut = 0;
    std::size_t cardsReadInPart = 0;
    std::size_t filesSkipped = 0;
    bool empty() const { return !cardsLeftOut && !cardsReadInPart && !filesSkipped; }
};
// The count since the last call, and counts afresh; safe from any thread.
ReadingShortfall takeReadingShortfall();
// Counts a card file skipped.
void countSkippedCardFile();

// A file name ending in .vcf or .vcard, in any case, not hidden.
bool isCardFileName(std::string_view fileName);
bool isCardFileName(const std::filesystem::path& name);

} // namespace contacts
