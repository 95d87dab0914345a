#pragma once

#include "platform/foundation/Log.h"

#include <mutex>
#include <string_view>
#include <vector>

namespace fnd {

// While alive, receives every line logged from any thread (in addition to
// the file; stderr is silenced while a capture is installed). Captures nest.
// (Test support: the program never links it.)
class ScopedLogCapture final : public LogSink {
public:
    ScopedLogCapture();
    ~ScopedLogCapture();
    ScopedLogCapture(const ScopedLogCapture&) = delete;
    ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

    std::vector<LogEntry> entries() const;
    // Whether any captured line contains `text`.
    bool contains(std::string_view text) const;
    void clear();

    void append(LogEntry entry) override;

private:
    mutable std::mutex mutex_;
    std::vector<LogEntry> entries_;
};

// Installs and removes the sinks the program never installs.
class LogTestApi {
public:
    LogTestApi() = delete;
    static void add(LogSink& sink) { LogSinks::add(sink); }
    static void remove(LogSink& sink) { LogSinks::remove(sink); }
};

} // namespace fnd
