#include "platform/contacts/PersonValues.h"

#include "platform/contacts/Labels.h"

#include <cstring>
#include <limits>

namespace contacts {

// The block, in 32-bit words:
//   0      its size in bytes
//   1-5    the number of dates, emails, phones, addresses, message accounts
//   6      flags: which names are present (bit 0-4), a birthday (5), its year (6),
//          the family name first (7), joined to the given name (8)
//   7-8    the birthday: year; month | day << 8
//   9-18   the names: a span each (absent: 0, 0)
//   then the records of each list in that order:
//     date     label span, year, hasYear | month << 8 | day << 16
//     email    label span, value span (so a phone)
//     address  label span, street, city, state, postal code, country, country code
//     account  label span, service, username
//   then the texts, one after another.
// A span is a text's offset in the block and its length; a standard label
// is its place in kStandardLabels with the length kStandardLabel, and
// takes no text.
struct PersonValues::Span {
    std::uint32_t offset;
    std::uint32_t length;
};

namespace {

constexpr std::size_t kHeaderWords = 19;
constexpr std::size_t kCountWord = 1;
constexpr std::size_t kFlagsWord = 6;
constexpr std::size_t kBirthdayWord = 7;
constexpr std::size_t kNamesWord = 9;
constexpr std::uint32_t kBirthdayFlag = 1u << 5;
constexpr std::uint32_t kBirthdayYearFlag = 1u << 6;
constexpr std::uint32_t kFamilyFirstFlag = 1u << 7;
constexpr std::uint32_t kJoinedFlag = 1u << 8;
constexpr std::uint32_t kKnownFlags = (1u << 9) - 1;
// The words of one record of each list.
constexpr std::size_t kRecordWords[PersonValues::ListCount] = {4, 4, 4, 14, 6};
constexpr std::uint32_t kStandardLabel = std::numeric_limits<std::uint32_t>::max();

constexpr std::uint32_t kStandardLabelCount = sizeof kStandardLabels / sizeof kStandardLabels[0];

std::uint32_t packDay(const ContactDate& date) {
    return (date.year ? 1u : 0u) | static_cast<std::uint32_t>(date.month) << 8 |
           static_cast<std::uint32_t>(date.day) << 16;
}

ContactDate unpackDay(std::uint32_t year, std::uint32_t day) {
    ContactDate date;
    if (day & 1)
        date.year = static_cast<std::int32_t>(year);
    date.month = static_cast<int>((day >> 8) & 0xff);
    date.day = static_cast<int>((day >> 16) & 0xff);
    return date;
}

// Walks the values in the block's order, handing each word and text to
// `out`: once to measure the block, once to fill it.
template <class Out> void layOut(const PersonData& d, Out& out) {
    const std::optional<std::string>* names[] = {&d.firstName, &d.lastName, &d.middleName, &d.nickname,
                                                 &d.organization};
    std::uint32_t flags = 0;
    for (std::size_t i = 0; i < PersonValues::NameCount; ++i)
        if (*names[i])
            flags |= 1u << i;
    if (d.birthday)
        flags |= kBirthdayFlag | (d.birthday->year ? kBirthdayYearFlag : 0);
    if (d.nameOrder != NameOrder::GivenFirst)
        flags |= kFamilyFirstFlag | (d.nameOrder == NameOrder::FamilyFirstJoined ? kJoinedFlag : 0);
    out.word(0); // the size, set once known
    for (std::size_t n :
         {d.dates.size(), d.emails.size(), d.phones.size(), d.addresses.size(), d.messageAccounts.size()})
        out.word(static_cast<std::uint32_t>(n));
    out.word(flags);
    out.word(d.birthday ? static_cast<std::uint32_t>(d.birthday->year.value_or(0)) : 0);
    out.word(d.birthday ? packDay(*d.birthday) : 0);
    for (const auto* name : names) {
        if (*name)
            out.text(**name);
        else
            out.none();
    }
    for (const auto& v : d.dates) {
        out.label(v.label);
        out.word(static_cast<std::uint32_t>(v.value.year.value_or(0)));
        out.word(packDay(v.value));
    }
    for (const auto* list : {&d.emails, &d.phones})
        for (const auto& v : *list) {
            out.label(v.label);
            out.text(v.value);
        }
    for (const auto& v : d.addresses) {
        out.label(v.label);
        for (const auto* part : {&v.value.street, &v.value.city, &v.value.state, &v.value.postalCode,
                                 &v.value.country, &v.value.countryCode})
            out.text(*part);
    }
    for (const auto& v : d.messageAccounts) {
        out.label(v.label);
        out.text(v.value.service);
        out.text(v.value.username);
    }
}

std::uint32_t standardLabel(std::string_view label) {
    for (std::uint32_t i = 0; i < kStandardLabelCount; ++i)
        if (label == kStandardLabels[i])
            return i;
    return kStandardLabel;
}

struct Measure {
    std::size_t words = 0;
    std::size_t textBytes = 0;
    void word(std::uint32_t) { ++words; }
    void none() { words += 2; }
    void text(std::string_view s) {
        words += 2;
        textBytes += s.size();
    }
    void label(std::string_view s) {
        if (standardLabel(s) == kStandardLabel)
            textBytes += s.size();
        words += 2;
    }
};

struct Fill {
    std::uint32_t* words;
    char* bytes;
    std::size_t next = 0;
    std::size_t textAt;
    void word(std::uint32_t w) { words[next++] = w; }
    void none() {
        word(0);
        word(0);
    }
    void text(std::string_view s) {
        word(static_cast<std::uint32_t>(textAt));
        word(static_cast<std::uint32_t>(s.size()));
        if (!s.empty())
            std::memcpy(bytes + textAt, s.data(), s.size());
        textAt += s.size();
    }
    void label(std::string_view s) {
        if (const std::uint32_t standard = standardLabel(s); standard != kStandardLabel) {
            word(standard);
            word(kStandardLabel);
        } else {
            text(s);
        }
    }
};

bool isEmpty(const PersonData& d) {
    return d == PersonData{};
}

} // namespace

PersonValues::PersonValues(const PersonData& data) {
    if (isEmpty(data))
        return;
    Measure measure;
    layOut(data, measure);
    const std::size_t size = measure.words * 4 + measure.textBytes;
    // Cards come from files whose reading is bounded far below this.
    if (size > std::numeric_limits<std::uint32_t>::max())
        return;
    const std::size_t words = (size + 3) / 4;
    words_.reset(new std::uint32_t[words]);
    words_[words - 1] = 0; // the padding after the texts
    Fill fill{words_.get(), reinterpret_cast<char*>(words_.get()), 0, measure.words * 4};
    layOut(data, fill);
    words_[0] = static_cast<std::uint32_t>(size);
}

PersonValues::PersonValues(const PersonValues& other) {
    *this = other;
}

PersonValues& PersonValues::operator=(const PersonValues& other) {
    if (this == &other)
        return *this;
    if (!other.words_) {
        words_.reset();
        return *this;
    }
    const std::size_t words = (other.words_[0] + 3) / 4;
    words_.reset(new std::uint32_t[words]);
    std::memcpy(words_.get(), other.words_.get(), words * 4);
    return *this;
}

std::string_view PersonValues::bytes() const {
    if (!words_)
        return {};
    return {reinterpret_cast<const char*>(words_.get()), words_[0]};
}

std::string_view PersonValues::text(const Span& span) const {
    if (span.length == kStandardLabel)
        return kStandardLabels[span.offset];
    if (span.length == 0)
        return {};
    return {reinterpret_cast<const char*>(words_.get()) + span.offset, span.length};
}

const std::uint32_t* PersonValues::records(List list) const {
    const std::uint32_t* at = words_.get() + kHeaderWords;
    for (int l = 0; l < list; ++l)
        at += words_[kCountWord + l] * kRecordWords[l];
    return at;
}

std::optional<std::string_view> PersonValues::name(Name which) const {
    if (!words_ || !(words_[kFlagsWord] & (1u << which)))
        return std::nullopt;
    const std::uint32_t* span = words_.get() + kNamesWord + 2 * which;
    return text({span[0], span[1]});
}

NameOrder PersonValues::nameOrder() const {
    const std::uint32_t flags = words_ ? words_[kFlagsWord] : 0;
    if (!(flags & kFamilyFirstFlag))
        return NameOrder::GivenFirst;
    return flags & kJoinedFlag ? NameOrder::FamilyFirstJoined : NameOrder::FamilyFirst;
}

std::optional<ContactDate> PersonValues::birthday() const {
    if (!words_ || !(words_[kFlagsWord] & kBirthdayFlag))
        return std::nullopt;
    return unpackDay(words_[kBirthdayWord], words_[kBirthdayWord + 1]);
}

std::size_t PersonValues::count(List list) const {
    return words_ ? words_[kCountWord + list] : 0;
}

std::vector<LabeledValue<ContactDate>> PersonValues::dates() const {
    std::vector<LabeledValue<ContactDate>> out(count(Dates));
    const std::uint32_t* r = out.empty() ? nullptr : records(Dates);
    for (auto& v : out) {
        v.label = text({r[0], r[1]});
        v.value = unpackDay(r[2], r[3]);
        r += kRecordWords[Dates];
    }
    return out;
}

std::vector<LabeledValue<std::string>> PersonValues::labeledTexts(List list) const {
    std::vector<LabeledValue<std::string>> out(count(list));
    const std::uint32_t* r = out.empty() ? nullptr : records(list);
    for (auto& v : out) {
        v.label = text({r[0], r[1]});
        v.value = text({r[2], r[3]});
        r += kRecordWords[list];
    }
    return out;
}

std::vector<LabeledValue<std::string>> PersonValues::emails() const {
    return labeledTexts(Emails);
}

std::vector<LabeledValue<std::string>> PersonValues::phones() const {
    return labeledTexts(Phones);
}

std::vector<LabeledValue<PostalAddress>> PersonValues::addresses() const {
    std::vector<LabeledValue<PostalAddress>> out(count(Addresses));
    const std::uint32_t* r = out.empty() ? nullptr : records(Addresses);
    for (auto& v : out) {
        v.label = text({r[0], r[1]});
        std::size_t k = 2;
        for (auto* part : {&v.value.street, &v.value.city, &v.value.state, &v.value.postalCode,
                           &v.value.country, &v.value.countryCode}) {
            *part = text({r[k], r[k + 1]});
            k += 2;
        }
        r += kRecordWords[Addresses];
    }
    return out;
}

std::vector<LabeledValue<MessageAccount>> PersonValues::messageAccounts() const {
    std::vector<LabeledValue<MessageAccount>> out(count(MessageAccounts));
    const std::uint32_t* r = out.empty() ? nullptr : records(MessageAccounts);
    for (auto& v : out) {
        v.label = text({r[0], r[1]});
        v.value.service = text({r[2], r[3]});
        v.value.username = text({r[4], r[5]});
        r += kRecordWords[MessageAccounts];
    }
    return out;
}

PersonData PersonValues::unpacked() const {
    PersonData d;
    std::optional<std::string>* names[] = {&d.firstName, &d.lastName, &d.middleName, &d.nickname,
                                           &d.organization};
    for (int i = 0; i < NameCount; ++i)
        if (auto n = name(static_cast<Name>(i)))
            *names[i] = std::string(*n);
    d.nameOrder = nameOrder();
    d.birthday = birthday();
    d.dates = dates();
    d.emails = emails();
    d.phones = phones();
    d.addresses = addresses();
    d.messageAccounts = messageAccounts();
    return d;
}

std::optional<PersonValues> PersonValues::fromBytes(std::string_view bytes) {
    PersonValues values;
    if (bytes.empty())
        return values;
    if (bytes.size() < kHeaderWords * 4 || bytes.size() > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    const std::size_t words = (bytes.size() + 3) / 4;
    values.words_.reset(new std::uint32_t[words]);
    values.words_[words - 1] = 0;
    std::memcpy(values.words_.get(), bytes.data(), bytes.size());
    const std::uint32_t* w = values.words_.get();
    if (w[0] != bytes.size())
        return std::nullopt;
    // The records fit, and every text lies in the texts after them.
    std::uint64_t recordWords = kHeaderWords;
    for (int l = 0; l < ListCount; ++l)
        recordWords += std::uint64_t{w[kCountWord + l]} * kRecordWords[l];
    const std::uint64_t textBegin = recordWords * 4;
    if (textBegin > bytes.size())
        return std::nullopt;
    auto goodSpan = [&](const std::uint32_t* span, bool label) {
        if (label && span[1] == kStandardLabel)
            return span[0] < kStandardLabelCount;
        return span[1] == 0 ? span[0] == 0 || span[0] >= textBegin
                            : span[0] >= textBegin && std::uint64_t{span[0]} + span[1] <= bytes.size();
    };
    auto goodDay = [](std::uint32_t year, std::uint32_t day) {
        return (day & ~0xffff01u) == 0 && ((day & 1) || year == 0) && unpackDay(year, day).isValid();
    };
    const std::uint32_t flags = w[kFlagsWord];
    if ((flags & ~kKnownFlags) || ((flags & kJoinedFlag) && !(flags & kFamilyFirstFlag)))
        return std::nullopt;
    if (flags & kBirthdayFlag) {
        if (!goodDay(w[kBirthdayWord], w[kBirthdayWord + 1]) ||
            bool(flags & kBirthdayYearFlag) != bool(w[kBirthdayWord + 1] & 1))
            return std::nullopt;
    } else if (w[kBirthdayWord] || w[kBirthdayWord + 1] || (flags & kBirthdayYearFlag)) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < NameCount; ++i) {
        const std::uint32_t* span = w + kNamesWord + 2 * i;
        if ((flags & (1u << i)) ? !goodSpan(span, false) : (span[0] || span[1]))
            return std::nullopt;
    }
    const std::uint32_t* r = w + kHeaderWords;
    for (int l = 0; l < ListCount; ++l)
        for (std::uint32_t k = 0; k < w[kCountWord + l]; ++k, r += kRecordWords[l]) {
            if (!goodSpan(r, true))
                return std::nullopt;
            if (l == Dates) {
                if (!goodDay(r[2], r[3]))
                    return std::nullopt;
                continue;
            }
            for (std::size_t s = 2; s < kRecordWords[l]; s += 2)
                if (!goodSpan(r + s, false))
                    return std::nullopt;
        }
    // What packs into no block is never a block: values that unpack to
    // nothing at all. Told from the header alone (the block checked above),
    // with no value unpacked: a name is there exactly when its flag is, a
    // birthday when its flag is, the order is other than given name first
    // when the family-first flag is (the joined and year flags go only with
    // theirs, as checked above), and each list holds its count of records.
    constexpr std::uint32_t kAnyValueFlags = ((1u << NameCount) - 1) | kBirthdayFlag | kFamilyFirstFlag;
    bool anyValue = (flags & kAnyValueFlags) != 0;
    for (int l = 0; l < ListCount; ++l)
        anyValue = anyValue || w[kCountWord + l] != 0;
    if (!anyValue)
        return std::nullopt;
    return values;
}

} // namespace contacts
