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
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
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
std::string terminalText(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    auto escape = [&out](char32_t c) {
        char buf[16];
        switch (c) {
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        default:
            std::snprintf(buf, sizeof buf, "\\u{%X}", static_cast<unsigned>(c));
            out += buf;
        }
    };
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x20 || b == 0x7F) {
            escape(b);
            continue;
        }
        if (b == 0xC2 && i + 1 < s.size()) { // C1 controls U+0080..U+009F
            const auto c = static_cast<unsigned char>(s[i + 1]);
            if (c >= 0x80 && c <= 0x9F) {
                escape(c);
                ++i;
                continue;
            }
        }
        if (b == 0xD8 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x9C) { // U+061C
            escape(0x061C);
            ++i;
            continue;
        }
        if (b == 0xE2 && i + 2 < s.size()) {
            const char32_t c = 0x2000 | ((static_cast<unsigned char>(s[i + 1]) & 0x3F) << 6) |
                               (static_cast<unsigned char>(s[i + 2]) & 0x3F);
            const bool marks = (c >= 0x200E && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
                               (c >= 0x2066 && c <= 0x2069);
            if (marks && (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80) {
                escape(c);
                i += 2;
                continue;
            }
        }
        out += static_cast<char>(b);
    }
    return out;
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

    // The list's rows, not yet in order (see orderList). The walk over
    // every row counts what the badge and the schedule need on the way.
    ListReadPtr readList() {
        ListReadPtr read;
        context_.performAndWait([&] {
            read = readListRows(context_, kListBatchRows, &shown_);
            report_.badge = shown_.due;
        });
        return read;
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
    reader.report().list = orderList(*reader.readList());
    reader.readSchedule();
    return std::move(reader.report());
}

namespace {

// The report is written in two parts: the list with the badge, which can be
// written while the schedule is still being read, then the rest.

void writeTextList(const AppReport& report, std::ostream& out) {
    out << "Today " << report.today << " (" << report.timeZone << ")\n\n";
    if (report.list.sections.empty())
        out << fnd::localizedString("NoEvents", "No Events") << "\n";
    for (const auto& section : report.list.sections) {
        out << section.title << "\n";
        for (const auto& row : section.rows) {
            char days[32];
            std::snprintf(days, sizeof days, "%5d d", row.daysLeft);
            out << "  " << days << "  " << terminalText(row.name);
            if (row.age)
                out << " (" << *row.age << ")";
            out << " - " << terminalText(row.details) << " - " << row.dateText << "\n";
        }
        out << "\n";
    }
    out << "Badge: " << report.badge << "\n\n";
}

void writeTextRest(const AppReport& report, std::ostream& out) {
    out << "Notifications (" << report.notifications.size() << "):\n";
    for (const auto& n : report.notifications) {
        // Badge 0 leaves the application's badge as it is.
        char badge[24] = "";
        if (n.badge)
            std::snprintf(badge, sizeof badge, "badge %ld", n.badge);
        out << "  " << n.fireDate << "  " << badge;
        if (!n.text.empty())
            out << (n.badge ? "  " : "") << terminalText(n.text);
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

void writeJsonList(const AppReport& report, std::ostream& stream) {
    constexpr std::size_t kTextsAhead = 8;
    BufferedWriter out(stream);
    out << "{\n  \"today\": ";
    out.json(report.today) << ",\n  \"timeZone\": ";
    out.json(report.timeZone) << ",\n  \"sections\": [";
    for (std::size_t i = 0; i < report.list.sections.size(); ++i) {
        const auto& section = report.list.sections[i];
        out << (i ? "," : "") << "\n    {\"section\": " << section.section << ", \"title\": ";
        out.json(section.title) << ", \"rows\": [";
        for (std::size_t j = 0; j < section.rows.size(); ++j) {
            // The rows are in the list's order, their own texts in the
            // order they were read: those a few rows ahead are asked for
            // now, so they are at hand when their rows are written.
            if (j + kTextsAhead < section.rows.size()) {
                __builtin_prefetch(section.rows[j + kTextsAhead].name.data());
                __builtin_prefetch(section.rows[j + kTextsAhead].id.data());
            }
            const auto& row = section.rows[j];
            out << (j ? "," : "") << "\n      {\"name\": ";
            out.json(row.name) << ", \"type\": " << row.eventType << ", \"details\": ";
            out.json(row.details) << ", \"dateText\": ";
            out.json(row.dateText) << ", \"date\": " << row.date << ", \"sortDate\": " << row.sortDate
                                   << ", \"daysLeft\": " << row.daysLeft;
            if (row.age)
                out << ", \"age\": " << *row.age;
            if (const std::string_view source = sourceName(row.source); !source.empty())
                out << ", \"source\": \"" << source << '"';
            out << ", \"id\": ";
            out.json(row.id) << "}";
        }
        out << "]}";
    }
    out << "\n  ],\n  \"badge\": " << report.badge;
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

using PartWriter = void (*)(const AppReport&, std::ostream&);

} // namespace

void writeText(const AppReport& report, std::ostream& out) {
    writeTextList(report, out);
    writeTextRest(report, out);
}

void writeJson(const AppReport& report, std::ostream& out) {
    writeJsonList(report, out);
    writeJsonRest(report, out);
}

void writeReport(const StartupInfo& startup, OutputFormat format, std::ostream& out,
                 const std::function<void()>& listRead) {
    ZoveVize& book = ZoveVize::sharedBook();
    writeReport(*book.mainThreadContext(), AlertSettings::fromSettings(book.settings()), startup, format, out,
                listRead);
}

void writeReport(data::ManagedObjectContext& context, const AlertSettings& alerts, const StartupInfo& startup,
                 OutputFormat format, std::ostream& out, const std::function<void()>& listRead) {
    const bool json = format == OutputFormat::Json;
    const PartWriter writeList = json ? writeJsonList : writeTextList;
    const PartWriter writeRest = json ? writeJsonRest : writeTextRest;
    ReportReader reader(context, alerts, startup);
    const ListReadPtr read = reader.readList();
    if (listRead)
        listRead();
    // The list is put in order and written on a thread of its own while
    // this one reads the schedule: the thread alone touches the list and
    // `out` until it is joined, and reads only the badge and the start's
    // facts besides, which stay as they are from here on.
    AppReport& report = reader.report();
    const auto orderAndWriteList = [&] {
        report.list = orderList(*read);
        writeList(report, out);
    };
    std::thread listWriter;
    try {
        listWriter = fnd::PlatformThread::start(orderAndWriteList);
    } catch (const std::system_error&) {
        orderAndWriteList(); // no thread to be had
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
    writeRest(report, out);
}

} // namespace app
