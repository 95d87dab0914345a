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
#include "platform/foundation/Text.h"
#include "platform/foundation/TimeZone.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string_view>
#include <unordered_map>

using namespace morvaines;

namespace app {

void appendJsonString(std::string& out, std::string_view s) {
    out += '"';
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out += s.substr(start, i - start);
        start = i + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default: {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        }
        }
    }
    out += s.substr(start);
    out += '"';
}

namespace {

// Writes a document to a stream through a buffer of its own, a piece of
// some tens of kilobytes at a time.
class BufferedWriter {
public:
    explicit BufferedWriter(std::ostream& out) : out_(out) { buffer_.reserve(kFlushSize + 4096); }
    ~BufferedWriter() { flush(); }
    BufferedWriter(const BufferedWriter&) = delete;
    BufferedWriter& operator=(const BufferedWriter&) = delete;

    BufferedWriter& operator<<(std::string_view text) {
        buffer_ += text;
        return afterWrite();
    }
    BufferedWriter& operator<<(char c) {
        buffer_ += c;
        return afterWrite();
    }
    BufferedWriter& operator<<(long long n) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
        buffer_.append(digits, end);
        return afterWrite();
    }
    BufferedWriter& operator<<(int n) { return *this << static_cast<long long>(n); }
    BufferedWriter& operator<<(long n) { return *this << static_cast<long long>(n); }
    BufferedWriter& operator<<(std::size_t n) { return *this << static_cast<long long>(n); }

    // `s` as a JSON string (appendJsonString).
    BufferedWriter& json(std::string_view s) {
        appendJsonString(buffer_, s);
        return afterWrite();
    }
    // `s` as text for the terminal (appendTerminalText).
    BufferedWriter& terminal(std::string_view s);

    void flush() {
        out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
        buffer_.clear();
    }

private:
    static constexpr std::size_t kFlushSize = 64 * 1024;

    BufferedWriter& afterWrite() {
        if (buffer_.size() >= kFlushSize)
            flush();
        return *this;
    }

    std::ostream& out_;
    std::string buffer_;
};

// Text for the terminal: control characters, line and paragraph separators
// and the marks that reorder or isolate text are shown escaped, so a name
// can neither break its row into several lines nor turn the row around.
void appendTerminalText(std::string& out, std::string_view s) {
    // The text is copied in runs between the characters shown escaped.
    std::size_t run = 0;
    auto escape = [&](std::size_t at, std::size_t length, char32_t c) {
        out.append(s, run, at - run);
        run = at + length;
        char buf[16];
        switch (c) {
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
        default:
            std::snprintf(buf, sizeof buf, "\\u{%X}", static_cast<unsigned>(c));
            out += buf;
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
            const bool marks =
                (c >= 0x200E && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
            if (marks && (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80) {
                escape(i, 3, c);
                i += 2;
                continue;
            }
        }
    }
    out.append(s, run);
}

BufferedWriter& BufferedWriter::terminal(std::string_view s) {
    appendTerminalText(buffer_, s);
    return afterWrite();
}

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

    // The list's rows, in order, to `sink`. The walk over every row counts
    // what the badge and the schedule need on the way.
    void readList(ListRowSink& sink) {
        context_.performAndWait([&] {
            streamListSections(context_, sink, kListBatchRows, &shown_);
            report_.badge = shown_.due;
        });
    }
    // The same, the rows kept in the report.
    void readList() {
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
    reader.readList();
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

class TextListWriter final : public ListPartWriter {
public:
    TextListWriter(const AppReport& report, std::ostream& out) : out_(out) {
        out_ << "Today " << report.today << " (" << report.timeZone << ")\n\n";
    }

    void section(int, std::string_view title) override {
        if (sections_++)
            out_ << '\n';
        out_ << title << '\n';
    }
    void row(const ListRow& row) override {
        char days[32];
        std::snprintf(days, sizeof days, "%5d d", row.daysLeft);
        out_ << "  " << std::string_view(days) << "  ";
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
        out_ << "Badge: " << badge << "\n\n";
    }

private:
    BufferedWriter out_;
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
        out_ << (rows_++ ? "," : "") << "\n      {\"name\": ";
        out_.json(row.name) << ", \"type\": " << row.eventType << ", \"details\": ";
        out_.json(row.details) << ", \"dateText\": ";
        out_.json(row.dateText) << ", \"date\": " << row.date << ", \"sortDate\": " << row.sortDate
                                << ", \"daysLeft\": " << row.daysLeft;
        if (row.age)
            out_ << ", \"age\": " << *row.age;
        if (const std::string_view source = sourceName(row.source); !source.empty())
            out_ << ", \"source\": \"" << source << '"';
        out_ << ", \"id\": ";
        out_.json(row.id) << "}";
    }
    void finish(long long badge) override {
        out_ << (sections_ ? "]}" : "") << "\n  ],\n  \"badge\": " << badge;
    }

private:
    BufferedWriter out_;
    std::size_t sections_ = 0;
    std::size_t rows_ = 0;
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

void writeTextRest(const AppReport& report, std::ostream& stream) {
    BufferedWriter out(stream);
    out << "Notifications (" << report.notifications.size() << "):\n";
    for (const auto& n : report.notifications) {
        // Badge 0 leaves the application's badge as it is.
        char badge[24] = "";
        if (n.badge)
            std::snprintf(badge, sizeof badge, "badge %ld", n.badge);
        out << "  " << n.fireDate << "  " << badge;
        if (!n.text.empty()) {
            out << (n.badge ? "  " : "");
            out.terminal(n.text);
        }
        out << "\n";
    }
    const auto& s = report.startup;
    out << "\nStores:\n"
        << "  home            " << s.home.string() << "\n"
        << "  settings        " << s.preferences.string() << "\n"
        << "  caches          " << s.caches.string() << "\n"
        << "  user store      " << s.localStore.string() << "\n"
        << "  holiday store   " << s.holidayStore.string() << "\n"
        << "  Contacts map    " << s.contactsMap.string() << "\n"
        << "  log             " << s.logFile.string() << "\n"
        << "  device Contacts ";
    if (s.addressBooks.empty()) {
        out << "no address book found" << (s.contactsLookedIn.empty() ? "\n" : "; looked in:\n");
        for (const auto& place : s.contactsLookedIn)
            out << "                  " << place << "\n";
    } else {
        out << s.contactPeople << (s.contactPeople == 1 ? " person" : " people") << " in " << s.contactSources
            << (s.contactSources == 1 ? " source" : " sources") << ", read in place from:\n";
    }
    for (const auto& book : s.addressBooks)
        out << "                  " << book.string() << "\n";
    out << "  Contacts state  " << s.contactsState.string() << "\n";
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
                 const std::function<void()>& beforeWriting) {
    ZoveVize& book = ZoveVize::sharedBook();
    writeReport(*book.mainThreadContext(), AlertSettings::fromSettings(book.settings()), startup, format, out,
                beforeWriting);
}

void writeReport(data::ManagedObjectContext& context, const AlertSettings& alerts, const StartupInfo& startup,
                 OutputFormat format, std::ostream& out, const std::function<void()>& beforeWriting) {
    ReportReader reader(context, alerts, startup);
    if (beforeWriting)
        beforeWriting();
    // The list's rows are written as they are read, in order, none of them
    // kept; the schedule needs the counts the list's read makes on the way.
    {
        const auto list = listPartWriter(format, reader.report(), out);
        reader.readList(*list);
        list->finish(reader.report().badge);
    }
    reader.readSchedule();
    if (format == OutputFormat::Json)
        writeJsonRest(reader.report(), out);
    else
        writeTextRest(reader.report(), out);
}

} // namespace app
