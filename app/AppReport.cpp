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
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/TimeZone.h"

#include <cstdio>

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

std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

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
        using Cmp = data::SortDescriptor::Comparison;
        data::FetchRequest request(kEventViewEntity, data::Predicate::parse("hidden == NO").value(),
                                   {{"section"},
                                    {"sortDate"},
                                    {"canonicalFirstName", true, Cmp::LocalizedCaseInsensitive},
                                    {"canonicalLastName", true, Cmp::LocalizedCaseInsensitive},
                                    {"canonicalName"}});
        fnd::DateFormatter rowDate(weekdayDayMonthFormat(), fnd::currentLocaleIdentifier(), fnd::TimeZone::current());
        request.relationshipKeyPathsForPrefetching = {"event", "event.contact"};
        auto rows = context->executeFetchRequest(request);
        for (const auto& object : rows.valueOr({})) {
            auto row = std::dynamic_pointer_cast<EventView>(object);
            auto event = row ? row->event() : nullptr;
            if (!event)
                continue;
            const int section = row->section().value_or(0);
            if (report.sections.empty() || report.sections.back().section != section)
                report.sections.push_back({section, sectionTitle(section), {}});
            ListRow out;
            auto contact = event->contact();
            out.name = contact ? contact->displayName() : event->displayName();
            out.dateText = rowDate.string(MorvainesDate::morvainesDataWithInteger(row->sortDate().value_or(0)).date());
            out.eventType = row->eventType().value_or(0);
            out.details = event->displayDetails();
            out.date = event->date().value_or(0);
            out.sortDate = row->sortDate().value_or(0);
            out.daysLeft = event->daysUntil();
            const bool contactDate = out.eventType == EventTypeBirthday || out.eventType == EventTypeAnniversary ||
                                     out.eventType == EventTypeContactDate;
            // An age or anniversary number is shown from 1 on: a date later
            // in this year or in the future has none yet.
            if (contactDate && out.date != 0 && out.date / 10000 != 1604) {
                if (const int age = event->age(); age >= 1)
                    out.age = age;
            }
            out.id = event->objectID().uriRepresentation();
            report.sections.back().rows.push_back(std::move(out));
        }
        logCoreDataError("App", rows, "collectReport");
        report.badge = alertedEventsCount(ListFilterAll, *context);
        fnd::DateFormatter fire("yyyy-MM-dd HH:mm", "en_US_POSIX", fnd::TimeZone::current());
        for (const auto& n : buildNotificationSchedule(*context, alertSettings, today, fnd::now()))
            report.notifications.push_back({fire.string(n.fireDate), n.alertBody, n.applicationIconBadgeNumber});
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

void writeJson(const AppReport& report, std::ostream& out) {
    out << "{\n  \"today\": " << jsonString(report.today) << ",\n  \"timeZone\": " << jsonString(report.timeZone)
        << ",\n  \"sections\": [";
    for (std::size_t i = 0; i < report.sections.size(); ++i) {
        const auto& section = report.sections[i];
        out << (i ? "," : "") << "\n    {\"section\": " << section.section
            << ", \"title\": " << jsonString(section.title) << ", \"rows\": [";
        for (std::size_t j = 0; j < section.rows.size(); ++j) {
            const auto& row = section.rows[j];
            out << (j ? "," : "") << "\n      {\"name\": " << jsonString(row.name) << ", \"type\": " << row.eventType
                << ", \"details\": " << jsonString(row.details) << ", \"dateText\": " << jsonString(row.dateText) << ", \"date\": " << row.date
                << ", \"sortDate\": " << row.sortDate << ", \"daysLeft\": " << row.daysLeft;
            if (row.age)
                out << ", \"age\": " << *row.age;
            out << ", \"id\": " << jsonString(row.id) << "}";
        }
        out << "]}";
    }
    out << "\n  ],\n  \"badge\": " << report.badge << ",\n  \"notifications\": [";
    for (std::size_t i = 0; i < report.notifications.size(); ++i) {
        const auto& n = report.notifications[i];
        out << (i ? "," : "") << "\n    {\"fireDate\": " << jsonString(n.fireDate)
            << ", \"text\": " << jsonString(n.text) << ", \"badge\": " << n.badge << "}";
    }
    const auto& s = report.startup;
    out << "\n  ],\n  \"stores\": {\"home\": " << jsonString(s.home.string())
        << ", \"localStore\": " << jsonString(s.localStore.string())
        << ", \"holidayStore\": " << jsonString(s.holidayStore.string())
        << ", \"contactsMap\": " << jsonString(s.contactsMap.string())
        << ", \"log\": " << jsonString(s.logFile.string())
        << ", \"contactsState\": " << jsonString(s.contactsState.string())
        << "},\n  \"contacts\": {\"addressBooks\": [";
    for (std::size_t i = 0; i < s.addressBooks.size(); ++i)
        out << (i ? ", " : "") << jsonString(s.addressBooks[i].string());
    out << "], \"sources\": " << s.contactSources << ", \"people\": " << s.contactPeople
        << "},\n  \"holidayEventsCreated\": " << s.holidayEventsCreated << "\n}\n";
}

} // namespace app
