#pragma once

// The values of a person of the device's Contacts, and the packed form in
// which the people read from the address books keep them: one block of
// memory holding fixed-size records (offsets and lengths into the block,
// the parts of a date as numbers) followed by the texts themselves. A
// person read from a card thus keeps one allocation for all its values
// instead of a string or a list for each, and the threads that parse cards
// seldom wait for the one heap.

#include "platform/contacts/ContactDate.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace contacts {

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

// The order the card's formatted name (FN) gives the names in: the given
// name first, or the family name first (as Chinese, Japanese, Korean and
// Hungarian names are written), with a space or, as in Chinese and Japanese,
// joined.
enum class NameOrder : std::uint8_t { GivenFirst, FamilyFirst, FamilyFirstJoined };

// A person's values, each in an object of its own (for editing, and for
// handing out lists).
struct PersonData {
    std::optional<std::string> firstName, lastName, middleName, nickname, organization;
    NameOrder nameOrder = NameOrder::GivenFirst;
    std::optional<ContactDate> birthday;
    std::vector<LabeledValue<ContactDate>> dates;
    std::vector<LabeledValue<std::string>> emails, phones;
    std::vector<LabeledValue<PostalAddress>> addresses;
    std::vector<LabeledValue<MessageAccount>> messageAccounts;
    bool operator==(const PersonData&) const = default;
};

// PersonData packed into one block. Equal values pack into equal bytes, so
// two packs compare by their bytes. Values without anything in them take
// no block at all.
class PersonValues {
public:
    enum Name { FirstName, LastName, MiddleName, Nickname, Organization, NameCount };
    enum List { Dates, Emails, Phones, Addresses, MessageAccounts, ListCount };

    PersonValues() = default;
    explicit PersonValues(const PersonData& data);
    PersonValues(const PersonValues& other);
    PersonValues& operator=(const PersonValues& other);
    PersonValues(PersonValues&&) noexcept = default;
    PersonValues& operator=(PersonValues&&) noexcept = default;

    std::optional<std::string_view> name(Name which) const;
    NameOrder nameOrder() const;
    std::optional<ContactDate> birthday() const;
    std::size_t count(List list) const;
    PersonData unpacked() const;
    std::vector<LabeledValue<ContactDate>> dates() const;
    std::vector<LabeledValue<std::string>> emails() const;
    std::vector<LabeledValue<std::string>> phones() const;
    std::vector<LabeledValue<PostalAddress>> addresses() const;
    std::vector<LabeledValue<MessageAccount>> messageAccounts() const;

    // The block's bytes (empty for no values), and the values of bytes
    // taken from elsewhere (the card cache): nullopt unless they are
    // a block as packed here.
    std::string_view bytes() const;
    static std::optional<PersonValues> fromBytes(std::string_view bytes);

    bool operator==(const PersonValues& other) const { return bytes() == other.bytes(); }

private:
    struct Span;
    std::string_view text(const Span& span) const;
    const std::uint32_t* records(List list) const;
    std::vector<LabeledValue<std::string>> labeledTexts(List list) const;

    std::unique_ptr<std::uint32_t[]> words_;
};

} // namespace contacts
