#include "platform/foundation/Log.h"

#include "platform/foundation/Environment.h"
#include "platform/foundation/Error.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace fnd {

namespace {

// Lines of one shape (see shapeOf): how many were written and counted, and
// the first, for the summary.
struct Repeats {
    std::size_t written = 0;
    std::size_t counted = 0;
    LogLevel level = LogLevel::Warning;
    std::string first;
};

// Shapes tracked at most: past that many, new shapes are written as they come.
constexpr std::size_t kMaxShapes = 4096;

struct LogState {
    std::mutex mutex;
    int fileFd = -1;
    std::filesystem::path filePath;
    std::uint64_t fileBytes = 0;
    std::uint64_t fileLimit = kDefaultLogFileLimit;
    LogLevel minimum = LogLevel::Debug;
    bool toStderr = true;
    std::vector<LogSink*> sinks;
    std::unordered_map<std::string, Repeats> repeats;
};

LogState& state() {
    static LogState* s = new LogState; // never destroyed: logging works during static destruction
    return *s;
}

const char* levelName(LogLevel level) {
    switch (level) {
    case LogLevel::Debug:
        return "Debug";
    case LogLevel::Info:
        return "Info";
    case LogLevel::Warning:
        return "Warning";
    case LogLevel::Error:
        return "Error";
    }
    return "Info";
}

std::string timestamp() {
    const double unix = now().unixTime();
    const double whole = std::floor(unix);
    const auto seconds = static_cast<std::time_t>(whole);
    std::tm tm{};
    ::gmtime_r(&seconds, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  std::min(999, static_cast<int>((unix - whole) * 1000)));
    return buf;
}

// The line's shape: its text with every run of digits and every word that
// holds a '/' (a path) left out, so that a warning said of many cards, rows
// or files has one shape.
std::string shapeOf(std::string_view message) {
    std::string shape;
    shape.reserve(message.size());
    std::size_t i = 0;
    while (i < message.size()) {
        const std::size_t wordEnd = std::min(message.find(' ', i), message.size());
        const std::string_view word = message.substr(i, wordEnd - i);
        if (word.find('/') != std::string_view::npos) {
            shape += "<path>";
        } else {
            for (std::size_t k = 0; k < word.size(); ++k) {
                if (std::isdigit(static_cast<unsigned char>(word[k]))) {
                    if (shape.empty() || shape.back() != '#')
                        shape += '#';
                } else {
                    shape += word[k];
                }
            }
        }
        if (wordEnd < message.size())
            shape += ' ';
        i = wordEnd + 1;
    }
    return shape;
}

void writeAll(int fd, const std::string& s) {
    const char* p = s.data();
    std::size_t n = s.size();
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w <= 0)
            return;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

} // namespace

namespace {

std::string formatLine(LogLevel level, std::string_view message) {
    return timestamp() + " [" + levelName(level) + "] " + std::string(message) + "\n";
}

// The log file opened for appending, with its size.
int openLogFile(const std::filesystem::path& path, std::uint64_t& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    struct stat st {};
    bytes = fd >= 0 && ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    return fd;
}

// Writes a line to the outputs (with the lock held); the file is rotated
// first when the line would take it past its limit.
void emit(LogState& s, const std::string& line) {
    if (s.toStderr && s.sinks.empty())
        writeAll(STDERR_FILENO, line);
    if (s.fileFd < 0)
        return;
    if (s.fileBytes > 0 && s.fileBytes + line.size() > s.fileLimit) {
        std::filesystem::path older = s.filePath;
        older += ".1";
        if (::rename(s.filePath.c_str(), older.c_str()) == 0) {
            std::uint64_t bytes = 0;
            if (const int fd = openLogFile(s.filePath, bytes); fd >= 0) {
                ::close(s.fileFd);
                s.fileFd = fd;
                s.fileBytes = bytes;
            }
        }
    }
    writeAll(s.fileFd, line);
    s.fileBytes += line.size();
}

} // namespace

void log(LogLevel level, std::string_view message) {
    LogState& s = state();
    // Build the line outside the lock; the clock may take its own locks.
    const std::string line = formatLine(level, message);
    const bool counted = level >= LogLevel::Warning;
    const std::string shape = counted ? shapeOf(message) : std::string();
    std::lock_guard lock(s.mutex);
    if (level < s.minimum)
        return;
    for (LogSink* sink : s.sinks)
        sink->append({level, std::string(message)});
    if (counted) {
        auto it = s.repeats.find(shape);
        if (it == s.repeats.end() && s.repeats.size() < kMaxShapes)
            it = s.repeats.emplace(shape, Repeats{0, 0, level, std::string(message)}).first;
        if (it != s.repeats.end() && ++it->second.written > kRepeatedLinesWritten) {
            --it->second.written;
            ++it->second.counted;
            return;
        }
    }
    emit(s, line);
}

void flushRepeatedLines() {
    LogState& s = state();
    std::vector<std::pair<LogLevel, std::string>> summaries;
    {
        std::lock_guard lock(s.mutex);
        for (auto& [shape, repeats] : s.repeats)
            if (repeats.counted > 0) {
                summaries.emplace_back(repeats.level, "... " + std::to_string(repeats.counted) +
                                                          " more lines like: " + repeats.first);
                repeats.counted = 0;
            }
    }
    for (const auto& [level, summary] : summaries) {
        const std::string line = formatLine(level, summary);
        std::lock_guard lock(s.mutex);
        emit(s, line);
    }
}

bool setLogFile(const std::filesystem::path& path) {
    int fd = -1;
    std::uint64_t bytes = 0;
    if (!path.empty()) {
        fd = openLogFile(path, bytes);
        if (fd < 0)
            return false;
    }
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    if (s.fileFd >= 0)
        ::close(s.fileFd);
    s.fileFd = fd;
    s.filePath = path;
    s.fileBytes = bytes;
    return true;
}

void setLogFileLimit(std::uint64_t bytes) {
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    s.fileLimit = bytes;
}

void setMinimumLogLevel(LogLevel level) {
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    s.minimum = level;
}

void setLogToStderr(bool enabled) {
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    s.toStderr = enabled;
}

void LogSinks::add(LogSink& sink) {
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    s.sinks.push_back(&sink);
}

void LogSinks::remove(LogSink& sink) {
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    s.sinks.erase(std::remove(s.sinks.begin(), s.sinks.end(), &sink), s.sinks.end());
}

namespace {

// `text` as a sentence: with a full stop at its end, unless it ends one
// already (or ends with a bracket that does, "(... error 9.)").
std::string sentence(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    const bool ended =
        text.ends_with('.') || text.ends_with('!') || text.ends_with('?') || text.ends_with(".)");
    if (!text.empty() && !ended)
        text += '.';
    return text;
}

} // namespace

void logFailure(const Error& error, std::string_view advice, std::string_view where) {
    std::string line = sentence(error.localizedDescription());
    const Value* reason = error.userInfo.find(kLocalizedFailureReasonErrorKey);
    if (reason && reason->isString() && !reason->asString().empty() &&
        line.find(reason->asString()) == std::string::npos) {
        if (line.ends_with('.'))
            line.pop_back();
        line += " (" + reason->asString() + ").";
    }
    std::string help(advice);
    if (help.empty())
        if (const Value* suggestion = error.userInfo.find(kLocalizedRecoverySuggestionErrorKey);
            suggestion && suggestion->isString())
            help = suggestion->asString();
    if (help.empty())
        help = "If it happens again, report it with this log";
    line += " " + sentence(std::move(help));
    // Last, for whoever reads the log after a report: where it happened and
    // the error's domain and code, unless the description has them already.
    std::string origin;
    if (!where.empty())
        origin = "at " + std::string(where);
    const std::string code = error.domain + " error " + std::to_string(error.code);
    if (line.find(code) == std::string::npos)
        origin += (origin.empty() ? "" : "; ") + code;
    if (!origin.empty())
        line += " (" + origin + ")";
    log(LogLevel::Error, line);
}

} // namespace fnd
