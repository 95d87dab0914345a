#pragma once

#include "app/AppOptions.h"
#include "app/AppStartup.h"
#include "model/ListSections.h"

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace data {
class ManagedObjectContext;
}
namespace morvaines {
struct AlertSettings;
}

namespace app {

struct ScheduledNotification {
    std::string fireDate; // "YYYY-MM-DD HH:MM" in the user's zone
    std::string text;     // empty for a badge-only notification
    long badge = 0;
};

// What a person would see after the start.
struct AppReport {
    std::string today; // YYYY-MM-DD
    std::string timeZone;
    morvaines::EventList list;
    long long badge = 0;
    std::vector<ScheduledNotification> notifications;
    StartupInfo startup;
};

// Appends `s` as a JSON string: quotes, backslashes and control characters
// escaped, everything else as it is.
void appendJsonString(std::string& out, std::string_view s);
// `s` as the program writes outside text (a name, a path, an option's or a
// variable's value) and its lines onto the terminal: control characters,
// line and paragraph separators and the marks that reorder text shown
// escaped ("\n", "\u{1B}", "\u{202E}"), so that the text can neither break
// the line in two, nor turn it around, nor reach the terminal as a control
// sequence; an isolate (LRI, RLI, FSI) and the end that closes it stay as
// they are, the piece between them isolated whole, while one without the
// other is escaped; everything else as it is.
std::string terminalText(std::string_view s);

// Reads the list, badge and schedule from the started book's main context.
AppReport collectReport(const StartupInfo& startup);
void writeText(const AppReport& report, std::ostream& out);
void writeJson(const AppReport& report, std::ostream& out);

// Reads the report from the started book as collectReport does and writes
// it to `out` as writeJson or writeText would: the list, once read, is put
// in order and written row by row on a thread of its own while the
// schedule is read, without the rows in order kept whole; the rest
// follows. `listRead`, when given, is called once the list is read,
// before anything is written.
void writeReport(const StartupInfo& startup, OutputFormat format, std::ostream& out,
                 const std::function<void()>& listRead = {});
// The same for the book of `context` with `alerts`, called outside it.
void writeReport(data::ManagedObjectContext& context, const morvaines::AlertSettings& alerts,
                 const StartupInfo& startup, OutputFormat format, std::ostream& out,
                 const std::function<void()>& listRead = {});

} // namespace app
