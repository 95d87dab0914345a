#include "platform/foundation/Log.h"

#include "platform/foundation/Environment.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace fnd {

namespace {

struct LogState {
    std::mutex mutex;
    int fileFd = -1;
    LogLevel minimum = LogLevel::Debug;
    bool toStderr = true;
    std::vector<ScopedLogCapture*> captures;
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

void log(LogLevel level, std::string_view message) {
    LogState& s = state();
    // Build the line outside the lock; the clock may take its own locks.
    const std::string line = timestamp() + " [" + levelName(level) + "] " + std::string(message) + "\n";
    std::lock_guard lock(s.mutex);
    if (level < s.minimum)
        return;
    for (ScopedLogCapture* c : s.captures)
        c->append({level, std::string(message)});
    if (s.toStderr && s.captures.empty())
        writeAll(STDERR_FILENO, line);
    if (s.fileFd >= 0)
        writeAll(s.fileFd, line);
}

bool setLogFile(const std::filesystem::path& path) {
    int fd = -1;
    if (!path.empty()) {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
    }
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    if (s.fileFd >= 0)
        ::close(s.fileFd);
    s.fileFd = fd;
    return true;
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

ScopedLogCapture::ScopedLogCapture() {
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    s.captures.push_back(this);
}

ScopedLogCapture::~ScopedLogCapture() {
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    s.captures.erase(std::remove(s.captures.begin(), s.captures.end(), this), s.captures.end());
}

std::vector<LogEntry> ScopedLogCapture::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

bool ScopedLogCapture::contains(std::string_view text) const {
    std::lock_guard lock(mutex_);
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const LogEntry& e) { return e.message.find(text) != std::string::npos; });
}

void ScopedLogCapture::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

void ScopedLogCapture::append(LogEntry entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
}

} // namespace fnd
