#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace app {

// Shows long work on a terminal stream: half a second after the program
// began, and then once a second while it runs, one line with the current
// phase and its count ("morvaines: people synced with Contacts: 20000 of
// 50000"). Quick runs print nothing. While it lives it is the process's
// progress handler (fnd::setProgressHandler).
class ProgressReporter {
public:
    explicit ProgressReporter(std::FILE* out = stderr,
                              std::chrono::milliseconds firstAfter = std::chrono::milliseconds(500),
                              std::chrono::milliseconds every = std::chrono::milliseconds(1000));
    ~ProgressReporter();
    ProgressReporter(const ProgressReporter&) = delete;
    ProgressReporter& operator=(const ProgressReporter&) = delete;

    // The phase (naming what is counted) and how far it has come; total 0
    // when the whole is not known.
    void report(std::string_view phase, std::size_t done, std::size_t total);

private:
    void run();

    std::FILE* out_;
    std::chrono::milliseconds firstAfter_, every_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::string phase_;
    std::size_t count_ = 0, total_ = 0;
    std::thread thread_;
};

} // namespace app
