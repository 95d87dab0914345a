#include "platform/contacts/Person.h"

#include "platform/contacts/Digest.h"
#include "platform/contacts/Labels.h"
#include "platform/contacts/NameIndex.h"
#include "platform/foundation/AsciiText.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RandomUUID.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/Image.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <mutex>
#include <set>

namespace contacts {

// A person's photo: bytes given in code, or read from the card's file on
// first use; and the thumbnail made from it.
struct Person::PhotoData {
    CardLocation card; // where to read it (unused once `bytes` is set)
    std::once_flag loaded;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    std::once_flag thumbnailMade;
    std::shared_ptr<const std::vector<std::uint8_t>> thumbnail;
};

namespace {

using fnd::equalsIgnoringAsciiCase;

std::optional<std::string> nonEmpty(std::string s) {
    s = fnd::trimWhitespaceAndNewlines(s);
    if (s.empty())
        return std::nullopt;
    return s;
}

// A text cut to `limit` characters, said in `problems`.
void boundLength(std::string& text, std::size_t limit, std::string_view what,
                 std::vector<std::string>& problems) {
    const std::size_t bytes = text.size();
    if (fnd::truncateToUtf16Units(text, limit))
        problems.push_back(std::string(what) + " of " + std::to_string(bytes) + " bytes is cut to " +
                           std::to_string(limit) + " characters");
}

// Families of properties that the person reads and writes as a whole.
enum Family { None, Names, Birthday, Dates, Emails, Phones, Addresses, Accounts, Photo, FamilyCount };

struct ServiceName {
    const char* property; // X-AIM ...
    const char* service;  // "AIM"
    const char* scheme;   // the IMPP URI scheme
};
const ServiceName kServices[] = {
    {"X-AIM", "AIM", "aim"},
    {"X-JABBER", "Jabber", "xmpp"},
    {"X-ICQ", "ICQ", "aim"},
    {"X-MSN", "MSN", "msnim"},
    {"X-YAHOO", "Yahoo", "ymsgr"},
    {"X-SKYPE", "Skype", "skype"},
    {"X-QQ", "QQ", "x-apple"},
    {"X-GOOGLE-TALK", "GoogleTalk", "xmpp"},
    {"X-GADUGADU", "GaduGadu", "x-apple"},
    {"X-FACEBOOK", "Facebook", "xmpp"},
};

const ServiceName* serviceForProperty(std::string_view name) {
    for (const auto& s : kServices)
        if (name == s.property)
            return &s;
    return nullptr;
}

Family familyOf(std::string_view name) {
    if (name == "N" || name == "FN")
        return Names;
    if (name == "BDAY")
        return Birthday;
    if (name == "X-ABDATE" || isAnniversaryProperty(name))
        return Dates;
    if (name == "EMAIL")
        return Emails;
    if (name == "TEL")
        return Phones;
    if (name == "ADR")
        return Addresses;
    if (name == "IMPP" || serviceForProperty(name))
        return Accounts;
    if (name == "PHOTO")
        return Photo;
    return None;
}

std::optional<int> omitYear(const VCardProperty& p) {
    for (const auto& v : p.parameterValues("X-APPLE-OMIT-YEAR")) {
        try {
            return std::stoi(v);
        } catch (...) {
        }
    }
    return std::nullopt;
}

// The label of a property: its group's X-ABLabel, else its TYPE values. A
// date labelled plainly "Anniversary" (as large providers' CardDAV servers
// write it) is the standard anniversary.
std::string labelFor(const VCardCard& card, const VCardProperty& p, LabelKind kind) {
    if (!p.group.empty()) {
        for (const auto& q : card.properties)
            if (q.name == "X-ABLABEL" && equalsIgnoringAsciiCase(q.group, p.group)) {
                std::string label = unescapeText(q.value);
                if (kind == LabelKind::Date &&
                    equalsIgnoringAsciiCase(fnd::trimWhitespace(label), "anniversary"))
                    return kLabelAnniversary;
                if (!label.empty())
                    return label;
            }
    }
    if (kind == LabelKind::Date && isAnniversaryProperty(p.name))
        return kLabelAnniversary;
    return labelFromTypes(kind, p.parameterValues("TYPE"));
}

// The order the formatted name `fn` gives the names in: the family name
// first (with the middle name after the given one, or none), with a space or
// joined; anything else (the given name first, other words) is the usual
// order.
NameOrder nameOrderOf(std::string_view fn, const std::string& first, const std::string& last,
                      const std::optional<std::string>& middle) {
    // Most cards begin with the given name as a word: no more to look at.
    const std::size_t start = fn.find_first_not_of(" \t");
    const std::string_view begins = start == std::string_view::npos ? std::string_view() : fn.substr(start);
    const bool givenWordFirst =
        begins.starts_with(first) &&
        (begins.size() == first.size() || begins[first.size()] == ' ' || begins[first.size()] == '\t');
    if (givenWordFirst || !begins.starts_with(last))
        return NameOrder::GivenFirst;
    std::string written;
    for (const std::string& word : fnd::splitByWhitespace(fn))
        written += (written.empty() ? "" : " ") + word;
    const std::string tail = middle ? " " + *middle : std::string();
    if (written == first + " " + last || written == first + tail + " " + last)
        return NameOrder::GivenFirst;
    if (written == last + " " + first || written == last + " " + first + tail)
        return NameOrder::FamilyFirst;
    if (written == last + first || written == last + first + tail)
        return NameOrder::FamilyFirstJoined;
    return NameOrder::GivenFirst;
}

std::string mediaTypeOf(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() >= 8 && bytes[0] == 0x89 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G')
        return "PNG";
    if (bytes.size() >= 6 && bytes[0] == 'G' && bytes[1] == 'I' && bytes[2] == 'F')
        return "GIF";
    return "JPEG";
}

std::optional<std::vector<std::uint8_t>> readPhoto(const VCardProperty& p,
                                                   std::vector<std::string>& problems) {
    if (p.oversized)
        return std::nullopt; // the reader said so
    std::string_view value = p.value;
    std::string_view base64;
    if (value.substr(0, 5) == "data:") {
        std::size_t comma = value.find(',');
        if (comma == std::string_view::npos ||
            value.substr(0, comma).find(";base64") == std::string_view::npos) {
            problems.push_back("PHOTO data URI that is not base64 left out");
            return std::nullopt;
        }
        base64 = value.substr(comma + 1);
    } else {
        bool encoded = false;
        for (const auto& e : p.parameterValues("ENCODING"))
            if (equalsIgnoringAsciiCase(e, "b") || equalsIgnoringAsciiCase(e, "BASE64"))
                encoded = true;
        if (!encoded)
            return std::nullopt; // a link (VALUE=uri): not fetched
        base64 = value;
    }
    std::size_t size = base64DecodedSize(base64);
    if (size > kMaximumPhotoBytes) {
        problems.push_back("PHOTO of " + std::to_string(size) + " bytes is larger than the limit, left out");
        return std::nullopt;
    }
    auto bytes = decodeBase64(base64, kMaximumPhotoBytes);
    if (!bytes || bytes->empty()) {
        problems.push_back("PHOTO with broken base64 left out");
        return std::nullopt;
    }
    return bytes;
}

// A centred square of the photo scaled to the thumbnail size, as JPEG.
std::shared_ptr<const std::vector<std::uint8_t>>
makeThumbnail(const std::shared_ptr<const std::vector<std::uint8_t>>& image) {
    auto decoded = gfx::Image::decode(*image, gfx::Size{kThumbnailPixels, kThumbnailPixels}, 1);
    if (!decoded) {
        fnd::logValues(fnd::LogLevel::Warning, "Contacts: photo can't be decoded for a thumbnail: ",
                       decoded.error().localizedDescription());
        return image;
    }
    auto upright = (*decoded)->upright();
    int w = upright->pixelWidth(), h = upright->pixelHeight();
    int side = std::min(w, h);
    if (side <= 0)
        return image;
    int x0 = (w - side) / 2, y0 = (h - side) / 2;
    int out = std::min(side, kThumbnailPixels);
    std::vector<uint32_t> pixels(static_cast<std::size_t>(out) * out);
    const uint32_t* src = upright->pixels();
    // Box filter: every output pixel averages the source pixels it covers.
    for (int oy = 0; oy < out; ++oy) {
        int sy0 = y0 + oy * side / out, sy1 = std::max(sy0 + 1, y0 + (oy + 1) * side / out);
        for (int ox = 0; ox < out; ++ox) {
            int sx0 = x0 + ox * side / out, sx1 = std::max(sx0 + 1, x0 + (ox + 1) * side / out);
            std::uint64_t a = 0, r = 0, g = 0, b = 0, n = 0;
            for (int sy = sy0; sy < sy1; ++sy)
                for (int sx = sx0; sx < sx1; ++sx) {
                    uint32_t p = src[static_cast<std::size_t>(sy) * w + sx];
                    a += p >> 24;
                    r += (p >> 16) & 0xff;
                    g += (p >> 8) & 0xff;
                    b += p & 0xff;
                    ++n;
                }
            pixels[static_cast<std::size_t>(oy) * out + ox] =
                static_cast<uint32_t>(((a / n) << 24) | ((r / n) << 16) | ((g / n) << 8) | (b / n));
        }
    }
    auto thumb =
        gfx::Image::create(out, out, std::move(pixels), 1, gfx::Image::Orientation::Up, upright->hasAlpha());
    return std::make_shared<const std::vector<std::uint8_t>>(thumb->jpegData(0.8));
}

// The photo of the card at `card`, read again from its file; null (logged)
// when the card is not there any more.
std::shared_ptr<const std::vector<std::uint8_t>> readPhotoFromFile(const CardLocation& card) {
    std::string bytes;
    std::ifstream in(card.path.c_str(), std::ios::binary);
    if (card.utf16) {
        // The range is one of the file's text converted to UTF-8.
        std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string text = decodeVCardFile(std::move(file));
        if (card.end <= text.size())
            bytes = text.substr(card.begin, card.end - card.begin);
    } else {
        bytes.resize(card.end - card.begin);
        if (!in || !in.seekg(static_cast<std::streamoff>(card.begin)) ||
            !in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
            bytes.clear();
    }
    if (bytes.empty() || digest64(bytes) != card.digest) {
        fnd::logValues(fnd::LogLevel::Warning, "Contacts: the photo of card ", card.index + 1, " of ",
                       card.file(), " can't be read: the card has changed");
        return nullptr;
    }
    VCardParseResult parsed = parseVCards(bytes);
    if (parsed.cards.empty())
        return nullptr;
    std::vector<std::string> problems;
    for (const auto& p : parsed.cards.front().properties)
        if (p.name == "PHOTO")
            if (auto photo = readPhoto(p, problems))
                return std::make_shared<const std::vector<std::uint8_t>>(std::move(*photo));
    return nullptr;
}

} // namespace

bool isAnniversaryProperty(std::string_view name) {
    return name == "ANNIVERSARY" || name == "X-EVOLUTION-ANNIVERSARY" || name == "X-MS-ANNIVERSARY" ||
           name == "X-ANNIVERSARY" || name == "X-KADDRESSBOOK-X-ANNIVERSARY";
}

std::string normalizedUID(std::string_view uid) {
    std::string s = fnd::trimWhitespaceAndNewlines(uid);
    // Control characters would break the record id map's lines.
    for (auto& c : s)
        if (static_cast<unsigned char>(c) < 0x20)
            c = '_';
    if (s.size() > 9 && equalsIgnoringAsciiCase(std::string_view(s).substr(0, 9), "urn:uuid:"))
        s = s.substr(9);
    return s;
}

std::string newUUIDString() {
    return fnd::randomUUIDString();
}

bool isGroupCard(const VCardCard& card) {
    for (const char* name : {"KIND", "X-ADDRESSBOOKSERVER-KIND"}) {
        auto kind = card.text(name);
        if (kind && equalsIgnoringAsciiCase(fnd::trimWhitespace(*kind), "group"))
            return true;
    }
    return false;
}

std::vector<std::string> groupMemberUIDs(const VCardCard& card) {
    std::vector<std::string> out;
    for (const auto& p : card.properties)
        if (p.name == "MEMBER" || p.name == "X-ADDRESSBOOKSERVER-MEMBER")
            out.push_back(normalizedUID(unescapeText(p.value)));
    return out;
}

Person::Person() = default;

void Person::setFirstName(std::optional<std::string> name) {
    edit([&](Data& d) { d.firstName = name ? nonEmpty(*name) : std::nullopt; });
}

void Person::setLastName(std::optional<std::string> name) {
    edit([&](Data& d) { d.lastName = name ? nonEmpty(*name) : std::nullopt; });
}

void Person::setBirthday(std::optional<ContactDate> birthday) {
    edit([&](Data& d) { d.birthday = birthday; });
}

void Person::setDates(std::vector<LabeledValue<ContactDate>> dates) {
    edit([&](Data& d) { d.dates = std::move(dates); });
}

void Person::setEmails(std::vector<LabeledValue<std::string>> v) {
    edit([&](Data& d) { d.emails = std::move(v); });
}

void Person::setPhones(std::vector<LabeledValue<std::string>> v) {
    edit([&](Data& d) { d.phones = std::move(v); });
}

void Person::setAddresses(std::vector<LabeledValue<PostalAddress>> v) {
    edit([&](Data& d) { d.addresses = std::move(v); });
}

void Person::setMessageAccounts(std::vector<LabeledValue<MessageAccount>> v) {
    edit([&](Data& d) { d.messageAccounts = std::move(v); });
}

std::optional<fnd::Date> Person::birthdayDate() const {
    const auto birthday = values_.birthday();
    if (!birthday)
        return std::nullopt;
    return birthday->absoluteDate();
}

std::shared_ptr<const std::vector<std::uint8_t>> Person::imageData(ImageFormat format) const {
    if (!photo_)
        return nullptr;
    PhotoData& photo = *photo_;
    std::call_once(photo.loaded, [&] { photo.bytes = readPhotoFromFile(photo.card); });
    if (format == ImageFormat::OriginalSize || !photo.bytes)
        return photo.bytes;
    std::call_once(photo.thumbnailMade, [&] { photo.thumbnail = makeThumbnail(photo.bytes); });
    return photo.thumbnail;
}

void Person::setImageData(std::vector<std::uint8_t> bytes) {
    if (bytes.empty()) {
        removeImageData();
        return;
    }
    auto photo = std::make_shared<PhotoData>();
    auto shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    std::call_once(photo->loaded, [&] { photo->bytes = std::move(shared); });
    photo_ = std::move(photo);
    photoChanged_ = true;
}

void Person::removeImageData() {
    photoChanged_ = photoChanged_ || photo_ != nullptr;
    photo_.reset();
}

std::string Person::compositeName(CompositeNameFormat format) const {
    using V = PersonValues;
    const V::Name firstNameFirst[] = {V::FirstName, V::MiddleName, V::LastName};
    const V::Name lastNameFirst[] = {V::LastName, V::FirstName, V::MiddleName};
    const NameOrder order = values_.nameOrder();
    if (order != NameOrder::GivenFirst)
        format = CompositeNameFormat::LastNameFirst;
    std::string out;
    for (V::Name name : format == CompositeNameFormat::FirstNameFirst ? firstNameFirst : lastNameFirst)
        if (const auto part = values_.name(name)) {
            if (!out.empty() && !(order == NameOrder::FamilyFirstJoined && name == V::FirstName))
                out += ' ';
            out += *part;
        }
    if (out.empty() && !values_.name(V::FirstName) && !values_.name(V::MiddleName) &&
        !values_.name(V::LastName)) {
        if (const auto organization = values_.name(V::Organization))
            return std::string(*organization);
        if (const auto nickname = values_.name(V::Nickname))
            return std::string(*nickname);
    }
    return out;
}

void Person::appendSearchKeys(std::string& keys, std::vector<std::size_t>& ends) const {
    // Folded into buffers that stay with the thread: a snapshot's name index
    // folds every person's names, on several threads sharing one heap.
    thread_local std::string first, last, middle;
    auto fold = [this](PersonValues::Name name, std::string& out) {
        if (const auto text = values_.name(name))
            NameIndex::foldInto(*text, out);
        else
            out.clear();
    };
    auto add = [&](std::initializer_list<std::string_view> words) {
        bool apart = false;
        for (std::string_view word : words) {
            if (std::exchange(apart, true))
                keys += ' ';
            keys += word;
        }
        ends.push_back(keys.size());
    };
    fold(PersonValues::FirstName, first);
    fold(PersonValues::LastName, last);
    if (!first.empty())
        add({first});
    if (!last.empty())
        add({last});
    if (!first.empty() && !last.empty()) {
        add({first, last});
        add({last, first});
        fold(PersonValues::MiddleName, middle);
        if (!middle.empty())
            add({first, middle, last});
    }
    if (first.empty() && last.empty()) {
        std::string other;
        NameIndex::foldInto(compositeName(), other);
        if (!other.empty())
            add({other});
    }
}

std::vector<std::string> Person::searchKeys() const {
    std::string text;
    std::vector<std::size_t> ends;
    appendSearchKeys(text, ends);
    std::vector<std::string> keys;
    std::size_t begin = 0;
    for (const std::size_t end : ends) {
        keys.push_back(text.substr(begin, end - begin));
        begin = end;
    }
    return keys;
}

bool Person::hasChanges() const {
    if (!readFromCard_)
        return true;
    return photoChanged_ || (original_ && !(*original_ == values_));
}

void Person::beginEditing() {
    if (!original_)
        original_ = std::make_shared<const PersonValues>(values_);
}

const std::string& Person::noText() {
    static const std::string none;
    return none;
}

void Person::setLocation(RecordID recordID, RecordID sourceID) {
    recordID_ = recordID;
    sourceID_ = sourceID;
}

void Person::setUID(std::string uid) {
    if (identityIsUID_) {
        // The identity stays the card's old UID.
        identity_ = std::make_shared<const std::string>(uid_);
        identityIsUID_ = false;
    }
    uid_ = std::move(uid);
}

void Person::setIdentity(std::string identity) {
    identityIsUID_ = !identity.empty() && identity == uid_;
    identity_ = identityIsUID_ || identity.empty() ? nullptr
                                                   : std::make_shared<const std::string>(std::move(identity));
}

void Person::setCardLocation(CardLocation location) {
    location_ = std::move(location);
    readFromCard_ = true;
    if (photo_ && !photoChanged_) {
        // Photos read from a card are read again from there.
        auto photo = std::make_shared<PhotoData>();
        photo->card = location_;
        photo_ = std::move(photo);
    }
}

Person Person::fromStoredValues(Data data, std::string uid, bool hasPhoto) {
    return fromStoredValues(PersonValues(data), std::move(uid), hasPhoto);
}

Person Person::fromStoredValues(PersonValues values, std::string uid, bool hasPhoto) {
    Person person;
    person.values_ = std::move(values);
    person.uid_ = std::move(uid);
    person.readFromCard_ = true;
    if (hasPhoto)
        person.photo_ = std::make_shared<PhotoData>();
    return person;
}

namespace {

// Empties the values, keeping the lists' room for the next card.
void clearKeepingRoom(PersonData& d) {
    for (auto* name : {&d.firstName, &d.lastName, &d.middleName, &d.nickname, &d.organization})
        name->reset();
    d.birthday.reset();
    d.dates.clear();
    d.emails.clear();
    d.phones.clear();
    d.addresses.clear();
    d.messageAccounts.clear();
}

// The names of a card (N, NICKNAME, ORG, FN when N has none) and the order
// its FN writes them in, each cut to the longest a name may be.
void readNames(const VCardCard& card, PersonData& d, std::vector<std::string>& problems) {
    if (const auto* n = card.first("N")) {
        auto parts = splitStructured(n->value);
        parts.resize(5);
        d.lastName = nonEmpty(parts[0]);
        d.firstName = nonEmpty(parts[1]);
        d.middleName = nonEmpty(parts[2]);
    }
    if (auto nick = card.text("NICKNAME"))
        d.nickname = nonEmpty(*nick);
    if (const auto* org = card.first("ORG"))
        d.organization = nonEmpty(splitStructured(org->value)[0]);
    d.nameOrder = NameOrder::GivenFirst;
    if (!d.firstName && !d.lastName) {
        auto fn = card.text("FN");
        if (fn && nonEmpty(*fn) && nonEmpty(*fn) != d.organization)
            d.firstName = nonEmpty(*fn);
    } else if (d.firstName && d.lastName) {
        if (const auto fn = card.text("FN"))
            d.nameOrder = nameOrderOf(*fn, *d.firstName, *d.lastName, d.middleName);
    }
    for (auto [name, what] : {std::pair{&d.firstName, "first name"},
                              {&d.lastName, "last name"},
                              {&d.middleName, "middle name"},
                              {&d.nickname, "nickname"},
                              {&d.organization, "organization"}})
        if (*name)
            boundLength(**name, kMaximumNameLength, what, problems);
}

// The address of an ADR property (its country code from the X-ABADR of
// its group).
PostalAddress addressOf(const VCardCard& card, const VCardProperty& p) {
    auto parts = splitStructured(p.value);
    parts.resize(7);
    PostalAddress a;
    a.street = parts[2];
    if (!parts[1].empty())
        a.street = a.street.empty() ? parts[1] : a.street + "\n" + parts[1];
    a.city = parts[3];
    a.state = parts[4];
    a.postalCode = parts[5];
    a.country = parts[6];
    if (!p.group.empty())
        for (const auto& q : card.properties)
            if (q.name == "X-ABADR" && equalsIgnoringAsciiCase(q.group, p.group))
                a.countryCode = unescapeText(q.value);
    return a;
}

// The account of an IMPP property (its service from X-SERVICE-TYPE or
// its scheme) or of a service's own property (X-AIM ...).
MessageAccount messageAccountOf(const VCardProperty& p) {
    MessageAccount account;
    std::string v = unescapeText(p.value);
    if (p.name == "IMPP") {
        std::size_t colon = v.find(':');
        std::string scheme = colon == std::string::npos ? std::string() : v.substr(0, colon);
        account.username = colon == std::string::npos ? v : v.substr(colon + 1);
        auto service = p.parameterValues("X-SERVICE-TYPE");
        if (!service.empty())
            account.service = service[0];
        else {
            for (const auto& s : kServices)
                if (equalsIgnoringAsciiCase(scheme, s.scheme)) {
                    account.service = s.service;
                    break;
                }
            if (account.service.empty())
                account.service = scheme;
        }
    } else {
        account.service = serviceForProperty(p.name)->service;
        account.username = v;
    }
    return account;
}

} // namespace

std::optional<Person> Person::fromCard(const VCardCard& card, std::vector<std::string>& problems) {
    if (isGroupCard(card))
        return std::nullopt;
    Person person;
    // The values are gathered in this thread's room, then packed.
    thread_local Data d;
    clearKeepingRoom(d);
    if (auto uid = card.text("UID"))
        person.uid_ = normalizedUID(*uid);
    readNames(card, d, problems);

    // Each property's family, found once, so that the lists get their room
    // at once.
    thread_local std::vector<Family> families;
    families.clear();
    std::size_t counts[FamilyCount] = {};
    for (const auto& p : card.properties) {
        families.push_back(familyOf(p.name));
        ++counts[families.back()];
    }
    d.dates.reserve(counts[Dates]);
    d.emails.reserve(counts[Emails]);
    d.phones.reserve(counts[Phones]);
    d.addresses.reserve(counts[Addresses]);
    d.messageAccounts.reserve(counts[Accounts]);

    auto label = [&](const VCardProperty& p, LabelKind kind) {
        std::string text = labelFor(card, p, kind);
        boundLength(text, kMaximumLabelLength, "label", problems);
        return text;
    };
    std::set<std::pair<std::string, std::string>> seenAccounts;
    for (std::size_t k = 0; k < card.properties.size(); ++k) {
        const VCardProperty& p = card.properties[k];
        switch (families[k]) {
        case Birthday: {
            if (d.birthday)
                break;
            auto date = ContactDate::parse(p.value, omitYear(p));
            if (!date)
                problems.push_back("BDAY is not a date, left out"); // the value itself stays out of the log
            d.birthday = date;
            break;
        }
        case Dates: {
            auto date = ContactDate::parse(p.value, omitYear(p));
            if (!date) {
                problems.push_back(p.name + " is not a date, left out");
                break;
            }
            d.dates.push_back({label(p, LabelKind::Date), *date});
            break;
        }
        case Emails: {
            auto v = nonEmpty(unescapeText(p.value));
            if (v)
                d.emails.push_back({label(p, LabelKind::Email), *v});
            break;
        }
        case Phones: {
            std::string v = unescapeText(p.value);
            if (v.size() > 4 && equalsIgnoringAsciiCase(std::string_view(v).substr(0, 4), "tel:"))
                v = v.substr(4);
            if (auto t = nonEmpty(v))
                d.phones.push_back({label(p, LabelKind::Phone), *t});
            break;
        }
        case Addresses:
            d.addresses.push_back({label(p, LabelKind::Address), addressOf(card, p)});
            break;
        case Accounts: {
            MessageAccount account = messageAccountOf(p);
            if (account.username.empty())
                break;
            if (!seenAccounts.insert({fnd::foldForSearch(account.service, true, false), account.username})
                     .second)
                break; // the same account as IMPP and X-AIM
            d.messageAccounts.push_back({label(p, LabelKind::MessageAccount), account});
            break;
        }
        case Photo: {
            // Kept until the database places the card in its file; from
            // then on it is read from there when asked for.
            if (person.photo_)
                break;
            if (auto bytes = readPhoto(p, problems)) {
                auto photo = std::make_shared<Person::PhotoData>();
                auto shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
                std::call_once(photo->loaded, [&] { photo->bytes = std::move(shared); });
                person.photo_ = std::move(photo);
            }
            break;
        }
        default:
            break;
        }
    }
    person.values_ = PersonValues(d);
    person.readFromCard_ = true;
    return person;
}

namespace {

// What becomes of one of a card's properties when the card is written back.
struct PropertyEdit {
    enum Kind { Keep, Drop, Replace } kind = Keep;
    std::string text;  // Replace: its new lines
    std::string after; // lines written after it
};

// A property that can only hold an anniversary (ANNIVERSARY, X-ANNIVERSARY ...).
bool holdsOnlyAnniversaries(std::string_view name) {
    return name != "X-ABDATE" && isAnniversaryProperty(name);
}

// A date property written anew for `date` in the form its value had
// (`fallback` for what the value does not tell), its name, group and other
// parameters kept. A day without a year is in the year 1604 only in Apple's
// own X-ABDATE: the birthday and anniversaries are read by tools that know
// no X-APPLE-OMIT-YEAR (khard would show the year 1604).
VCardProperty dateWrittenLike(const VCardProperty& p, const ContactDate& date, DateForm fallback) {
    VCardProperty out;
    out.group = p.group;
    out.name = p.name;
    DateForm form = DateForm::of(p.value, omitYear(p), fallback);
    form.yearIn1604 = form.yearIn1604 && p.name == "X-ABDATE";
    for (const auto& parameter : p.parameters) {
        // A text value ("VALUE=text") is a date now.
        const bool text = parameter.name == "VALUE" && parameter.values.size() == 1 &&
                          equalsIgnoringAsciiCase(parameter.values[0], "text");
        if (parameter.name != "X-APPLE-OMIT-YEAR" && !text)
            out.parameters.push_back(parameter);
    }
    if (!date.hasYear() && form.yearIn1604)
        out.parameters.push_back({"X-APPLE-OMIT-YEAR", {std::to_string(ContactDate::kNoYear)}});
    out.value = date.vCardValue(form);
    return out;
}

// REV, the time of the card's last change, in UTC: "19951031T222710Z" or
// "1995-10-31T22:27:10Z".
std::string revisionValue(bool dashes) {
    const double unix = std::floor(fnd::now().unixTime());
    const long days = static_cast<long>(std::floor(unix / 86400));
    const long seconds = static_cast<long>(unix - static_cast<double>(days) * 86400);
    const fnd::YearMonthDay day = fnd::civilFromDays(days);
    char buffer[40];
    std::snprintf(buffer, sizeof buffer,
                  dashes ? "%04d-%02d-%02dT%02ld:%02ld:%02ldZ" : "%04d%02d%02dT%02ld%02ld%02ldZ",
                  static_cast<int>(day.year), static_cast<int>(day.month), static_cast<int>(day.day),
                  seconds / 3600, seconds / 60 % 60, seconds % 60);
    return buffer;
}

} // namespace

namespace {

// A property with no group and no parameters.
VCardProperty propertyOf(std::string name, std::string value) {
    VCardProperty p;
    p.name = std::move(name);
    p.value = std::move(value);
    return p;
}

} // namespace

// The writing of one card, in its steps: the card's properties each kept,
// dropped or replaced (the dates edited in place, the revision stamped),
// and the families of values that changed written anew.
struct Person::CardWriter {
    CardWriter(const Person& who, const VCardCard* from);

    // The card's date properties as read, each with its property.
    struct ReadDate {
        std::size_t property;
        LabeledValue<ContactDate> date;
    };
    // Which date read each date of the person is (none: a new one), and
    // which dates read are taken.
    struct DateMatch {
        std::vector<std::optional<std::size_t>> readFor;
        std::vector<bool> taken;
    };
    // What keeping the dates left: whether the card holds an anniversary
    // property, and the last line of the dates kept.
    struct DatesKept {
        bool anniversaryProperty = false;
        std::optional<std::size_t> lastKept;
    };

    void findGroups();
    Family familyAt(std::size_t k) const;
    static VCardProperty labelProperty(const std::string& group, const std::string& label);
    void add(Family f, VCardProperty p, const std::string& label, LabelKind kind);
    void editBirthday();
    void editDates();
    std::vector<ReadDate> readDates() const;
    DateMatch matchDates(const std::vector<ReadDate>& read) const;
    void dropDatesGone(const std::vector<ReadDate>& read, const DateMatch& match);
    DatesKept rewriteKeptDates(const std::vector<ReadDate>& read, const DateMatch& match);
    void addNewDates(const DateMatch& match, DatesKept kept);
    void generateNames();
    void generateAddresses();
    void generateMessageAccounts();
    void generatePhoto();
    void stampRevision();
    std::string write() const;

    const Person& person;
    const VCardCard* card;
    const std::string version;
    const bool version4;
    const Data d; // the values to write
    const Data o; // the values read
    bool changed[FamilyCount] = {};
    const std::vector<VCardProperty> none;
    const std::vector<VCardProperty>& properties;
    // Dates keep the forms the card writes them in: each date edited stays
    // in its property, in the form of its value; a birthday or date added
    // takes the form of its kind in the card's version.
    const DateForm cardForm;
    // The family of each group ("item1") is the family of its main property.
    std::map<std::string, Family> groupFamily;
    int nextItem = 1;
    std::vector<VCardProperty> generated[FamilyCount];
    std::vector<PropertyEdit> edits;
    std::optional<VCardProperty> revision;
};

Person::CardWriter::CardWriter(const Person& who, const VCardCard* from)
    // A new card is written as vCard 4.
    : person(who), card(from), version(from ? from->version : std::string("4.0")),
      version4(version.substr(0, 1) == "4"), d(who.values_.unpacked()),
      o(who.original_ ? who.original_->unpacked() : d), properties(from ? from->properties : none),
      cardForm(version4 ? kVCard4DateForm : kVCard3DateForm), edits(properties.size()) {
    changed[Names] = !card || d.firstName != o.firstName || d.lastName != o.lastName;
    changed[Birthday] = !card || d.birthday != o.birthday;
    changed[Dates] = !card || d.dates != o.dates;
    changed[Emails] = !card || d.emails != o.emails;
    changed[Phones] = !card || d.phones != o.phones;
    changed[Addresses] = !card || d.addresses != o.addresses;
    changed[Accounts] = !card || d.messageAccounts != o.messageAccounts;
    changed[Photo] = !card || who.photoChanged_;
}

std::string Person::cardText(const VCardCard* card) const {
    CardWriter writer(*this, card);
    writer.findGroups();
    if (writer.changed[Birthday])
        writer.editBirthday();
    if (writer.changed[Dates])
        writer.editDates();
    writer.changed[Birthday] = writer.changed[Dates] = false; // written through the edits
    if (writer.changed[Names])
        writer.generateNames();
    if (writer.changed[Emails])
        for (const auto& e : writer.d.emails)
            writer.add(Emails, propertyOf("EMAIL", escapeText(e.value)), e.label, LabelKind::Email);
    if (writer.changed[Phones])
        for (const auto& t : writer.d.phones)
            writer.add(Phones, propertyOf("TEL", escapeText(t.value)), t.label, LabelKind::Phone);
    if (writer.changed[Addresses])
        writer.generateAddresses();
    if (writer.changed[Accounts])
        writer.generateMessageAccounts();
    if (writer.changed[Photo] && photo_)
        writer.generatePhoto();
    // Every change of the card is the time of its revision.
    if (hasChanges())
        writer.stampRevision();
    return writer.write();
}

// The family of each group, and the number the next group made takes.
void Person::CardWriter::findGroups() {
    for (const auto& p : properties) {
        if (p.group.empty())
            continue;
        std::string g = fnd::lowercased(p.group);
        Family f = familyOf(p.name);
        if (f != None)
            groupFamily[g] = f;
        if (g.size() > 4 && g.substr(0, 4) == "item") {
            try {
                nextItem = std::max(nextItem, std::stoi(g.substr(4)) + 1);
            } catch (...) {
            }
        }
    }
}

Family Person::CardWriter::familyAt(std::size_t k) const {
    Family f = familyOf(properties[k].name);
    if (f == None && !properties[k].group.empty()) {
        auto it = groupFamily.find(fnd::lowercased(properties[k].group));
        if (it != groupFamily.end())
            f = it->second;
    }
    return f;
}

VCardProperty Person::CardWriter::labelProperty(const std::string& group, const std::string& label) {
    VCardProperty l = propertyOf("X-ABLabel", escapeText(label));
    l.group = group;
    return l;
}

// A value generated with its label: as a type where it is a standard
// one, else in a group of its own with an X-ABLabel.
void Person::CardWriter::add(Family f, VCardProperty p, const std::string& label, LabelKind kind) {
    auto types = typesForLabel(kind, label);
    if (kind == LabelKind::Email)
        types.insert(types.begin(), "INTERNET");
    if (!types.empty())
        p.parameters.push_back({"TYPE", types});
    // Dates always carry their label, as Apple's Contacts write them.
    bool custom = kind == LabelKind::Date || !isStandardLabel(label);
    if (custom) {
        p.group = "item" + std::to_string(nextItem++);
        VCardProperty l = labelProperty(p.group, label);
        generated[f].push_back(std::move(p));
        generated[f].push_back(std::move(l));
        return;
    }
    generated[f].push_back(std::move(p));
}

void Person::CardWriter::editBirthday() {
    std::optional<std::size_t> read, first;
    for (std::size_t k = 0; k < properties.size(); ++k) {
        if (properties[k].name != "BDAY")
            continue;
        first = first.value_or(k);
        if (!read && ContactDate::parse(properties[k].value, omitYear(properties[k])))
            read = k;
    }
    // One birthday, where the card had it: in place of the one read, or
    // of one the reading could not use; without a birthday only the one
    // read goes.
    const std::optional<std::size_t> place = read ? read : first;
    for (std::size_t k = 0; k < properties.size(); ++k)
        if (properties[k].name == "BDAY" && (d.birthday || k == read))
            edits[k].kind = PropertyEdit::Drop;
    if (d.birthday && place) {
        edits[*place] = {PropertyEdit::Replace,
                         formatProperty(dateWrittenLike(properties[*place], *d.birthday, cardForm)),
                         {}};
    } else if (d.birthday) {
        generated[Birthday].push_back(dateWrittenLike(propertyOf("BDAY", ""), *d.birthday, cardForm));
    }
}

void Person::CardWriter::editDates() {
    const std::vector<ReadDate> read = readDates();
    const DateMatch match = matchDates(read);
    dropDatesGone(read, match);
    addNewDates(match, rewriteKeptDates(read, match));
}

std::vector<Person::CardWriter::ReadDate> Person::CardWriter::readDates() const {
    std::vector<ReadDate> read;
    for (std::size_t k = 0; k < properties.size(); ++k)
        if (familyOf(properties[k].name) == Dates)
            if (auto date = ContactDate::parse(properties[k].value, omitYear(properties[k])))
                read.push_back({k, {labelFor(*card, properties[k], LabelKind::Date), *date}});
    return read;
}

// Each date of the person finds the date read that it is: the same one
// unchanged (at its own place first), else one with its label, else any
// whose property can hold its label; the rest are new.
Person::CardWriter::DateMatch Person::CardWriter::matchDates(const std::vector<ReadDate>& read) const {
    DateMatch match{std::vector<std::optional<std::size_t>>(d.dates.size()), std::vector<bool>(read.size())};
    auto& readFor = match.readFor;
    auto& taken = match.taken;
    auto take = [&](std::size_t j, auto&& fits) {
        for (std::size_t i = 0; i < read.size() && !readFor[j]; ++i)
            if (!taken[i] && fits(read[i])) {
                taken[i] = true;
                readFor[j] = i;
            }
    };
    for (std::size_t j = 0; j < d.dates.size(); ++j)
        if (j < read.size() && read[j].date == d.dates[j]) {
            taken[j] = true;
            readFor[j] = j;
        }
    for (std::size_t j = 0; j < d.dates.size(); ++j)
        take(j, [&](const ReadDate& r) { return r.date == d.dates[j]; });
    for (std::size_t j = 0; j < d.dates.size(); ++j)
        take(j, [&](const ReadDate& r) { return r.date.label == d.dates[j].label; });
    for (std::size_t j = 0; j < d.dates.size(); ++j)
        take(j, [&](const ReadDate& r) {
            return !holdsOnlyAnniversaries(properties[r.property].name) ||
                   d.dates[j].label == kLabelAnniversary;
        });
    return match;
}

// A date read that is no longer the person's goes with its group.
void Person::CardWriter::dropDatesGone(const std::vector<ReadDate>& read, const DateMatch& match) {
    for (std::size_t i = 0; i < read.size(); ++i) {
        if (match.taken[i])
            continue;
        const VCardProperty& p = properties[read[i].property];
        for (std::size_t k = 0; k < properties.size(); ++k)
            if (k == read[i].property ||
                (!p.group.empty() && equalsIgnoringAsciiCase(properties[k].group, p.group)))
                edits[k].kind = PropertyEdit::Drop;
    }
}

// Each date kept that changed is written anew in its property (its label
// in its group's X-ABLabel when the label changed).
Person::CardWriter::DatesKept Person::CardWriter::rewriteKeptDates(const std::vector<ReadDate>& read,
                                                                   const DateMatch& match) {
    DatesKept kept;
    for (std::size_t j = 0; j < d.dates.size(); ++j) {
        if (!match.readFor[j])
            continue;
        const ReadDate& r = read[*match.readFor[j]];
        const VCardProperty& p = properties[r.property];
        kept.anniversaryProperty = kept.anniversaryProperty || holdsOnlyAnniversaries(p.name);
        for (std::size_t k = r.property; k < properties.size(); ++k)
            if (k == r.property ||
                (!p.group.empty() && equalsIgnoringAsciiCase(properties[k].group, p.group)))
                kept.lastKept = std::max(kept.lastKept.value_or(0), k);
        if (r.date == d.dates[j])
            continue;
        const DateForm fallback = p.name == "X-ABDATE" && !version4 ? kAppleDateForm : cardForm;
        VCardProperty rewritten = dateWrittenLike(p, d.dates[j].value, fallback);
        PropertyEdit& edit = edits[r.property];
        if (r.date.label != d.dates[j].label && !holdsOnlyAnniversaries(p.name)) {
            // The label is the group's X-ABLabel (its TYPE no longer counts).
            std::erase_if(rewritten.parameters, [](const VCardParameter& q) { return q.name == "TYPE"; });
            std::optional<std::size_t> labelLine;
            for (std::size_t k = 0; k < properties.size() && !p.group.empty(); ++k)
                if (properties[k].name == "X-ABLABEL" &&
                    equalsIgnoringAsciiCase(properties[k].group, p.group))
                    labelLine = k;
            if (p.group.empty())
                rewritten.group = "item" + std::to_string(nextItem++);
            const std::string label = formatProperty(labelProperty(rewritten.group, d.dates[j].label));
            if (labelLine)
                edits[*labelLine] = {PropertyEdit::Replace, label, {}};
            else
                edit.after = label;
        }
        edit.kind = PropertyEdit::Replace;
        edit.text = formatProperty(rewritten);
    }
    return kept;
}

// The person's new dates, after the dates kept.
void Person::CardWriter::addNewDates(const DateMatch& match, DatesKept kept) {
    const bool appleDates = std::any_of(properties.begin(), properties.end(),
                                        [](const VCardProperty& p) { return p.name == "X-ABDATE"; });
    std::vector<VCardProperty>& added = generated[Dates];
    for (std::size_t j = 0; j < d.dates.size(); ++j) {
        if (match.readFor[j])
            continue;
        const auto& date = d.dates[j];
        // The anniversary in the property of the card's version that
        // other address books read as one, unless the card has one
        // already or writes its dates as Apple's Contacts do.
        if (date.label == kLabelAnniversary && !kept.anniversaryProperty && (version4 || !appleDates)) {
            added.push_back(dateWrittenLike(propertyOf(version4 ? "ANNIVERSARY" : "X-ANNIVERSARY", ""),
                                            date.value, cardForm));
            kept.anniversaryProperty = true;
            continue;
        }
        add(Dates,
            dateWrittenLike(propertyOf("X-ABDATE", ""), date.value,
                            version4 ? kVCard4DateForm : kAppleDateForm),
            date.label, LabelKind::Date);
    }
    // New dates follow the dates kept.
    if (kept.lastKept && !added.empty()) {
        for (const auto& p : added)
            edits[*kept.lastKept].after += formatProperty(p);
        added.clear();
    }
}

void Person::CardWriter::generateNames() {
    // Prefix and suffix are not edited here: kept from the card.
    std::vector<std::string> old(5);
    if (card)
        if (const auto* n = card->first("N")) {
            old = splitStructured(n->value);
            old.resize(5);
        }
    generated[Names].push_back(propertyOf("N", escapeText(d.lastName.value_or("")) + ";" +
                                                   escapeText(d.firstName.value_or("")) + ";" +
                                                   escapeText(d.middleName.value_or("")) + ";" +
                                                   escapeText(old[3]) + ";" + escapeText(old[4])));
    generated[Names].push_back(propertyOf("FN", escapeText(person.compositeName())));
}

void Person::CardWriter::generateAddresses() {
    for (const auto& a : d.addresses) {
        VCardProperty p =
            propertyOf("ADR", ";;" + escapeText(a.value.street) + ";" + escapeText(a.value.city) + ";" +
                                  escapeText(a.value.state) + ";" + escapeText(a.value.postalCode) + ";" +
                                  escapeText(a.value.country));
        auto types = typesForLabel(LabelKind::Address, a.label);
        if (!types.empty())
            p.parameters.push_back({"TYPE", types});
        bool custom = types.empty() || !isStandardLabel(a.label);
        if (custom || !a.value.countryCode.empty()) {
            p.group = "item" + std::to_string(nextItem++);
            std::string group = p.group;
            generated[Addresses].push_back(std::move(p));
            if (!a.value.countryCode.empty()) {
                VCardProperty c = propertyOf("X-ABADR", escapeText(a.value.countryCode));
                c.group = group;
                generated[Addresses].push_back(std::move(c));
            }
            if (custom)
                generated[Addresses].push_back(labelProperty(group, a.label));
        } else {
            generated[Addresses].push_back(std::move(p));
        }
    }
}

void Person::CardWriter::generateMessageAccounts() {
    for (const auto& m : d.messageAccounts) {
        std::string scheme = "x-apple";
        for (const auto& s : kServices)
            if (equalsIgnoringAsciiCase(m.value.service, s.service))
                scheme = s.scheme;
        VCardProperty p = propertyOf("IMPP", scheme + ":" + escapeText(m.value.username));
        if (!m.value.service.empty())
            p.parameters.push_back({"X-SERVICE-TYPE", {m.value.service}});
        add(Accounts, std::move(p), m.label, LabelKind::MessageAccount);
    }
}

void Person::CardWriter::generatePhoto() {
    const auto image = person.imageData();
    const std::vector<std::uint8_t> noBytes;
    const std::vector<std::uint8_t>& bytes = image ? *image : noBytes;
    std::string type = mediaTypeOf(bytes);
    if (version4) {
        generated[Photo].push_back(
            propertyOf("PHOTO", "data:image/" + fnd::lowercased(type) + ";base64," + encodeBase64(bytes)));
    } else {
        VCardProperty p = propertyOf("PHOTO", encodeBase64(bytes));
        p.parameters.push_back({"ENCODING", {"b"}});
        p.parameters.push_back({"TYPE", {type}});
        generated[Photo].push_back(std::move(p));
    }
}

// REV set to now: in place, in the form it had, or added at the end.
void Person::CardWriter::stampRevision() {
    const auto it = std::find_if(properties.begin(), properties.end(),
                                 [](const VCardProperty& p) { return p.name == "REV"; });
    if (it != properties.end()) {
        VCardProperty rev = *it;
        rev.value = revisionValue(it->value.find('-') != std::string::npos);
        edits[static_cast<std::size_t>(it - properties.begin())] = {
            PropertyEdit::Replace, formatProperty(rev), {}};
    } else {
        revision = propertyOf("REV", revisionValue(!version4));
    }
}

// The card: each family changed written where its first property was
// (the families the card did not have at the end), every other property
// as edited, in the line ends the card had.
std::string Person::CardWriter::write() const {
    const bool crlf = properties.empty() || properties.front().raw.find("\r\n") != std::string::npos;
    std::string out = "BEGIN:VCARD\r\nVERSION:" + version + "\r\n";
    auto appendGenerated = [&](Family f) {
        for (const auto& p : generated[f])
            out += formatProperty(p);
    };
    bool written[FamilyCount] = {};
    // A new person gets a UID so that it can be found again.
    if (!card || !card->first("UID"))
        out += formatProperty(propertyOf("UID", escapeText(person.uid_)));
    for (std::size_t k = 0; k < properties.size(); ++k) {
        const VCardProperty& p = properties[k];
        const Family f = familyAt(k);
        if (f != None && changed[f]) {
            if (!written[f])
                appendGenerated(f);
            written[f] = true;
            continue;
        }
        const PropertyEdit& edit = edits[k];
        if (edit.kind == PropertyEdit::Replace)
            out += edit.text;
        else if (edit.kind == PropertyEdit::Keep)
            out += p.raw.empty() && !p.name.empty() ? formatProperty(p) : p.raw;
        out += edit.after;
    }
    for (int f = Names; f < FamilyCount; ++f)
        if (!written[f])
            appendGenerated(static_cast<Family>(f));
    if (revision)
        out += formatProperty(*revision);
    out += "END:VCARD\r\n";
    if (!crlf) {
        std::string lf;
        lf.reserve(out.size());
        for (std::size_t i = 0; i < out.size(); ++i)
            if (!(out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n'))
                lf += out[i];
        out = std::move(lf);
    }
    return out;
}

} // namespace contacts
