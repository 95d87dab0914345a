// The texts an event shows: its list row's detail line, its month-calendar
// entry, the title of its device-calendar copy and its notification body.
// Every text comes from the localisation table by key with its English
// default; Czech, which needs three plural forms, builds the texts with a
// number of days or months from fixed formats and the Czech word functions.

#include "model/Contact.h"
#include "model/Event.h"
#include "model/EventView.h"
#include "model/TextHelpers.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"

#include <cstring>
#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>

namespace morvaines {

namespace {

using Args = fnd::Array;

// A text from the localisation table.
std::string localized(const char* key, const char* english, const Args& args = {}) {
    // args fill the format's placeholders in order.
    return fnd::formatLocalized(key, english, fnd::kDefaultStringsTable, args);
}

// A missing language code counts as not Czech, so every text then comes from the localisation
// table.
bool isCzech() {
    return currentLanguageCode().value_or("") == "CS";
}

bool userDefaultsBool(const char* key) {
    return fnd::UserDefaults::standard().boolForKey(key);
}

// Writes the character as UTF-8, then a space, then the text. With an empty text the result is the
// character and a trailing space, which is how holiday notifications get their prefix.
std::string withCharacter(char32_t c, const std::string& text) {
    std::string out;
    fnd::appendUtf8(out, c);
    out += ' ';
    out += text;
    return out;
}

// The distance cases of the list line.
enum ListCase { Yesterday, Ago, Today, Tomorrow, Months, Days, kListCaseCount };

// One kind of list line: per case the key, the English default and, where
// the count needs a Czech plural, the Czech format (the count and its word
// follow the kind's own arguments).
struct ListCell {
    // key and english feed the localisation table. czech, when set, is a fixed format used instead
    // in Czech; in the tables below it is only set on the counted cases.
    const char* key;
    const char* english;
    const char* czech;
};
using ListKind = ListCell[kListCaseCount];

// Every table's rows follow the ListCase order (Yesterday, Ago, Today, Tomorrow, Months, Days),
// because listLine indexes them by that enum. A row out of place would silently give another
// case's text.
const ListKind kBirthday = {
    {"DateDetails_BirthdayYesterday", "Birthday yesterday", nullptr},
    {"DateDetails_BirthdayXDaysAgo", "Birthday %d days ago", "Narozeniny před %d %@"},
    {"DateDetails_BirthdayToday", "Birthday today", nullptr},
    {"DateDetails_BirthdayTomorrow", "Birthday tomorrow", nullptr},
    {"DateDetails_BirthdayInXMonths", "Birthday in %d months", "Narozeniny za %d %@"},
    {"DateDetails_BirthdayInXDays", "Birthday in %d days", "Narozeniny za %d %@"},
};
// The age is the kind's own argument, so it comes before the count that listLine appends.
const ListKind kBirthdayWithAge = {
    {"DateDetails_TurnedXYesterday", "Turned %d yesterday", nullptr},
    {"DateDetails_TurnedXYDaysAgo", "Turned %d %d days ago", "%d. narozeniny před %d %@"},
    {"DateDetails_TurnedXToday", "Turned %d today", nullptr},
    {"DateDetails_TurningXTomorrow", "Turning %d tomorrow", nullptr},
    {"DateDetails_TurningXInYMonths", "Turning %d in %d months", "%d. narozeniny za %d %@"},
    {"DateDetails_TurningXInYDays", "Turning %d in %d days", "%d. narozeniny za %d %@"},
};
// The first %@ is the ordinal of the years, which renderDetailLine passes as a string.
const ListKind kAnniversaryWithNumber = {
    {"DateDetails_XAnniversaryYesterday", "%@ anniversary yesterday", nullptr},
    {"DateDetails_XAnniversaryYDaysAgo", "%@ anniversary %d days ago", "%@. výročí před %d %@"},
    {"DateDetails_XAnniversaryToday", "%@ anniversary today", nullptr},
    {"DateDetails_XAnniversaryTomorrow", "%@ anniversary tomorrow", nullptr},
    {"DateDetails_XAnniversaryInYMonths", "%@ anniversary in %d months", "%@. výročí za %d %@"},
    {"DateDetails_XAnniversaryInYDays", "%@ anniversary in %d days", "%@. výročí za %d %@"},
};
const ListKind kAnniversary = {
    {"DateDetails_AnniversaryYesterday", "Anniversary yesterday", nullptr},
    {"DateDetails_AnniversaryXDaysAgo", "Anniversary %d days ago", "Výročí před %d %@"},
    {"DateDetails_AnniversaryToday", "Anniversary today", nullptr},
    {"DateDetails_AnniversaryTomorrow", "Anniversary tomorrow", nullptr},
    {"DateDetails_AnniversaryInXMonths", "Anniversary in %d months", "Výročí za %d %@"},
    {"DateDetails_AnniversaryInXDays", "Anniversary in %d days", "Výročí za %d %@"},
};
// The label's display name comes first, then the ordinal; the Czech formats add the word for
// anniversary after the ordinal themselves.
const ListKind kContactDateWithNumber = {
    {"DateDetails_EventXOccurrenceYYesterday", "%@ (%@) yesterday", nullptr},
    {"DateDetails_EventXOccurrenceYZDaysAgo", "%@ (%@) %d days ago", "%@ (%@. výročí) před %d %@"},
    {"DateDetails_EventXOccurrenceYToday", "%@ (%@) today", nullptr},
    {"DateDetails_EventXOccurrenceYTomorrow", "%@ (%@) tomorrow", nullptr},
    {"DateDetails_EventXOccurrenceYInZMonths", "%@ (%@) in %d months", "%@ (%@. výročí) za %d %@"},
    {"DateDetails_EventXOccurrenceZInZDays", "%@ (%@) in %d days", "%@ (%@. výročí) za %d %@"},
};
const ListKind kContactDate = {
    {"DateDetails_EventXYesterday", "%@ yesterday", nullptr},
    {"DateDetails_EventXYDaysAgo", "%@ %d days ago", "%@ před %d %@"},
    {"DateDetails_EventXToday", "%@ today", nullptr},
    {"DateDetails_EventXTomorrow", "%@ tomorrow", nullptr},
    {"DateDetails_EventXInYMonths", "%@ in %d months", "%@ za %d %@"},
    {"DateDetails_EventXInYDays", "%@ in %d days", "%@ za %d %@"},
};
const ListKind kHolidayOrOwn = {
    {"DateDetails_Yesterday", "Yesterday", nullptr},
    {"DateDetails_XDaysAgo", "%d days ago", "před %d %@"},
    {"DateDetails_Today", "Today", nullptr},
    {"DateDetails_Tomorrow", "Tomorrow", nullptr},
    {"DateDetails_InXMonths", "In %d months", "Za %d %@"},
    {"DateDetails_InXDays", "In %d days", "Za %d %@"},
};

// Counted cases append the count after the kind's own arguments. In Czech, a cell with a Czech
// format also gets the plural word for the count and is formatted directly, without the table. For
// example, Days with count 5 on kBirthday gives args {5, czechDayWord(5)} for "Narozeniny za %d
// %@".
std::string listLine(const ListKind& kind, ListCase which, Args args, int count) {
    const ListCell& cell = kind[which];
    const bool counted = which == Ago || which == Months || which == Days;
    if (counted)
        args.emplace_back(count);
    if (counted && cell.czech && isCzech()) {
        // A negative count becomes 0 before the unsigned conversion. Ago counts already arrive
        // positive, because detailLine negates the days.
        const auto n = static_cast<unsigned>(count < 0 ? 0 : count);
        args.emplace_back(which == Months ? czechMonthWord(n) : czechDayWord(n));
        return fnd::formatString(cell.czech, args);
    }
    return localized(cell.key, cell.english, args);
}

// The notification cases.
enum NotificationCase { NotifyTomorrow, NotifyToday, NotifyInDays, kNotificationCaseCount };
using NotificationKind = ListCell[kNotificationCaseCount];

// Notification tables follow the NotificationCase order: tomorrow, today, then any other day
// count.
const NotificationKind kBirthdayNotification = {
    {"NotificationAlert_PersonXBirthdayTomorrow", "%@ has a birthday tomorrow", nullptr},
    {"NotificationAlert_PersonXBirthdayToday", "%@ has a birthday today", nullptr},
    {"NotificationAlert_PersonXBirthdayInYDays", "%@ has a birthday in %d days", "%@ má narozeniny za %d %@"},
};
const NotificationKind kBirthdayWithAgeNotification = {
    {"NotificationAlert_PersonXTurningYTomorrow", "%@ is turning %d tomorrow", nullptr},
    {"NotificationAlert_PersonXTurningYToday", "%@ turned %d today", nullptr},
    {"NotificationAlert_PersonXTurningYInZDays", "%@ is turning %d in %d days",
     "%@ má %d. narozeniny za %d %@"},
};
const NotificationKind kAnniversaryNotification = {
    {"NotificationAlert_PersonXAnniversaryTomorrow", "%@'s anniversary is tomorrow", nullptr},
    {"NotificationAlert_PersonXAnniversaryToday", "%@'s anniversary is today", nullptr},
    {"NotificationAlert_PersonXAnniversaryInYDays", "%@'s anniversary is in %d days",
     "%@ má výročí za %d %@"},
};
const NotificationKind kAnniversaryWithNumberNotification = {
    {"NotificationAlert_PersonXOccurrenceYAnniversaryTomorrow", "%@'s %@ anniversary is tomorrow", nullptr},
    {"NotificationAlert_PersonXOccurrenceYAnniversaryToday", "%@'s %@ anniversary is today", nullptr},
    {"NotificationAlert_PersonXOccurrenceYAnniversaryInZDays", "%@'s %@ anniversary is in %d days",
     "%@ má %@. výročí za %d %@"},
};
const NotificationKind kContactDateNotification = {
    {"NotificationAlert_PersonXEventYIsTomorrow", "%@ (%@) is tomorrow", nullptr},
    {"NotificationAlert_PersonXEventYIsToday", "%@ (%@) is today", nullptr},
    {"NotificationAlert_PersonXEventYIsInZDays", "%@ (%@) is in %d days", "%@ (%@) za %d %@"},
};
const NotificationKind kContactDateWithNumberNotification = {
    {"NotificationAlert_PersonXEventYOccurrenceZIsTomorrow", "%@ (%@, %@) is tomorrow", nullptr},
    {"NotificationAlert_PersonXEventYOccurrenceZIsToday", "%@ (%@, %@) is today", nullptr},
    {"NotificationAlert_PersonXEventYOccurrenceZInQDays", "%@ (%@, %@) is in %d days",
     "%@ (%@, %@. výročí) za %d %@"},
};
const NotificationKind kHolidayOrOwnNotification = {
    {"NotificationAlert_EventXOccurrenceYIsTomorrow", "%@%@ is tomorrow", nullptr},
    {"NotificationAlert_EventXOccurrenceYIsToday", "%@%@ is today", nullptr},
    // The name with its suffix, then the days with the Czech day word.
    {"NotificationAlert_EventXOccurrenceYInZDays", "%@%@ is in %d days", "%@%@ za %d %@"},
};

std::string notificationLine(const NotificationKind& kind, int days, Args args) {
    // Any days other than 0 and 1, negative ones included, take the in-days case. For example,
    // days 3 appends 3 and, in Czech, czechDayWord(3).
    const NotificationCase which = days == 1 ? NotifyTomorrow : (days == 0 ? NotifyToday : NotifyInDays);
    const ListCell& cell = kind[which];
    if (which != NotifyInDays)
        return localized(cell.key, cell.english, args);
    args.emplace_back(days);
    if (cell.czech && isCzech()) {
        args.emplace_back(czechDayWord(static_cast<unsigned>(days < 0 ? 0 : days)));
        return fnd::formatString(cell.czech, args);
    }
    return localized(cell.key, cell.english, args);
}

// The character shown before a holiday's notification, by holiday key.
char32_t holidayCharacter(const std::string& key) {
    if (key == "christmasDay")
        return 0xE033;
    if (key == "halloween")
        return 0xE445;
    if (key == "valentinesDay")
        return 0xE022;
    if (key == "US_independenceDay" || key == "US_veteransDay" || key == "US_memorialDay" ||
        key == "US_flagDay")
        return 0xE50C;
    return 0;
}

// What a list row's detail line says: its kind and case, the count of days
// or months, and the number and label where the kind shows them (zero and
// empty where it does not, so rows that read alike share one line).
struct DetailLine {
    // Selects which of the row's values the kind's format takes before the count: nothing, the
    // years as a number, the years as an ordinal, the label's display name, or the label followed
    // by the ordinal.
    enum Arguments { None, Years, Ordinal, Label, LabelOrdinal };
    const ListKind* kind = nullptr;
    ListCase which = Today;
    int count = 0;
    Arguments arguments = None;
    int years = 0;

    // Only these two make the label part of a DetailLines key.
    bool withLabel() const { return arguments == Label || arguments == LabelOrdinal; }
};

// The line of a row of a known type (birthday to own event), `days` before
// its occurrence, `years` after its date (DateNoYear: none).
DetailLine detailLine(int type, int date, int days, int years, bool daysOnly, bool hideAge) {
    // Months are used only when the display is not limited to days and the date is at least 56
    // days away, rounded from days / 30.4. For example, 56 days gives 2.34 → 2 and 100 days gives
    // 3.79 → 3, so no line says one month. Past days never reach months.
    const int months = (daysOnly || days < 56) ? 0 : static_cast<int>(days / 30.4 + 0.5);
    // A date stored without a year never shows an age or number, whatever years holds.
    const bool noYear = MorvainesDate::morvainesDataWithInteger(date).year() == DateNoYear;
    const bool number = !noYear && years > 0;

    DetailLine line;
    // Picks exactly one case by distance: -1, below -1, 0, 1, then months if any, else the plain
    // day count. For example, days -4 gives Ago with count 4.
    if (days == -1) {
        line.which = Yesterday;
    } else if (days < -1) {
        line.which = Ago;
        line.count = -days;
    } else if (days == 0) {
        line.which = Today;
    } else if (days == 1) {
        line.which = Tomorrow;
    } else if (months > 0) {
        line.which = Months;
        line.count = months;
    } else {
        line.which = Days;
        line.count = days;
    }
    // Birthdays drop the age when hideAge is set, while anniversaries show their number regardless
    // of it. Contact dates always name their label. Holidays and custom events use the plain kind
    // with no arguments.
    switch (type) {
    case EventTypeBirthday:
        line.kind = number && !hideAge ? &kBirthdayWithAge : &kBirthday;
        line.arguments = number && !hideAge ? DetailLine::Years : DetailLine::None;
        break;
    case EventTypeAnniversary:
        line.kind = number ? &kAnniversaryWithNumber : &kAnniversary;
        line.arguments = number ? DetailLine::Ordinal : DetailLine::None;
        break;
    case EventTypeContactDate:
        line.kind = number ? &kContactDateWithNumber : &kContactDate;
        line.arguments = number ? DetailLine::LabelOrdinal : DetailLine::Label;
        break;
    default:
        line.kind = &kHolidayOrOwn;
        break;
    }
    // years is kept only when the format shows it, so rows that read alike compare equal as
    // DetailLines keys.
    if (line.arguments != DetailLine::None && line.arguments != DetailLine::Label)
        line.years = years;
    return line;
}

// Builds only the kind's own arguments; listLine then adds the count and, in Czech, the plural
// word.
std::string renderDetailLine(const DetailLine& line, const std::string& label) {
    Args args;
    switch (line.arguments) {
    case DetailLine::None: break;
    case DetailLine::Years: args = {fnd::Value(line.years)}; break;
    case DetailLine::Ordinal: args = {fnd::Value(ordinalString(line.years))}; break;
    case DetailLine::Label: args = {fnd::Value(Event::displayNameForLabel(label))}; break;
    case DetailLine::LabelOrdinal:
        args = {fnd::Value(Event::displayNameForLabel(label)), fnd::Value(ordinalString(line.years))};
        break;
    }
    return listLine(*line.kind, line.which, std::move(args), line.count);
}

// Placed before every birthday and anniversary notification by withCharacter.
constexpr char32_t kBirthdayCharacter = 0xE112;
constexpr char32_t kAnniversaryCharacter = 0xE437;

} // namespace

// The two built-in labels use the app's own texts; any other label goes to
// localizedAddressBookLabel.
std::string Event::displayNameForLabel(const std::string& label) {
    if (label == kBirthdayLabel)
        return localized("EventLabel_Birthday", "Birthday");
    if (label == kABPersonAnniversaryLabel)
        return localized("EventLabel_Anniversary", "Anniversary");
    return localizedAddressBookLabel(label);
}

// Without a view row the label is empty and still goes through displayNameForLabel.
std::string Event::displayName() {
    auto row = view();
    return displayNameForLabel(row ? row->name().value_or("") : "");
}

std::string Event::displayNameCapitalizedFirstLetter() {
    return firstLetterUppercase(displayName());
}

// A missing sort date is formatted as the integer 0.
std::string Event::formattedSortDate() {
    return formattedSortDate(sortDateOfView().value_or(0));
}

// Turns the integer sort date into a MorvainesDate and shows its date part with the shared
// short-date formatter.
std::string Event::formattedSortDate(int sortDate) {
    MorvainesDate sort = MorvainesDate::morvainesDataWithInteger(sortDate);
    return cachedShortDateFormatter().string(sort.dateOnly());
}

// Without a view row, type 0, sort date 0 and an empty label are passed along with the event's own
// date.
std::string Event::displayDetailsLowercase() {
    auto row = view();
    if (!row)
        return displayDetailsLowercase(0, 0, date().value_or(0), std::string());
    return displayDetailsLowercase(row->eventType().value_or(0), row->sortDate().value_or(0), date().value_or(0),
                                   row->name().value_or(""));
}

// Types outside birthday..custom show the formatted sort date. Unlike DetailLines, this reads the
// two display settings at every call, so a changed setting shows at once.
std::string Event::displayDetailsLowercase(int type, int sortDate, int date, const std::string& label) {
    if (type < EventTypeBirthday || type > EventTypeCustom)
        return formattedSortDate(sortDate);
    // days is the distance from today to the sort date; the years counted for that day supply the
    // age or number.
    const int days = daysUntil(sortDate);
    const DetailLine line = detailLine(type, date, days, yearsForDays(date, sortDate, days),
                                       userDefaultsBool(kDisplayDaysOnlyKey), userDefaultsBool(kDisplayHideAgeKey));
    return renderDetailLine(line, label);
}

std::string Event::displayDetails() {
    return firstLetterUppercase(displayDetailsLowercase());
}

std::string Event::displayDetails(int eventType, int sortDate, int date, const std::string& label) {
    return firstLetterUppercase(displayDetailsLowercase(eventType, sortDate, date, label));
}

// Caches finished detail lines by what they say, so many rows that read alike share one string. A
// key with a null kind holds the sort date in count and stands for the formatted date of a type
// outside the known range.
struct Event::DetailLines::Impl {
    struct Key {
        const void* kind; // null: the sort date, formatted
        int which;
        int count;
        int years;
        std::string_view label;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const noexcept {
            // Starts from the hash of the kind pointer and folds in each field with shifts and a
            // fixed odd constant, so keys that differ in any field usually hash apart.
            std::size_t h = std::hash<const void*>{}(k.kind);
            for (const std::size_t part : {static_cast<std::size_t>(k.which), static_cast<std::size_t>(k.count),
                                           static_cast<std::size_t>(k.years), std::hash<std::string_view>{}(k.label)})
                h ^= part + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
            return h;
        }
    };

    // The lines without a label by their key packed in one number, in one
    // array (open addressing, linear probing): most rows find their line
    // in one probe instead of a walk over the nodes of `lines`.
    class Index {
    public:
        // `key` packed, or nullopt for a line with a label or numbers too
        // large to pack.
        std::optional<std::uint64_t> pack(const Key& key) {
            // Only label-free keys with which in 0..15 and years within 24 signed bits can be
            // packed; any other key is looked up in the map alone.
            if (!key.label.empty() || key.which < 0 || key.which > 15 || key.years < -(1 << 23) ||
                key.years >= (1 << 23))
                return std::nullopt;
            // Kinds get numbers in the order they are first seen. A seventeenth distinct kind
            // finds no free 4-bit number and is not packed.
            std::size_t kind = 0;
            while (kind < kinds_.size() && kinds_[kind] != key.kind)
                ++kind;
            if (kind == kinds_.size()) {
                if (kind == 16)
                    return std::nullopt;
                kinds_.push_back(key.kind);
            }
            // The bits hold kind at 60-63, which at 56-59, count as 32 bits at 24-55 and years as
            // 24 bits at 0-23. For example, kind 2, which 5, count 12 and years 30 pack to
            // (2<<60)|(5<<56)|(12<<24)|30. Negative years keep their low 24 bits, which the range
            // check keeps distinct.
            return std::uint64_t(kind) << 60 | std::uint64_t(key.which) << 56 |
                   std::uint64_t(std::uint32_t(key.count)) << 24 | (std::uint32_t(key.years) & 0xFFFFFF);
        }
        const std::string* find(std::uint64_t key) const {
            // Probes from the key's home slot until it reaches a free slot (not found, null) or
            // the key. The loop always ends, because insert keeps the table at most half full.
            for (std::size_t i = home(key);; i = (i + 1) & (slots_.size() - 1)) {
                if (!slots_[i].line || slots_[i].key == key)
                    return slots_[i].line;
            }
        }
        void insert(std::uint64_t key, const std::string* line) {
            // Before the table would pass half full, it doubles and reinserts every line with
            // used_ recounted. Sizes stay powers of two from 1024, which the index masks rely on.
            if (2 * (used_ + 1) > slots_.size()) {
                std::vector<Slot> old(slots_.size() * 2);
                old.swap(slots_);
                used_ = 0;
                for (const Slot& slot : old)
                    if (slot.line)
                        insert(slot.key, slot.line);
            }
            std::size_t i = home(key);
            while (slots_[i].line && slots_[i].key != key)
                i = (i + 1) & (slots_.size() - 1);
            // used_ grows only when a free slot is taken; storing a key again just replaces its
            // pointer.
            used_ += !slots_[i].line;
            slots_[i] = {key, line};
        }

    private:
        struct Slot {
            std::uint64_t key = 0;
            const std::string* line = nullptr; // null: free
        };
        std::size_t home(std::uint64_t key) const {
            // Multiplies the key by the fixed odd constant and takes the bits from 40 up, masked
            // to the table size. With 1024 slots these are bits 40-49.
            return static_cast<std::size_t>((key * 0x9e3779b97f4a7c15ull) >> 40) & (slots_.size() - 1);
        }
        std::vector<const void*> kinds_; // a kind's place here is its number in a packed key
        std::vector<Slot> slots_ = std::vector<Slot>(1024);
        std::size_t used_ = 0;
    };

    // Both display settings are read once, when the cache is made, so a later change only shows
    // through a new DetailLines.
    bool daysOnly = userDefaultsBool(kDisplayDaysOnlyKey);
    bool hideAge = userDefaultsBool(kDisplayHideAgeKey);
    std::unordered_map<Key, std::string, KeyHash> lines;
    // The keys' string_views point into these strings, so they stay valid after the caller's label
    // is gone; set nodes never move.
    std::set<std::string, std::less<>> labels; // what the keys' labels view
    // Holds pointers to the map's values, which stay in place when the map rehashes.
    Index index;                               // of `lines`
};

Event::DetailLines::DetailLines() : impl_(std::make_unique<Impl>()) {}
Event::DetailLines::~DetailLines() = default;

// The returned reference lives as long as this object. Known types are keyed by the line's kind,
// case, count, years and, where shown, the label. Other types are keyed by the sort date alone and
// get that date formatted.
const std::string& Event::DetailLines::details(int type, int sortDate, int date, int days, int years,
                                               std::string_view label) {
    // The key for a type outside the known range: a null kind with the sort date in count.
    Impl::Key key{nullptr, 0, sortDate, 0, {}};
    DetailLine line;
    const bool known = type >= EventTypeBirthday && type <= EventTypeCustom;
    if (known) {
        line = detailLine(type, date, days, years, impl_->daysOnly, impl_->hideAge);
        // The label joins the key only if the line shows it; otherwise rows with different labels
        // share one line.
        key = {line.kind, line.which, line.count, line.years, line.withLabel() ? label : std::string_view()};
    }
    const std::optional<std::uint64_t> packed = impl_->index.pack(key);
    // A packed key found in the index returns without touching the map.
    if (packed)
        if (const std::string* found = impl_->index.find(*packed))
            return *found;
    auto it = impl_->lines.find(key);
    if (it == impl_->lines.end()) {
        // Swaps the caller's view for one into labels before the key is stored.
        if (!key.label.empty())
            key.label = *impl_->labels.emplace(label).first;
        const std::string text =
            known ? renderDetailLine(line, std::string(label)) : Event::formattedSortDate(sortDate);
        // The first letter is uppercased once here, so cached lines match displayDetails.
        it = impl_->lines.emplace(key, firstLetterUppercase(text)).first;
    }
    // Also inserted after a map lookup, so a line first reached through the map is found in the
    // index next time.
    if (packed)
        impl_->index.insert(*packed, &it->second);
    return it->second;
}

// Builds the month-calendar entry for the occurrence on `on`, with years counted to that date.
// hideAge affects birthdays only. Contact dates show the label, numbered in parentheses when there
// is a number. Types outside the switch read "Event".
std::string Event::calendarDisplayStringForDate(const MorvainesDate& on) {
    const int type = eventTypeOfView();
    const int years = yearsTo(on);
    const bool noYear = MorvainesDate::morvainesDataWithInteger(date().value_or(0)).year() == DateNoYear;
    const bool number = !noYear && years > 0;
    switch (type) {
    case EventTypeBirthday:
        if (userDefaultsBool(kDisplayHideAgeKey) || !number)
            return localized("EventLabel_Birthday", "Birthday");
        return localized("DateDetails_NumberedBirthday", "%@ Birthday", {fnd::Value(ordinalString(years))});
    case EventTypeAnniversary:
        if (!number)
            return localized("EventLabel_Anniversary", "Anniversary");
        return localized("DateDetails_NumberedAnniversary", "%@ Anniversary",
                         {fnd::Value(ordinalString(years))});
    case EventTypeContactDate:
        if (!number)
            return displayNameCapitalizedFirstLetter();
        return fnd::formatString(
            "%@ (%@)", {fnd::Value(displayNameCapitalizedFirstLetter()), fnd::Value(ordinalString(years))});
    case EventTypeHoliday:
    case EventTypeCustom:
        return displayNameCapitalizedFirstLetter();
    default:
        return localized("EventLabel_Event", "Event");
    }
}

// Builds the device-calendar title around the contact's display name, which is empty when there is
// no contact. Contact dates give "name (label)", or "name (label - ordinal)" when numbered.
// Holiday and custom titles are the display name without capitalising.
std::string Event::calendarSyncDisplayStringForDate(const MorvainesDate& on) {
    const int type = eventTypeOfView();
    const int years = yearsTo(on);
    const bool noYear = MorvainesDate::morvainesDataWithInteger(date().value_or(0)).year() == DateNoYear;
    const bool number = !noYear && years > 0;
    auto person = contact();
    const fnd::Value name(person ? person->displayName() : std::string());
    switch (type) {
    case EventTypeBirthday:
        if (userDefaultsBool(kDisplayHideAgeKey) || !number)
            return localized("CalendarSync_XBirthday", "%@'s Birthday", {name});
        return localized("CalendarSync_XYBirthday", "%@'s %@ Birthday",
                         {name, fnd::Value(ordinalString(years))});
    case EventTypeAnniversary:
        if (!number)
            return localized("CalendarSync_XAnniversary", "%@'s Anniversary", {name});
        return localized("CalendarSync_XYAnniversary", "%@'s %@ Anniversary",
                         {name, fnd::Value(ordinalString(years))});
    case EventTypeContactDate:
        if (!number)
            return fnd::formatString("%@ (%@)", {name, fnd::Value(displayName())});
        return fnd::formatString("%@ (%@ - %@)",
                                 {name, fnd::Value(displayName()), fnd::Value(ordinalString(years))});
    case EventTypeHoliday:
    case EventTypeCustom:
        return displayName();
    default:
        return localized("EventLabel_Event", "Event");
    }
}

// Types outside birthday..custom give the formatted sort date. days is passed on to
// notificationLine, which uses it to choose tomorrow, today or in-days.
std::string Event::notificationDisplayString(int days) {
    const int type = eventTypeOfView();
    if (type < EventTypeBirthday || type > EventTypeCustom)
        return formattedSortDate();

    const int years = yearsForDays(days);
    const bool noYear = MorvainesDate::morvainesDataWithInteger(date().value_or(0)).year() == DateNoYear;
    // An age or a number is said from 1 on, as the list says it: a date of
    // this very year (a new person's date left at today) has none to tell.
    const bool number = !noYear && years >= 1;
    // With no contact, the name in the text is empty.
    auto person = contact();
    const fnd::Value name(person ? person->displayName() : std::string());

    switch (type) {
    case EventTypeBirthday:
        // Birthdays show the age as a plain number, anniversaries as an ordinal; both get their
        // character in front.
        if (number && !userDefaultsBool(kDisplayHideAgeKey))
            return withCharacter(kBirthdayCharacter, notificationLine(kBirthdayWithAgeNotification, days,
                                                                      {name, fnd::Value(years)}));
        return withCharacter(kBirthdayCharacter, notificationLine(kBirthdayNotification, days, {name}));
    case EventTypeAnniversary:
        if (number)
            return withCharacter(kAnniversaryCharacter,
                                 notificationLine(kAnniversaryWithNumberNotification, days,
                                                  {name, fnd::Value(ordinalString(years))}));
        return withCharacter(kAnniversaryCharacter, notificationLine(kAnniversaryNotification, days, {name}));
    case EventTypeContactDate:
        if (number)
            return notificationLine(kContactDateWithNumberNotification, days,
                                    {name, fnd::Value(displayName()), fnd::Value(ordinalString(years))});
        return notificationLine(kContactDateNotification, days, {name, fnd::Value(displayName())});
    default: {
        const bool holiday = type == EventTypeHoliday;
        // Holidays never carry a number. Any other event with one gets " (ordinal)", which fills
        // the table's second %@ right after the name.
        const std::string suffix = holiday || !number
                                       ? std::string()
                                       : fnd::formatString(" (%@)", {fnd::Value(ordinalString(years))});
        std::string text = notificationLine(kHolidayOrOwnNotification, days,
                                            {fnd::Value(displayName()), fnd::Value(suffix)});
        std::string prefix;
        if (holiday) {
            // A holiday with no key, or with a key holidayCharacter does not list, gets no prefix;
            // otherwise the prefix is the character and a space.
            if (char32_t c = holidayCharacter(holidayKey().value_or("")))
                prefix = withCharacter(c, "");
        }
        return prefix + text;
    }
    }
}

} // namespace morvaines
