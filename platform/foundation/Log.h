#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace fnd {

struct Error;

enum class LogLevel { Debug, Info, Warning, Error };

// One logged line as a capture sees it.
struct LogEntry {
    LogLevel level;
    std::string message;
};

// Writes a line to the system-log stand-in: stderr and, when set, the log
// file ("2026-03-15 12:00:00.000 [Info] message"). Lines below the minimum
// level are dropped. Safe from any thread; lines never interleave.
//
// Warnings and errors that repeat are counted, not written again and again:
// lines of one shape (the same text but for their numbers and their paths,
// as one warning about many cards or files) are written
// kRepeatedLinesWritten times, the rest counted and summed up in one line by
// flushRepeatedLines(). Captures see every line.
void log(LogLevel level, std::string_view message);

// Logs a failure as an error line a person can read: what happened (the
// error's description, with its reason when that adds to it), what they can
// do about it (`advice`; else the error's recovery suggestion; else to report
// it with the log should it happen again) and, last, where in the code it
// happened (`where`, "ZoveVize saveBook") with the error's domain and code:
// "The save failed (disk full). Free some room on the disk. (at ZoveVize
// saveBook; MorvainesStoreErrorDomain error 6)".
void logFailure(const Error& error, std::string_view advice, std::string_view where);

// How many lines of one shape are written before the rest are counted.
inline constexpr std::size_t kRepeatedLinesWritten = 10;
// Writes one line for each shape of which lines were counted since the last
// call ("... 990 more lines like: <the first>"), and counts afresh.
void flushRepeatedLines();

// Streams every argument into one line: logValues(LogLevel::Info, "saved ", n, " rows").
template <typename... Args> void logValues(LogLevel level, const Args&... args) {
    std::ostringstream out;
    (out << ... << args);
    log(level, out.str());
}

// Also appends every line to `path` (created 0600); an empty path stops it.
// Returns false when the file can't be opened. When the file reaches the
// size limit it is rotated: renamed to "<path>.1" (replacing an older one)
// and begun anew, so that the log never holds more than twice the limit.
bool setLogFile(const std::filesystem::path& path);
inline constexpr std::uint64_t kDefaultLogFileLimit = 8ull * 1024 * 1024;
void setLogFileLimit(std::uint64_t bytes);
void setMinimumLogLevel(LogLevel level);
// Whether lines go to stderr (on by default).
void setLogToStderr(bool enabled);

// Where logged lines go besides stderr and the log file. Only the tests'
// log capture installs one (through LogTestApi in the test support); stderr
// is silent while any is installed.
class LogSink {
public:
    virtual void append(LogEntry entry) = 0;

protected:
    ~LogSink() = default;
};

class LogSinks {
public:
    LogSinks() = delete;

private:
    friend class LogTestApi;
    // Every line logged from any thread, from now until removed, reaches `sink`.
    static void add(LogSink& sink);
    static void remove(LogSink& sink);
};

} // namespace fnd
