#pragma once

// A person of the device's Contacts: names, birthday, labelled dates, mail
// addresses, phone numbers, postal addresses, message accounts and a photo,
// read from one vCard and written back into it.

#include "platform/contacts/ContactDate.h"
#include "platform/contacts/PersonValues.h"
#include "platform/contacts/SharedText.h"
#include "platform/contacts/VCard.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace contacts {

using RecordID = std::int32_t;
inline constexpr RecordID kInvalidRecordID = -1;

enum class CompositeNameFormat { FirstNameFirst = 0, LastNameFirst = 1 };
enum class SortOrdering { ByFirstName = 0, ByLastName = 1 };
// The preferences of a Contacts database that has none set.
inline constexpr SortOrdering kDefaultSortOrdering = SortOrdering::ByLastName;
inline constexpr CompositeNameFormat kDefaultCompositeNameFormat = CompositeNameFormat::FirstNameFirst;
enum class ImageFormat { Thumbnail = 0, OriginalSize = 1 };

// The largest photo read from a card (decoded bytes); a larger one is left
// out with a log line (the card itself is kept).
inline constexpr std::size_t kMaximumPhotoBytes = 10 * 1024 * 1024;
// The longest name (first, last or middle name, nickname, organisation)
// and the longest label of a value kept from a card, in characters (UTF-16
// units): lengths a person writes. A longer one is cut there, with a log
// line; a name of megabytes would otherwise weigh on everything that shows
// or sorts it.
inline constexpr std::size_t kMaximumNameLength = 256;
inline constexpr std::size_t kMaximumLabelLength = 100;
// The side of the square thumbnail, in pixels.
inline constexpr int kThumbnailPixels = 160;

// The largest card file read, whatever the configuration allows: the places
// of its cards, in its text (half as large again when read from UTF-16),
// stay below 4 GiB.
inline constexpr std::uintmax_t kLargestCardFileBytes = 2ull * 1024 * 1024 * 1024;

// Where a card lives: its file, its byte range and position there, and a
// digest of its bytes (so that a later read can tell it is the same card).
struct CardLocation {
    // The file's path, one copy shared by the cards of a file and kept as
    // plain text (a path object would keep its components beside it).
    SharedText path;
    std::string_view file() const { return path.view(); }
    std::uint64_t digest = 0;
    // Kept in 32 bits: a larger card file is never read (kLargestCardFileBytes).
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
    std::uint32_t index = 0; // the card's position among the file's cards
    bool utf16 = false;      // the range is one of the file's text converted from UTF-16
};

class Person {
public:
    // A new person that is in no source yet (AddressBook::addPerson saves it).
    Person();

    RecordID recordID() const { return recordID_; }
    RecordID sourceID() const { return sourceID_; }
    // The vCard UID (empty when the card has none); people of different
    // sources with one UID are linked.
    const std::string& uid() const { return uid_; }
    // What identifies the card in its source for good: its UID, or for a
    // card without one a name derived from its file name (and, in a file of
    // several cards, its content), so that it survives reordering; a second
    // card with the UID of another in the same source has its file and
    // position added. Set by the database.
    const std::string& identity() const { return identityIsUID_ ? uid_ : identity_ ? *identity_ : noText(); }

    // The values are kept packed (see PersonValues): each accessor hands out
    // its own copy.
    std::optional<std::string> firstName() const { return text(PersonValues::FirstName); }
    std::optional<std::string> lastName() const { return text(PersonValues::LastName); }
    std::optional<std::string> middleName() const { return text(PersonValues::MiddleName); }
    std::optional<std::string> nickname() const { return text(PersonValues::Nickname); }
    std::optional<std::string> organization() const { return text(PersonValues::Organization); }
    // An empty text counts as no name.
    void setFirstName(std::optional<std::string> name);
    void setLastName(std::optional<std::string> name);

    std::optional<ContactDate> birthday() const { return values_.birthday(); }
    void setBirthday(std::optional<ContactDate> birthday);
    // The birthday as the absolute time of the environment's zone (see ContactDate).
    std::optional<fnd::Date> birthdayDate() const;

    std::vector<LabeledValue<ContactDate>> dates() const { return values_.dates(); }
    bool hasDates() const { return values_.count(PersonValues::Dates) > 0; }
    void setDates(std::vector<LabeledValue<ContactDate>> dates);
    std::vector<LabeledValue<std::string>> emails() const { return values_.emails(); }
    void setEmails(std::vector<LabeledValue<std::string>> v);
    std::vector<LabeledValue<std::string>> phones() const { return values_.phones(); }
    void setPhones(std::vector<LabeledValue<std::string>> v);
    std::vector<LabeledValue<PostalAddress>> addresses() const { return values_.addresses(); }
    void setAddresses(std::vector<LabeledValue<PostalAddress>> v);
    std::vector<LabeledValue<MessageAccount>> messageAccounts() const { return values_.messageAccounts(); }
    void setMessageAccounts(std::vector<LabeledValue<MessageAccount>> v);

    bool hasImageData() const { return photo_ != nullptr; }
    // The photo as stored, or a square JPEG thumbnail of it (made once, on
    // first request; the photo itself when it can't be decoded). Null when
    // the person has no photo. A photo read from a card is read from the
    // card's file when first asked for (null, logged, when the card has
    // changed there meanwhile), so people's photos don't stay in memory.
    std::shared_ptr<const std::vector<std::uint8_t>>
    imageData(ImageFormat format = ImageFormat::OriginalSize) const;
    void setImageData(std::vector<std::uint8_t> bytes);
    void removeImageData();

    // The order the card's formatted name gives the names in (read from FN).
    NameOrder nameOrder() const { return values_.nameOrder(); }
    // The name shown in lists: the names present in the given order, joined
    // by spaces, or in the order the card writes them when that puts the
    // family name first (then joined as the card joins them); the
    // organisation or nickname for a person without names.
    std::string compositeName(CompositeNameFormat format = CompositeNameFormat::FirstNameFirst) const;

    // Whether anything differs from what was read from the file (a new
    // person always has changes). Edits are tracked from beginEditing().
    bool hasChanges() const;
    // Remembers the current values as the ones read, so that cardText()
    // writes only what changes from here (AddressBook::mutablePerson).
    void beginEditing();

    // The person of one card (nullopt for a card that is no person, such as
    // a group). Problems with single properties (a bad date, a photo too
    // large, broken base64) are appended to `problems` and the property is
    // left out.
    static std::optional<Person> fromCard(const VCardCard& card, std::vector<std::string>& problems);
    // The card text for this person written into `base`, the card as its
    // file holds it now (null for a new person): the properties of `base`
    // whose family of properties was not edited are written back verbatim
    // (also those this class does not understand, and lines the reader
    // skipped), the edited families are written anew in the card's version
    // (3.0 for a new person). A card without UID gets uid().
    std::string cardText(const VCardCard* base) const;

    // Where the person lives (set by the database).
    const CardLocation& location() const { return location_; }
    bool readFromCard() const { return readFromCard_; }
    void setLocation(RecordID recordID, RecordID sourceID);
    void setCardLocation(CardLocation location);
    void setUID(std::string uid);
    void setIdentity(std::string identity);
    // The folded name keys the name index holds (first, last, both orders).
    std::vector<std::string> searchKeys() const;
    // The same, one after another at the end of `keys`, with where each ends.
    void appendSearchKeys(std::string& keys, std::vector<std::size_t>& ends) const;

    // For the card cache: the values read, and a person made from them.
    using Data = PersonData;
    Data data() const { return values_.unpacked(); }
    const PersonValues& values() const { return values_; }
    static Person fromStoredValues(Data data, std::string uid, bool hasPhoto);
    static Person fromStoredValues(PersonValues values, std::string uid, bool hasPhoto);

private:
    struct PhotoData;
    struct CardWriter;
    static const std::string& noText();

    std::optional<std::string> text(PersonValues::Name name) const {
        auto t = values_.name(name);
        return t ? std::optional<std::string>(*t) : std::nullopt;
    }
    // Changes the values through their unpacked form (edits are rare).
    template <class F> void edit(F change) {
        Data data = values_.unpacked();
        change(data);
        values_ = PersonValues(data);
    }

    RecordID recordID_ = kInvalidRecordID;
    RecordID sourceID_ = kInvalidRecordID;
    bool identityIsUID_ = false; // (most cards): not kept twice
    bool readFromCard_ = false;
    bool photoChanged_ = false;
    std::string uid_;
    // When not the UID (few cards): shared by the person's copies.
    std::shared_ptr<const std::string> identity_;
    CardLocation location_;
    PersonValues values_;
    std::shared_ptr<const PersonValues> original_; // from beginEditing(): the values read
    std::shared_ptr<PhotoData> photo_;
};

// Whether the card is a group (vCard 4 KIND:group, or Apple's
// X-ADDRESSBOOKSERVER-KIND:group in vCard 3).
bool isGroupCard(const VCardCard& card);
// The UIDs a group card names as members (MEMBER / X-ADDRESSBOOKSERVER-MEMBER,
// "urn:uuid:" removed).
std::vector<std::string> groupMemberUIDs(const VCardCard& card);
// A UID value without a "urn:uuid:" prefix.
std::string normalizedUID(std::string_view uid);
// A new random UUID string (upper case, 36 characters).
std::string newUUIDString();
// Whether a property of that (upper-case) name holds a date the person
// keeps as an anniversary: ANNIVERSARY and the spellings other address books
// write (X-EVOLUTION-ANNIVERSARY, X-MS-ANNIVERSARY, X-ANNIVERSARY,
// X-KADDRESSBOOK-X-ANNIVERSARY).
bool isAnniversaryProperty(std::string_view name);

} // namespace contacts
