#include "app/AppReport.h"

#include "model/AlertStates.h"
#include "model/Contact.h"
#include "model/Event.h"
#include "model/EventView.h"
#include "model/ModelTypes.h"
#include "model/MorvainesDate.h"
#include "model/NotificationSchedule.h"
#include "model/TextHelpers.h"
#include "model/ZoveVize.h"
#include "platform/data/FetchRequest.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/data/Model.h"
#include "platform/data/PersistentStoreCoordinator.h"
#include "platform/data/Predicate.h"
#include "platform/data/SortDescriptor.h"
#include "platform/data/SqliteStore.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/PlatformThread.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/TimeZone.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

using namespace morvaines;

namespace app {

namespace {

// The store's page cache while the report reads it.
constexpr std::size_t kReportPageCacheKiB = 1024;

// Whether any of the eight bytes of `word` is a control character, a quote
// or a backslash (each test is exact for a whole word: a byte's borrow can
// only spill into the bytes above one that matched).
bool jsonEscapeIn(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
    const auto zeroIn = [](std::uint64_t w) { return (w - ones) & ~w & highs; };
    const std::uint64_t control = (word - ones * 0x20) & ~word & highs;
    return (control | zeroIn(word ^ (ones * '"')) | zeroIn(word ^ (ones * '\\'))) != 0;
}

} // namespace

namespace {

// Writes `s` as a JSON string at `out`, which has room for six bytes for
// each of its bytes and two; returns the end of what it wrote. The text is
// copied in runs between the characters written escaped, looked at eight
// bytes at a time where none is.
char* writeJsonString(char* out, std::string_view s) {
    *out++ = '"';
    const char* const end = s.data() + s.size();
    const char* run = s.data();
    const auto copyRun = [&](const char* to) {
        if (to != run) {
            std::memcpy(out, run, static_cast<std::size_t>(to - run));
            out += to - run;
        }
    };
    for (const char* p = s.data(); p != end;) {
        if (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, sizeof word);
            if (!jsonEscapeIn(word)) {
                p += 8;
                continue;
            }
        }
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c != '"' && c != '\\') {
            ++p;
            continue;
        }
        copyRun(p);
        run = ++p;
        *out++ = '\\';
        switch (c) {
        case '"':
        case '\\':
            *out++ = static_cast<char>(c);
            break;
        case '\n':
            *out++ = 'n';
            break;
        case '\r':
            *out++ = 'r';
            break;
        case '\t':
            *out++ = 't';
            break;
        default: {
            constexpr char hex[] = "0123456789abcdef";
            out = std::copy_n("u00", 3, out);
            *out++ = hex[c >> 4];
            *out++ = hex[c & 0xF];
        }
        }
    }
    copyRun(end);
    *out++ = '"';
    return out;
}

// Where the isolates of `s` that pair up begin and end (their bytes'
// offsets, in order): as the bidirectional algorithm pairs them, an end of
// isolate (PDI) closes the last of LRI, RLI and FSI still open; one with
// none open, and one never closed, pair with nothing.
std::vector<std::size_t> pairedIsolates(std::string_view s) {
    std::vector<std::size_t> open, paired;
    for (std::size_t i = 0; i + 2 < s.size(); ++i) {
        if (s[i] != '\xE2' || s[i + 1] != '\x81')
            continue;
        const auto c = static_cast<unsigned char>(s[i + 2]);
        if (c >= 0xA6 && c <= 0xA8) { // U+2066..U+2068
            open.push_back(i);
        } else if (c == 0xA9 && !open.empty()) { // U+2069
            paired.push_back(open.back());
            paired.push_back(i);
            open.pop_back();
        }
    }
    std::sort(paired.begin(), paired.end());
    return paired;
}

// Writes `s` as text for the terminal at `out`, which has room for six
// bytes for each of its bytes; returns the end of what it wrote. Control
// characters, line and paragraph separators and the marks that reorder
// text are shown escaped, so a name can neither break its row into several
// lines nor turn the row around. An isolate with its end stays as it is
// (a piece isolated whole turns nothing around it: a right-to-left name as
// a line's format isolates it); one without is shown escaped. The text is
// copied in runs between the characters shown escaped.
char* writeTerminalText(char* out, std::string_view s) {
    std::size_t run = 0;
    std::optional<std::vector<std::size_t>> paired; // found at the first isolate
    auto escape = [&](std::size_t at, std::size_t length, char32_t c) {
        out = std::copy(s.data() + run, s.data() + at, out);
        run = at + length;
        switch (c) {
        case '\n':
            out = std::copy_n("\\n", 2, out);
            return;
        case '\r':
            out = std::copy_n("\\r", 2, out);
            return;
        case '\t':
            out = std::copy_n("\\t", 2, out);
            return;
        default: {
            char buf[16];
            const int n = std::snprintf(buf, sizeof buf, "\\u{%X}", static_cast<unsigned>(c));
            out = std::copy_n(buf, n, out);
        }
        }
    };
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b >= 0x20 && b < 0x7F)
            continue;
        if (b < 0x20 || b == 0x7F) {
            escape(i, 1, b);
            continue;
        }
        if (b == 0xC2 && i + 1 < s.size()) { // C1 controls U+0080..U+009F
            const auto c = static_cast<unsigned char>(s[i + 1]);
            if (c >= 0x80 && c <= 0x9F) {
                escape(i, 2, c);
                ++i;
                continue;
            }
        }
        if (b == 0xD8 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x9C) { // U+061C
            escape(i, 2, 0x061C);
            ++i;
            continue;
        }
        if (b == 0xE2 && i + 2 < s.size()) {
            const char32_t c = 0x2000 | ((static_cast<unsigned char>(s[i + 1]) & 0x3F) << 6) |
                               (static_cast<unsigned char>(s[i + 2]) & 0x3F);
            const bool isolate = c >= 0x2066 && c <= 0x2069;
            const bool marks = (c >= 0x200E && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) || isolate;
            if (marks && (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80) {
                if (isolate && !paired)
                    paired = pairedIsolates(s);
                if (!isolate || !std::binary_search(paired->begin(), paired->end(), i))
                    escape(i, 3, c);
                i += 2;
                continue;
            }
        }
    }
    return std::copy(s.data() + run, s.data() + s.size(), out);
}

// Appends what `write` writes of `s`, given room for `room` bytes.
template <class Write>
void appendWritten(std::string& out, std::size_t room, std::string_view s, Write write) {
    const std::size_t at = out.size();
    out.resize(at + room);
    out.resize(static_cast<std::size_t>(write(out.data() + at, s) - out.data()));
}

} // namespace

void appendJsonString(std::string& out, std::string_view s) {
    appendWritten(out, 6 * s.size() + 2, s, writeJsonString);
}

std::string terminalText(std::string_view s) {
    std::string out;
    appendWritten(out, 6 * s.size(), s, writeTerminalText);
    return out;
}

namespace {

// Writes a document to a stream through a buffer of its own, a piece of
// some tens of kilobytes at a time; the pieces of the document are written
// straight into the buffer.
class BufferedWriter {
public:
    explicit BufferedWriter(std::ostream& out)
        : out_(out), buffer_(std::make_unique_for_overwrite<char[]>(kSize)), next_(buffer_.get()) {}
    ~BufferedWriter() { flush(); }
    BufferedWriter(const BufferedWriter&) = delete;
    BufferedWriter& operator=(const BufferedWriter&) = delete;

    BufferedWriter& operator<<(std::string_view text) {
        if (text.size() > kSize / 2) {
            flush();
            out_.write(text.data(), static_cast<std::streamsize>(text.size()));
            return *this;
        }
        char* const at = room(text.size());
        if (!text.empty())
            std::memcpy(at, text.data(), text.size());
        next_ = at + text.size();
        return *this;
    }
    BufferedWriter& operator<<(char c) {
        *room(1) = c;
        ++next_;
        return *this;
    }
    BufferedWriter& operator<<(long long n) {
        constexpr std::size_t kDigits = 24;
        char* const at = room(kDigits);
        next_ = std::to_chars(at, at + kDigits, n).ptr;
        return *this;
    }
    BufferedWriter& operator<<(int n) { return *this << static_cast<long long>(n); }
    BufferedWriter& operator<<(long n) { return *this << static_cast<long long>(n); }
    BufferedWriter& operator<<(std::size_t n) { return *this << static_cast<long long>(n); }

    // What `put` writes at the place it is given, which has room for `most`
    // bytes; `put` returns the end of what it wrote. A piece of many short
    // parts is written so with one look for room instead of one per part.
    template <class Put> BufferedWriter& put(std::size_t most, Put put) {
        if (most > kSize / 2) { // too long to write in place
            std::string text(most, '\0');
            text.resize(static_cast<std::size_t>(put(text.data()) - text.data()));
            return *this << text;
        }
        next_ = put(room(most));
        return *this;
    }

    // `s` as a JSON string (appendJsonString).
    BufferedWriter& json(std::string_view s) { return escaped(s, 6 * s.size() + 2, writeJsonString); }
    // `s` as text for the terminal (writeTerminalText).
    BufferedWriter& terminal(std::string_view s) { return escaped(s, 6 * s.size(), writeTerminalText); }

    void flush() {
        if (next_ != buffer_.get())
            out_.write(buffer_.get(), next_ - buffer_.get());
        next_ = buffer_.get();
    }

private:
    static constexpr std::size_t kSize = 64 * 1024;

    // Room for `n` bytes (at most kSize) at next_: what is written goes out
    // first when there is not.
    char* room(std::size_t n) {
        if (static_cast<std::size_t>(buffer_.get() + kSize - next_) < n)
            flush();
        return next_;
    }
    // `s` written by `write`, which needs room for `most` bytes.
    template <class Write> BufferedWriter& escaped(std::string_view s, std::size_t most, Write write) {
        if (most > kSize / 2) { // a text too long to write in place
            std::string text;
            appendWritten(text, most, s, write);
            return *this << text;
        }
        next_ = write(room(most), s);
        return *this;
    }

    std::ostream& out_;
    std::unique_ptr<char[]> buffer_;
    char* next_;
};

} // namespace

namespace {

// What the report reads of a context, in the two parts the program shows
// one after the other: the list with the badge, then the schedule.
class ReportReader {
public:
    ReportReader(data::ManagedObjectContext& context, const AlertSettings& alerts, const StartupInfo& startup)
        : context_(context), alerts_(alerts), today_(MorvainesDate::nowTrimmedAsMorvainesDate()) {
        report_.startup = startup;
        report_.timeZone = fnd::currentTimeZoneName();
        fnd::DateFormatter day("yyyy-MM-dd", "en_US_POSIX", fnd::TimeZone::current());
        report_.today = day.string(today_.date());
    }

    AppReport& report() { return report_; }

    // The list's rows, not yet in order (see writeListRows). The walk over
    // every row counts what the badge and the schedule need on the way.
    ListReadPtr readList() {
        ListReadPtr read;
        context_.performAndWait([&] {
            read = readListRows(context_, kListBatchRows, &shown_);
            report_.badge = shown_.due;
        });
        return read;
    }
    // The list's rows in order, kept in the report.
    void keepList() {
        context_.performAndWait([&] {
            report_.list = readListSections(context_, kListBatchRows, &shown_);
            report_.badge = shown_.due;
        });
    }

    void readSchedule() {
        context_.performAndWait([&] {
            fnd::DateFormatter fire("yyyy-MM-dd HH:mm", "en_US_POSIX", fnd::TimeZone::current());
            for (const auto& n : buildNotificationSchedule(context_, alerts_, today_, fnd::now(), &shown_))
                report_.notifications.push_back(
                    {fire.string(n.fireDate), n.alertBody, n.applicationIconBadgeNumber});
        });
    }

private:
    data::ManagedObjectContext& context_;
    const AlertSettings alerts_;
    const MorvainesDate today_;
    AppReport report_;
    ShownRowCounts shown_;
};

} // namespace

AppReport collectReport(const StartupInfo& startup) {
    ZoveVize& book = ZoveVize::sharedBook();
    ReportReader reader(*book.mainThreadContext(), AlertSettings::fromSettings(book.settings()), startup);
    reader.keepList();
    reader.readSchedule();
    return std::move(reader.report());
}

namespace {

// The report is written in two parts: the list with the badge, written as
// its rows are read, then the rest. The list's part is written by a sink
// that takes the rows one after another, then the badge.
class ListPartWriter : public ListRowSink {
public:
    // The badge, once every row was written.
    virtual void finish(long long badge) = 0;
};

// The listing's texts come from the localisation tables' main one, in the
// language the run was given.
std::string listingText(std::string_view key, std::string_view english) {
    return fnd::localizedString(key, english);
}
std::string listingText(std::string_view key, std::string_view english, const fnd::Array& args) {
    return fnd::formatLocalized(key, english, fnd::kDefaultStringsTable, args);
}

class TextListWriter final : public ListPartWriter {
public:
    TextListWriter(const AppReport& report, std::ostream& out)
        : out_(out), daysUnit_(" " + listingText("Listing_DaysUnit", "d") + "  ") {
        // The zone's name comes from outside (TZ, the zone folder): written
        // as outside text.
        out_ << listingText("Listing_Today", "Today %@ (%@)", {report.today, terminalText(report.timeZone)})
             << "\n\n";
    }

    void section(int, std::string_view title) override {
        if (sections_++)
            out_ << '\n';
        out_ << title << '\n';
    }
    void row(const ListRow& row) override {
        char days[16];
        std::snprintf(days, sizeof days, "%5d", row.daysLeft);
        out_ << "  " << std::string_view(days) << daysUnit_;
        out_.terminal(row.name);
        if (row.age)
            out_ << " (" << *row.age << ")";
        out_ << " - ";
        out_.terminal(row.details) << " - " << row.dateText << '\n';
    }
    void finish(long long badge) override {
        if (sections_)
            out_ << '\n';
        else
            out_ << fnd::localizedString("NoEvents", "No Events") << '\n';
        out_ << listingText("Listing_Badge", "Badge: %lld", {badge}) << "\n\n";
    }

private:
    BufferedWriter out_;
    // What follows the days left: the unit and the space before the name.
    const std::string daysUnit_;
    std::size_t sections_ = 0;
};

// Where a row's person comes from, as the JSON listing names it; empty
// for a row without a person.
std::string_view sourceName(int source) {
    switch (source) {
    case ContactSourceAddressBook:
        return "Contacts";
    case ContactSourceManual:
        return "Manual";
    case ContactSourceKinlink:
        return "Kinlink";
    default:
        return {};
    }
}

class JsonListWriter final : public ListPartWriter {
public:
    JsonListWriter(const AppReport& report, std::ostream& out) : out_(out) {
        out_ << "{\n  \"today\": ";
        out_.json(report.today) << ",\n  \"timeZone\": ";
        out_.json(report.timeZone) << ",\n  \"sections\": [";
    }

    void section(int section, std::string_view title) override {
        out_ << (sections_++ ? "]}," : "") << "\n    {\"section\": " << section << ", \"title\": ";
        out_.json(title) << ", \"rows\": [";
        rows_ = 0;
    }
    void row(const ListRow& row) override {
        // The parts' sizes at most: the texts escaped, the five numbers, and
        // the keys, quotes and source name (some 140 bytes).
        constexpr std::size_t kNumber = 24, kRest = 256;
        const std::size_t most = 6 * (row.name.size() + row.details.size() + row.dateText.size() + row.id.size()) +
                                 5 * kNumber + kRest;
        out_.put(most, [&](char* out) {
            const auto string = [&](std::string_view key, std::string_view s) {
                out = writeJsonString(text(out, key), s);
            };
            const auto integer = [&](std::string_view key, long long n) { out = number(text(out, key), n); };
            string(rows_++ ? ",\n      {\"name\": " : "\n      {\"name\": ", row.name);
            integer(", \"type\": ", row.eventType);
            string(", \"details\": ", row.details);
            out = dateText(text(out, ", \"dateText\": "), row.dateText);
            integer(", \"date\": ", row.date);
            integer(", \"sortDate\": ", row.sortDate);
            integer(", \"daysLeft\": ", row.daysLeft);
            if (row.age)
                integer(", \"age\": ", *row.age);
            if (const std::string_view source = sourceName(row.source); !source.empty()) {
                out = text(text(out, ", \"source\": \""), source);
                *out++ = '"';
            }
            string(", \"id\": ", row.id);
            *out++ = '}';
            return out;
        });
    }
    void finish(long long badge) override {
        out_ << (sections_ ? "]}" : "") << "\n  ],\n  \"badge\": " << badge;
    }

private:
    static char* text(char* out, std::string_view text) {
        std::memcpy(out, text.data(), text.size());
        return out + text.size();
    }
    static char* number(char* out, long long n) { return std::to_chars(out, out + 24, n).ptr; }
    // A date as a JSON string: the rows of one day, which come one after
    // another, share its text, escaped once for them.
    char* dateText(char* out, std::string_view date) {
        if (date != lastDate_) {
            lastDate_.assign(date);
            lastDateJson_.clear();
            appendJsonString(lastDateJson_, date);
        }
        return text(out, lastDateJson_);
    }

    BufferedWriter out_;
    std::size_t sections_ = 0;
    std::size_t rows_ = 0;
    std::string lastDate_, lastDateJson_ = "\"\"";
};

std::unique_ptr<ListPartWriter> listPartWriter(OutputFormat format, const AppReport& report,
                                               std::ostream& out) {
    if (format == OutputFormat::Json)
        return std::make_unique<JsonListWriter>(report, out);
    return std::make_unique<TextListWriter>(report, out);
}

// The list's part of a report already read.
void writeList(OutputFormat format, const AppReport& report, std::ostream& out) {
    const auto writer = listPartWriter(format, report, out);
    for (const auto& section : report.list.sections) {
        writer->section(section.section, section.title);
        for (const auto& row : section.rows)
            writer->row(row);
    }
    writer->finish(report.badge);
}

// The columns `text` takes on a terminal: one for each character.
std::size_t columns(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char b) { return (static_cast<unsigned char>(b) & 0xC0) != 0x80; }));
}

void writeTextRest(const AppReport& report, std::ostream& stream) {
    BufferedWriter out(stream);
    out << listingText("Listing_Notifications",
                       "Notifications (%d):", {static_cast<long long>(report.notifications.size())})
        << "\n";
    for (const auto& n : report.notifications) {
        // Badge 0 leaves the application's badge as it is.
        out << "  " << n.fireDate << "  ";
        if (n.badge)
            out << listingText("Listing_NotificationBadge", "badge %ld", {n.badge});
        if (!n.text.empty()) {
            out << (n.badge ? "  " : "");
            out.terminal(n.text);
        }
        out << "\n";
    }
    const auto& s = report.startup;
    const std::string home = listingText("Listing_Home", "home"),
                      settings = listingText("Listing_Settings", "settings"),
                      caches = listingText("Listing_Caches", "caches"),
                      userStore = listingText("Listing_UserStore", "user store"),
                      holidayStore = listingText("Listing_HolidayStore", "holiday store"),
                      contactsMap = listingText("Listing_ContactsMap", "Contacts map"),
                      log = listingText("Listing_Log", "log"),
                      deviceContacts = listingText("Listing_DeviceContacts", "device Contacts"),
                      contactsState = listingText("Listing_ContactsState", "Contacts state");
    // The labels in a column as wide as the longest and a space; each place
    // after its label, or below the one before. The places come from
    // outside (the command line, the desktop's configurations): written as
    // outside text.
    std::size_t width = 0;
    for (const std::string* label : {&home, &settings, &caches, &userStore, &holidayStore, &contactsMap, &log,
                                     &deviceContacts, &contactsState})
        width = std::max(width, columns(*label) + 1);
    const auto line = [&](std::string_view label, std::string_view text) {
        out << "  " << label << std::string(width - columns(label), ' ');
        out.terminal(text) << "\n";
    };
    out << "\n" << listingText("Listing_Stores", "Stores:") << "\n";
    line(home, s.home.string());
    line(settings, s.preferences.string());
    line(caches, s.caches.string());
    line(userStore, s.localStore.string());
    line(holidayStore, s.holidayStore.string());
    line(contactsMap, s.contactsMap.string());
    line(log, s.logFile.string());
    if (s.addressBooks.empty()) {
        line(deviceContacts,
             s.contactsLookedIn.empty()
                 ? listingText("Listing_NoAddressBook", "no address book found")
                 : listingText("Listing_NoAddressBookLookedIn", "no address book found; looked in:"));
        for (const auto& where : s.contactsLookedIn)
            line({}, where);
    } else {
        const std::string people =
            fnd::formatLocalizedCount("Listing_XPeople", s.contactPeople, "%d person", "%d people",
                                      fnd::kDefaultStringsTable, {s.contactPeople});
        const std::string sources =
            fnd::formatLocalizedCount("Listing_InXSources", s.contactSources, "in %d source", "in %d sources",
                                      fnd::kDefaultStringsTable, {s.contactSources});
        line(deviceContacts,
             listingText("Listing_PeopleReadFrom", "%@ %@, read in place from:", {people, sources}));
    }
    for (const auto& book : s.addressBooks)
        line({}, book.string());
    line(contactsState, s.contactsState.string());
}

void writeJsonRest(const AppReport& report, std::ostream& stream) {
    BufferedWriter out(stream);
    out << ",\n  \"notifications\": [";
    for (std::size_t i = 0; i < report.notifications.size(); ++i) {
        const auto& n = report.notifications[i];
        out << (i ? "," : "") << "\n    {\"fireDate\": ";
        out.json(n.fireDate) << ", \"text\": ";
        out.json(n.text) << ", \"badge\": " << n.badge << "}";
    }
    const auto& s = report.startup;
    out << "\n  ],\n  \"stores\": {\"home\": ";
    out.json(s.home.string()) << ", \"settings\": ";
    out.json(s.preferences.string()) << ", \"caches\": ";
    out.json(s.caches.string()) << ", \"localStore\": ";
    out.json(s.localStore.string()) << ", \"holidayStore\": ";
    out.json(s.holidayStore.string()) << ", \"contactsMap\": ";
    out.json(s.contactsMap.string()) << ", \"log\": ";
    out.json(s.logFile.string()) << ", \"contactsState\": ";
    out.json(s.contactsState.string()) << "},\n  \"contacts\": {\"addressBooks\": [";
    for (std::size_t i = 0; i < s.addressBooks.size(); ++i) {
        out << (i ? ", " : "");
        out.json(s.addressBooks[i].string());
    }
    out << "], \"sources\": " << s.contactSources << ", \"people\": " << s.contactPeople;
    if (s.addressBooks.empty()) {
        out << ", \"lookedIn\": [";
        for (std::size_t i = 0; i < s.contactsLookedIn.size(); ++i) {
            out << (i ? ", " : "");
            out.json(s.contactsLookedIn[i]);
        }
        out << "]";
    }
    out << "},\n  \"holidayEventsCreated\": " << s.holidayEventsCreated << "\n}\n";
}

} // namespace

void writeText(const AppReport& report, std::ostream& out) {
    writeList(OutputFormat::Text, report, out);
    writeTextRest(report, out);
}

void writeJson(const AppReport& report, std::ostream& out) {
    writeList(OutputFormat::Json, report, out);
    writeJsonRest(report, out);
}

void writeReport(const StartupInfo& startup, OutputFormat format, std::ostream& out,
                 const std::function<void()>& listRead) {
    ZoveVize& book = ZoveVize::sharedBook();
    // The listing ends with the report, which reads the rows' store through
    // once: pages kept from here on would only add to its peak memory.
    data::ManagedObjectContext& context = *book.mainThreadContext();
    context.performAndWait([&] {
        if (const auto store = context.soleStoreOfSavedObjects(kEventViewEntity))
            logCoreDataError("App", store->limitPageCache(kReportPageCacheKiB), "limitPageCache");
    });
    writeReport(*book.mainThreadContext(), AlertSettings::fromSettings(book.settings()), startup, format, out,
                listRead);
}

void writeReport(data::ManagedObjectContext& context, const AlertSettings& alerts, const StartupInfo& startup,
                 OutputFormat format, std::ostream& out, const std::function<void()>& listRead) {
    ReportReader reader(context, alerts, startup);
    const ListReadPtr read = reader.readList();
    if (listRead)
        listRead();
    // The list is put in order and written, row by row as it goes, on a
    // thread of its own while this one reads the schedule: the thread alone
    // touches the rows read and `out` until it is joined, and reads only the
    // badge and the start's facts besides, which stay as they are from here
    // on.
    const AppReport& report = reader.report();
    const auto writeList = [&] {
        const auto list = listPartWriter(format, report, out);
        writeListRows(*read, *list);
        list->finish(report.badge);
    };
    std::thread listWriter;
    try {
        listWriter = fnd::PlatformThread::start(writeList);
    } catch (const std::system_error&) {
        writeList(); // no thread to be had
    }
    struct Joined {
        std::thread& thread;
        ~Joined() {
            if (thread.joinable())
                thread.join();
        }
    } joined{listWriter};
    reader.readSchedule();
    if (listWriter.joinable())
        listWriter.join();
    if (format == OutputFormat::Json)
        writeJsonRest(report, out);
    else
        writeTextRest(report, out);
}

} // namespace app
