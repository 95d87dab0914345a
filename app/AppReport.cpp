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
#include "platform/data/Predicate.h"
#include "platform/data/SortDescriptor.h"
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
#include <string_view>
#include <unordered_map>

using namespace morvaines;

namespace app {

namespace {

std::string sectionTitle(int section) {
    if (section == -1)
        return fnd::localizedString("EventList_AlertsSection", "Alerts");
    const auto date = MorvainesDate::morvainesDataWithInteger(section);
    fnd::DateFormatter formatter(monthYearFormat(), fnd::currentLocaleIdentifier(), fnd::TimeZone::current());
    return formatter.string(date.date());
}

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

    // `s` as a JSON string: quotes, backslashes and control characters
    // escaped, everything else as it is.
    BufferedWriter& json(std::string_view s) {
        buffer_ += '"';
        std::size_t start = 0;
        for (std::size_t i = 0; i < s.size(); ++i) {
            const auto c = static_cast<unsigned char>(s[i]);
            if (c >= 0x20 && c != '"' && c != '\\')
                continue;
            buffer_ += s.substr(start, i - start);
            start = i + 1;
            switch (c) {
            case '"': buffer_ += "\\\""; break;
            case '\\': buffer_ += "\\\\"; break;
            case '\n': buffer_ += "\\n"; break;
            case '\r': buffer_ += "\\r"; break;
            case '\t': buffer_ += "\\t"; break;
            default: {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                buffer_ += escaped;
            }
            }
        }
        buffer_ += s.substr(start);
        buffer_ += '"';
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
std::string terminalText(const std::string& s) {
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

// A list row and what puts it in the list screen's order: the section, the
// sort date, the first and last name in the user's language with letter
// case ignored, then the canonical name (each missing value first, as the
// store sorts them); the key breaks ties.
struct KeyedRow {
    std::string order; // the row's values in one text that sorts bytewise (see OrderKey)
    data::ManagedObjectID id;
    int section = 0;
    ListRow row;
};

bool listOrder(const KeyedRow& a, const KeyedRow& b) {
    if (const int c = a.order.compare(b.order))
        return c < 0;
    return a.id < b.id;
}

// Writes the values that order a row into one text whose bytewise order is
// the order of the values, one after another: a missing value as a 0 byte,
// a present one as a 1 byte and then integers in 4 bytes, most significant
// first, with the sign bit flipped; names as their collation keys (which
// hold no 0 byte) ended by a 0 byte; the last text as its own bytes. Made
// once per row, it spares the sort from collating names at each comparison.
class OrderKey {
public:
    explicit OrderKey(std::string& out) : out_(out) { out_.clear(); }

    void integer(std::optional<int> value) {
        if (!present(value.has_value()))
            return;
        const auto u = static_cast<std::uint32_t>(*value) ^ 0x80000000u;
        for (int shift = 24; shift >= 0; shift -= 8)
            out_ += static_cast<char>((u >> shift) & 0xFF);
    }
    void collated(const std::optional<std::string>& text) {
        if (!present(text.has_value()))
            return;
        out_ += fnd::localizedCaseInsensitiveSortKey(*text);
        out_ += '\0';
    }
    // Only as the last value: nothing follows its bytes.
    void last(const std::optional<std::string>& text) {
        if (present(text.has_value()))
            out_ += *text;
    }

private:
    bool present(bool has) {
        out_ += has ? '\1' : '\0';
        return has;
    }

    std::string& out_;
};

// Whether `context` has most of `objects` registered already.
bool mostlyRegistered(const data::ManagedObjectContext& context,
                      const std::vector<std::shared_ptr<data::ManagedObject>>& objects) {
    std::size_t registered = 0;
    for (const auto& object : objects)
        if (context.objectRegisteredForID(object->objectID()))
            ++registered;
    return registered * 2 > objects.size();
}

// Makes the list rows of one batch of EventView objects, and counts the
// shown rows on the way.
class ListRowMaker {
public:
    explicit ListRowMaker(ShownRowCounts* counts)
        : counts_(counts),
          rowDate_(weekdayDayMonthFormat(), fnd::currentLocaleIdentifier(), fnd::TimeZone::current()) {}

    void add(const std::shared_ptr<data::ManagedObject>& object, std::vector<KeyedRow>& out) {
        auto* view = dynamic_cast<EventView*>(object.get());
        if (!view || view->hidden() != std::optional<bool>(false))
            return;
        const std::optional<int> eventType = view->eventType();
        if (counts_) {
            counts_->due += view->alertState() == std::optional<int>(AlertStateDue);
            counts_->custom += eventType == std::optional<int>(EventTypeCustom);
            counts_->holidays += eventType == std::optional<int>(EventTypeHoliday);
        }
        auto event = view->event();
        if (!event)
            return;
        KeyedRow& keyed = out.emplace_back();
        const std::optional<int> sortDate = view->sortDate();
        OrderKey order(keyed.order);
        const std::optional<int> section = view->section();
        keyed.section = section.value_or(0);
        order.integer(section);
        order.integer(sortDate);
        order.collated(view->canonicalFirstName());
        order.collated(view->canonicalLastName());
        order.last(view->canonicalName());
        keyed.id = view->objectID();
        ListRow& row = keyed.row;
        auto contact = event->contact();
        row.name = contact ? contact->displayName() : event->displayName();
        row.sortDate = sortDate.value_or(0);
        row.dateText = dateText(row.sortDate);
        row.eventType = eventType.value_or(0);
        row.details = event->displayDetails();
        row.date = event->date().value_or(0);
        row.daysLeft = event->daysUntil();
        const bool contactDate = row.eventType == EventTypeBirthday ||
                                 row.eventType == EventTypeAnniversary ||
                                 row.eventType == EventTypeContactDate;
        // An age or anniversary number is shown from 1 on: a date later
        // in this year or in the future has none yet.
        if (contactDate && row.date != 0 && row.date / 10000 != 1604) {
            if (const int age = event->age(); age >= 1)
                row.age = age;
        }
        row.id = event->objectID().uriRepresentation();
    }

private:
    // Rows share their few hundred dates: each is formatted once.
    const std::string& dateText(int sortDate) {
        auto [it, added] = dateTexts_.try_emplace(sortDate);
        if (added)
            it->second = rowDate_.string(MorvainesDate::morvainesDataWithInteger(sortDate).date());
        return it->second;
    }

    ShownRowCounts* counts_;
    fnd::DateFormatter rowDate_;
    std::unordered_map<int, std::string> dateTexts_;
};

} // namespace

std::vector<ListSection> readListSections(data::ManagedObjectContext& context, std::size_t batchRows,
                                          ShownRowCounts* counts) {
    // A context of the list's own reads the batches, unless `context` has
    // unsaved changes (the list shows them) or holds the rows already (as
    // after an update that ran on it): there they cost no more memory, and
    // are found made.
    std::shared_ptr<data::ManagedObjectContext> own;
    if (batchRows > 0 && !context.hasChanges()) {
        own = data::ManagedObjectContext::create(data::ManagedObjectContext::ConcurrencyType::PrivateQueue);
        own->setName("list");
        own->setPersistentStoreCoordinator(context.persistentStoreCoordinator());
    }
    std::vector<KeyedRow> keyed;
    if (counts)
        *counts = {};
    ListRowMaker maker(counts);
    // Makes the rows from `from` (the list's own context: in batches);
    // false when its first batch shows that `context` holds the rows.
    auto readFrom = [&](data::ManagedObjectContext& from) {
        const bool batched = &from == own.get();
        // In key order: each batch goes on from the last key read. Hidden
        // rows are left out as the rows are made (a condition on them would
        // have the store walk its rows in date order and sort each batch).
        data::FetchRequest request(kEventViewEntity);
        // Room for every row at once: growing would move the rows made.
        if (auto rows = from.countForFetchRequest(request))
            keyed.reserve(static_cast<std::size_t>(*rows));
        request.relationshipKeyPathsForPrefetching = {"event", "event.contact"};
        request.fetchLimit = batched ? static_cast<std::int64_t>(batchRows) : 0;
        std::int64_t after = 0;
        for (bool first = true;; first = false) {
            if (batched)
                request.predicate = data::Predicate::parse("SELF > %lld", {fnd::Value(after)}).value();
            auto batch = from.executeFetchRequest(request);
            logCoreDataError("App", batch, "collectReport");
            if (!batch || batch->empty())
                return true;
            if (first && batched && mostlyRegistered(context, *batch)) {
                batch->clear();
                own->reset();
                return false;
            }
            after = batch->back()->objectID().primaryKey();
            for (const auto& object : *batch)
                maker.add(object, keyed);
            const bool last = !batched || batch->size() < batchRows;
            batch->clear();
            if (batched)
                own->reset();
            if (last)
                return true;
        }
    };
    bool read = false;
    if (own)
        own->performAndWait([&] { read = readFrom(*own); });
    if (!read)
        readFrom(context);

    std::vector<std::uint32_t> order(keyed.size());
    for (std::uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return listOrder(keyed[a], keyed[b]); });
    // The sections and their sizes first, so each takes its rows at once.
    std::vector<ListSection> sections;
    std::vector<std::size_t> sizes;
    for (const std::uint32_t i : order) {
        const int section = keyed[i].section;
        if (sections.empty() || sections.back().section != section) {
            sections.push_back({section, sectionTitle(section), {}});
            sizes.push_back(0);
        }
        ++sizes.back();
    }
    std::size_t next = 0;
    for (std::size_t k = 0; k < sections.size(); ++k) {
        sections[k].rows.reserve(sizes[k]);
        for (std::size_t n = 0; n < sizes[k]; ++n)
            sections[k].rows.push_back(std::move(keyed[order[next++]].row));
    }
    return sections;
}

AppReport collectReport(const StartupInfo& startup) {
    AppReport report;
    report.startup = startup;
    report.timeZone = fnd::currentTimeZoneName();
    const MorvainesDate today = MorvainesDate::nowTrimmedAsMorvainesDate();
    {
        fnd::DateFormatter day("yyyy-MM-dd", "en_US_POSIX", fnd::TimeZone::current());
        report.today = day.string(today.date());
    }
    ZoveVize& book = ZoveVize::sharedBook();
    auto context = book.mainThreadContext();
    const AlertSettings alertSettings = AlertSettings::fromSettings(book.settings());
    context->performAndWait([&] {
        // The list walks every row: it counts what the badge and the
        // schedule need on the way.
        ShownRowCounts shown;
        report.sections = readListSections(*context, kListBatchRows, &shown);
        report.badge = shown.due;
        fnd::DateFormatter fire("yyyy-MM-dd HH:mm", "en_US_POSIX", fnd::TimeZone::current());
        for (const auto& n : buildNotificationSchedule(*context, alertSettings, today, fnd::now(), &shown))
            report.notifications.push_back(
                {fire.string(n.fireDate), n.alertBody, n.applicationIconBadgeNumber});
    });
    return report;
}

void writeText(const AppReport& report, std::ostream& out) {
    out << "Today " << report.today << " (" << report.timeZone << ")\n\n";
    if (report.sections.empty())
        out << fnd::localizedString("EventList_NoEvents", "No Events") << "\n";
    for (const auto& section : report.sections) {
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
        << "  user store      " << s.localStore.string() << "\n"
        << "  holiday store   " << s.holidayStore.string() << "\n"
        << "  Contacts map    " << s.contactsMap.string() << "\n"
        << "  log             " << s.logFile.string() << "\n"
        << "  device Contacts " << s.contactPeople << " people in " << s.contactSources
        << " sources, read in place from:\n";
    for (const auto& book : s.addressBooks)
        out << "                  " << book.string() << "\n";
    out << "  Contacts state  " << s.contactsState.string() << "\n";
}

void writeJson(const AppReport& report, std::ostream& stream) {
    BufferedWriter out(stream);
    out << "{\n  \"today\": ";
    out.json(report.today) << ",\n  \"timeZone\": ";
    out.json(report.timeZone) << ",\n  \"sections\": [";
    for (std::size_t i = 0; i < report.sections.size(); ++i) {
        const auto& section = report.sections[i];
        out << (i ? "," : "") << "\n    {\"section\": " << section.section << ", \"title\": ";
        out.json(section.title) << ", \"rows\": [";
        for (std::size_t j = 0; j < section.rows.size(); ++j) {
            const auto& row = section.rows[j];
            out << (j ? "," : "") << "\n      {\"name\": ";
            out.json(row.name) << ", \"type\": " << row.eventType << ", \"details\": ";
            out.json(row.details) << ", \"dateText\": ";
            out.json(row.dateText) << ", \"date\": " << row.date << ", \"sortDate\": " << row.sortDate
                                   << ", \"daysLeft\": " << row.daysLeft;
            if (row.age)
                out << ", \"age\": " << *row.age;
            out << ", \"id\": ";
            out.json(row.id) << "}";
        }
        out << "]}";
    }
    out << "\n  ],\n  \"badge\": " << report.badge << ",\n  \"notifications\": [";
    for (std::size_t i = 0; i < report.notifications.size(); ++i) {
        const auto& n = report.notifications[i];
        out << (i ? "," : "") << "\n    {\"fireDate\": ";
        out.json(n.fireDate) << ", \"text\": ";
        out.json(n.text) << ", \"badge\": " << n.badge << "}";
    }
    const auto& s = report.startup;
    out << "\n  ],\n  \"stores\": {\"home\": ";
    out.json(s.home.string()) << ", \"localStore\": ";
    out.json(s.localStore.string()) << ", \"holidayStore\": ";
    out.json(s.holidayStore.string()) << ", \"contactsMap\": ";
    out.json(s.contactsMap.string()) << ", \"log\": ";
    out.json(s.logFile.string()) << ", \"contactsState\": ";
    out.json(s.contactsState.string()) << "},\n  \"contacts\": {\"addressBooks\": [";
    for (std::size_t i = 0; i < s.addressBooks.size(); ++i) {
        out << (i ? ", " : "");
        out.json(s.addressBooks[i].string());
    }
    out << "], \"sources\": " << s.contactSources << ", \"people\": " << s.contactPeople
        << "},\n  \"holidayEventsCreated\": " << s.holidayEventsCreated << "\n}\n";
}

} // namespace app
