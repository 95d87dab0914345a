#pragma once

#include "platform/foundation/Value.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace app {

// Prints the message as printMessage() does and ends the process at once
// with `status` (std::_Exit: nothing more is written, saved or taken
// apart), from any thread; no progress line follows it.
[[noreturn]] void exitWithMessage(const std::string& message, int status);

// Shows long work on a terminal: half a second after the program began, and
// then once a second while it runs, one line with the current phase and its
// count ("morvaines: people synced with Contacts: 20000 of 50000"), written
// over in place and cleared when the reporter goes, so nothing of it stays
// behind the work's own output. Quick runs print nothing, and so does a
// stream that is no terminal (a file, a pipe: its reader wants the
// messages, not the ticks). While it lives it is the process's progress
// handler (fnd::setProgressHandler).
class ProgressReporter {
public:
    // `terminal`: whether `out` is a terminal that takes the line's
    // control sequences; by default, whether it is one and TERM is not "dumb".
    explicit ProgressReporter(std::FILE* out = stderr,
                              std::chrono::milliseconds firstAfter = std::chrono::milliseconds(500),
                              std::chrono::milliseconds every = std::chrono::milliseconds(1000),
                              std::optional<bool> terminal = std::nullopt);
    ~ProgressReporter();
    ProgressReporter(const ProgressReporter&) = delete;
    ProgressReporter& operator=(const ProgressReporter&) = delete;

    // The phase (naming what is counted) and how far it has come; total 0
    // when the whole is not known.
    void report(std::string_view phase, std::size_t done, std::size_t total);

private:
    friend void printMessage(const std::string& message);
    friend void exitWithMessage(const std::string& message, int status);
    void run();
    void clearLine(); // with mutex_ held
    void printAside(const std::string& message);

    std::FILE* out_;
    std::chrono::milliseconds firstAfter_, every_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    bool shown_ = false; // a progress line stands on the terminal
    std::string phase_;
    std::size_t count_ = 0, total_ = 0;
    std::thread thread_;
};

// Prints "morvaines: <message>" as a line of its own on stderr, the progress
// line (when one stands there) cleared first and shown again at its next tick.
// The message is written as terminalText() writes outside text: whatever it
// quotes (a path, an option's value, a name from a file) keeps it one line
// and reaches the terminal as text only.
void printMessage(const std::string& message);

// The arguments of a message's format (fnd::formatLocalized), each text as
// terminalText() writes outside text: escaped before the format places it,
// so that nothing in it can turn the line around, as the message's other
// outside text is shown. A right-to-left name then joins the line between
// the isolate and end the format puts around it, which the line keeps.
fnd::Array messageArguments(fnd::Array args);

} // namespace app
