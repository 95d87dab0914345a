#pragma once

// A person of the device's Contacts: names, birthday, labelled dates, mail
// addresses, phone numbers, postal addresses, message accounts and a photo,
// read from one vCard and written back into it.

#include "platform/contacts/ContactDate.h"
#include "platform/contacts/VCard.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace contacts {

using RecordID = std::int32_t;
inline constexpr RecordID kInvalidRecordID = -1;

template <typename T> struct LabeledValue {
    std::string label; // a standard label ("_$!<Home>!$_") or the person's own text
    T value;
    bool operator==(const LabeledValue&) const = default;
};

struct PostalAddress {
    std::string street; // lines separated by "\n"
    std::string city;
    std::string state;
    std::string postalCode;
    std::string country;
    std::string countryCode; // ISO code, lower case ("cz"), may be empty
    bool operator==(const PostalAddress&) const = default;
};

// An instant-messaging account.
struct MessageAccount {
    std::string service;  // "AIM", "Jabber", "Skype" ... (the vCard's service name)
    std::string username; // the account
    bool operator==(const MessageAccount&) const = default;
};

enum class CompositeNameFormat { FirstNameFirst = 0, LastNameFirst = 1 };
enum class SortOrdering { ByFirstName = 0, ByLastName = 1 };
// The preferences of a Contacts database that has none set.
inline constexpr SortOrdering kDefaultSortOrdering = SortOrdering::ByLastName;
inline constexpr CompositeNameFormat kDefaultCompositeNameFormat = CompositeNameFormat::FirstNameFirst;
enum class ImageFormat { Thumbnail = 0, OriginalSize = 1 };

// The largest photo read from a card (decoded bytes); a larger one is left
// out with a log line (the card itself is kept).
inline constexpr std::size_t kMaximumPhotoBytes = 10 * 1024 * 1024;
// The side of the square thumbnail, in pixels.
inline constexpr int kThumbnailPixels = 160;

class Person {
public:
    // A new person that is in no source yet (AddressBook::addPerson saves it).
    Person();

    RecordID recordID() const { return recordID_; }
    RecordID sourceID() const { return sourceID_; }
    // The vCard UID; people of different sources with one UID are linked.
    const std::string& uid() const { return uid_; }

    const std::optional<std::string>& firstName() const { return data_.firstName; }
    const std::optional<std::string>& lastName() const { return data_.lastName; }
    const std::optional<std::string>& middleName() const { return data_.middleName; }
    const std::optional<std::string>& nickname() const { return data_.nickname; }
    const std::optional<std::string>& organization() const { return data_.organization; }
    // An empty text counts as no name.
    void setFirstName(std::optional<std::string> name);
    void setLastName(std::optional<std::string> name);

    const std::optional<ContactDate>& birthday() const { return data_.birthday; }
    void setBirthday(std::optional<ContactDate> birthday) { data_.birthday = birthday; }
    // The birthday as the absolute time of the environment's zone (see ContactDate).
    std::optional<fnd::Date> birthdayDate() const;

    const std::vector<LabeledValue<ContactDate>>& dates() const { return data_.dates; }
    void setDates(std::vector<LabeledValue<ContactDate>> dates) { data_.dates = std::move(dates); }
    const std::vector<LabeledValue<std::string>>& emails() const { return data_.emails; }
    void setEmails(std::vector<LabeledValue<std::string>> v) { data_.emails = std::move(v); }
    const std::vector<LabeledValue<std::string>>& phones() const { return data_.phones; }
    void setPhones(std::vector<LabeledValue<std::string>> v) { data_.phones = std::move(v); }
    const std::vector<LabeledValue<PostalAddress>>& addresses() const { return data_.addresses; }
    void setAddresses(std::vector<LabeledValue<PostalAddress>> v) { data_.addresses = std::move(v); }
    const std::vector<LabeledValue<MessageAccount>>& messageAccounts() const { return data_.messageAccounts; }
    void setMessageAccounts(std::vector<LabeledValue<MessageAccount>> v) {
        data_.messageAccounts = std::move(v);
    }

    bool hasImageData() const { return data_.image != nullptr; }
    // The photo as stored, or a square JPEG thumbnail of it (made once, on
    // first request; the photo itself when it can't be decoded). Null when
    // the person has no photo.
    std::shared_ptr<const std::vector<std::uint8_t>>
    imageData(ImageFormat format = ImageFormat::OriginalSize) const;
    void setImageData(std::vector<std::uint8_t> bytes);
    void removeImageData();

    // The name shown in lists: the names present in the given order, joined
    // by spaces; the organisation or nickname for a person without names.
    std::string compositeName(CompositeNameFormat format = CompositeNameFormat::FirstNameFirst) const;

    // Whether anything differs from what was read from the file.
    bool hasChanges() const;

    // The person of one card (nullopt for a card that is no person, such as
    // a group). Problems with single properties (a bad date, a photo too
    // large, broken base64) are appended to `problems` and the property is
    // left out.
    static std::optional<Person> fromCard(std::shared_ptr<const VCardCard> card,
                                          std::vector<std::string>& problems);
    // The card text for this person: the properties read from the file that
    // were not changed are written back verbatim (also those this class does
    // not understand), the changed ones are written anew in the card's
    // version (3.0 for a new person).
    // `base` is the card as the file holds it now (default: the card read);
    // properties changed there by someone else are kept unless this person
    // changed the same family of properties.
    std::string cardText(std::shared_ptr<const VCardCard> base = nullptr) const;

    // Where the person lives (set by the database).
    const std::filesystem::path& file() const { return file_; }
    const std::shared_ptr<const VCardCard>& card() const { return card_; }
    void setLocation(RecordID recordID, RecordID sourceID, std::filesystem::path file);
    void setUID(std::string uid) { uid_ = std::move(uid); }
    // The folded name keys the name index holds (first, last, both orders).
    const std::vector<std::string>& searchKeys() const { return searchKeys_; }
    void computeSearchKeys();

private:
    struct Data {
        std::optional<std::string> firstName, lastName, middleName, nickname, organization;
        std::optional<ContactDate> birthday;
        std::vector<LabeledValue<ContactDate>> dates;
        std::vector<LabeledValue<std::string>> emails, phones;
        std::vector<LabeledValue<PostalAddress>> addresses;
        std::vector<LabeledValue<MessageAccount>> messageAccounts;
        std::shared_ptr<const std::vector<std::uint8_t>> image;
    };
    struct ThumbnailCache;

    RecordID recordID_ = kInvalidRecordID;
    RecordID sourceID_ = kInvalidRecordID;
    std::string uid_;
    std::filesystem::path file_;
    std::shared_ptr<const VCardCard> card_; // the card read, null for a new person
    Data data_;
    std::shared_ptr<const Data> original_; // as read, for telling changed properties apart
    std::shared_ptr<ThumbnailCache> thumbnail_;
    std::vector<std::string> searchKeys_;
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

} // namespace contacts
