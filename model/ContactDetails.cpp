/*
 * Reads a contact's emails, phone numbers and postal addresses from the device's Contacts for
 * display. people() maps the contact to its Contacts record through the ContactsMap, then keeps
 * each linked record that lies in a selected source. Each getter walks those records in order,
 * drops empty and repeated values, and turns the Contacts label into the label text shown. A
 * contact of any other source gives empty lists.
 */
#include "model/ContactDetails.h"

#include "model/Contact.h"
#include "model/ContactsMap.h"
#include "model/ModelTypes.h"
#include "model/TextHelpers.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Text.h"

#include <algorithm>

namespace morvaines {

namespace {

// The label's text as the app shows it. Standard labels come from the
// Contacts as "_$!<Home>!$_"; the app's label texts take "_$!<Home>!".
std::string labelText(const std::string& label) {
    // An empty label is shown as the localised "Other".
    if (label.empty())
        return addressBookLabel(fnd::localizedString("OtherLabel", "Other"));
    constexpr std::string_view prefix = "_$!<", suffix = ">!$_";
    // A standard label must be longer than its two markers together. Example: "_$!<Home>!$_" (12
    // characters) loses its last two and becomes "_$!<Home>!", while a custom label such as "Gym"
    // goes to addressBookLabel unchanged.
    if (label.size() > prefix.size() + suffix.size() && label.compare(0, prefix.size(), prefix) == 0 &&
        label.compare(label.size() - suffix.size(), suffix.size(), suffix) == 0)
        return addressBookLabel(label.substr(0, label.size() - 2));
    return addressBookLabel(label);
}

// Keeps the ASCII digits only, so "+33 1-23" and "33123" give the same key "33123".
std::string digitsOnly(const std::string& s) {
    std::string digits;
    for (char c : s)
        if (c >= '0' && c <= '9')
            digits.push_back(c);
    return digits;
}

bool equalIgnoringDiacritics(const std::string& a, const std::string& b) {
    return fnd::equalsFolded(a, b, fnd::TextMatch{false, true});
}

} // namespace

// Holds references only, so the book, map and selection must outlive the reader.
ContactDetailsReader::ContactDetailsReader(const contacts::AddressBook& book, const ContactsMap& map,
                                           SourceSelection& selection)
    : book_(book), map_(map), selection_(selection) {}

std::vector<contacts::PersonPtr> ContactDetailsReader::people(Contact& contact) {
    std::vector<contacts::PersonPtr> result;
    // A missing source reads as -1 and never matches the Contacts source.
    if (contact.source().value_or(-1) != ContactSourceAddressBook)
        return result;
    contacts::RecordID id = map_.recordIDForContact(contact);
    if (id == contacts::kInvalidRecordID)
        return result;
    contacts::PersonPtr person = book_.personWithRecordID(id);
    if (!person)
        return result;
    // Linked records outside every selected source are left out, so their values are never shown.
    for (const auto& linked : book_.linkedPeople(*person))
        if (selection_.isRecordInASelectedSource(book_, *linked))
            result.push_back(linked);
    return result;
}

std::vector<ContactEmailAddress> ContactDetailsReader::getEmailAddresses(Contact& contact) {
    std::vector<ContactEmailAddress> result;
    for (const auto& person : people(contact)) {
        for (const auto& value : person->emails()) {
            if (value.value.empty())
                continue;
            // The first spelling met keeps its label; a later one equal to it by
            // equalIgnoringDiacritics is dropped, across all linked records.
            bool seen = std::any_of(result.begin(), result.end(), [&](const ContactEmailAddress& e) {
                return equalIgnoringDiacritics(e.email, value.value);
            });
            if (!seen)
                result.push_back({labelText(value.label), value.value});
        }
    }
    return result;
}

std::vector<ContactPhoneNumber> ContactDetailsReader::getPhoneNumbers(Contact& contact) {
    std::vector<ContactPhoneNumber> result;
    std::vector<std::string> digits;
    for (const auto& person : people(contact)) {
        for (const auto& value : person->phones()) {
            if (value.value.empty())
                continue;
            // Numbers are compared by their digits alone, and the one kept shows its own
            // formatting and label. A value with no digits gives the key "", so only the first
            // such value is kept.
            std::string key = digitsOnly(value.value);
            if (std::find(digits.begin(), digits.end(), key) != digits.end())
                continue;
            digits.push_back(std::move(key));
            result.push_back({labelText(value.label), value.value});
        }
    }
    return result;
}

std::vector<ContactMessageAddress> ContactDetailsReader::getMessagingAddresses(Contact& contact) {
    std::vector<ContactMessageAddress> result;
    // Phones come before emails, each list already without repeats; people() is looked up once per
    // list.
    for (auto& phone : getPhoneNumbers(contact))
        result.push_back({std::move(phone.label), std::move(phone.number)});
    for (auto& mail : getEmailAddresses(contact))
        result.push_back({std::move(mail.label), std::move(mail.email)});
    return result;
}

ContactAddress ContactDetailsReader::addressLines(const contacts::PostalAddress& address) {
    // The city line joins the parts that are present with their separators. Example: city "Lyon",
    // no state and postal code "69001" give "Lyon, 69001 " with its trailing space.
    std::string cityLine;
    if (!address.city.empty())
        cityLine += address.city + ", ";
    if (!address.state.empty())
        cityLine += address.state + " ";
    if (!address.postalCode.empty())
        cityLine += address.postalCode + " ";

    ContactAddress lines;
    // Without a street every line stays empty, and getMailingAddresses then skips the address.
    if (address.street.empty())
        return lines;
    std::string street = fnd::trimWhitespaceAndNewlines(address.street);
    std::vector<std::string> parts = fnd::splitString(street, "\n");
    // One street line puts the city line second. With more, the first two street lines come first
    // and the city line third, and further street lines are not shown.
    if (parts.size() <= 1) {
        lines.address1 = street;
        lines.address2 = cityLine;
    } else {
        lines.address1 = parts[0];
        lines.address2 = parts[1];
        lines.address3 = cityLine;
    }
    return lines;
}

std::vector<ContactAddress> ContactDetailsReader::getMailingAddresses(Contact& contact) {
    std::vector<ContactAddress> result;
    for (const auto& person : people(contact)) {
        for (const auto& value : person->addresses()) {
            ContactAddress lines = addressLines(value.value);
            // Repeats are found by the first street line alone, so two addresses that share it but
            // differ in city keep only the first.
            if (lines.address1.empty())
                continue;
            bool seen = std::any_of(result.begin(), result.end(), [&](const ContactAddress& a) {
                return equalIgnoringDiacritics(a.address1, lines.address1);
            });
            if (seen)
                continue;
            // The label is worked out only for addresses that are kept.
            lines.label = labelText(value.label);
            result.push_back(std::move(lines));
        }
    }
    return result;
}

} // namespace morvaines
