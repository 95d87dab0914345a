#include "app/ProgressReporter.h"

#include "platform/foundation/PlatformThread.h"
#include "platform/foundation/Progress.h"

namespace app {

ProgressReporter::ProgressReporter(std::FILE* out, std::chrono::milliseconds firstAfter,
                                   std::chrono::milliseconds every)
    : out_(out), firstAfter_(firstAfter), every_(every) {
    fnd::setProgressHandler(
        [this](std::string_view phase, std::size_t done, std::size_t total) { report(phase, done, total); });
    thread_ = fnd::PlatformThread::start([this] { run(); });
}

ProgressReporter::~ProgressReporter() {
    fnd::setProgressHandler(nullptr);
    {
        std::lock_guard lock(mutex_);
        done_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void ProgressReporter::report(std::string_view phase, std::size_t done, std::size_t total) {
    std::lock_guard lock(mutex_);
    if (phase != phase_)
        phase_.assign(phase);
    count_ = done;
    total_ = total;
}

void ProgressReporter::run() {
    std::unique_lock lock(mutex_);
    auto next = std::chrono::steady_clock::now() + firstAfter_;
    while (!done_) {
        if (wake_.wait_until(lock, next, [this] { return done_; }))
            break;
        next += every_;
        if (phase_.empty())
            continue;
        // A phase that counts nothing (a save, opening the stores) shows
        // its name: a count of 0 would read as nothing done.
        if (total_)
            std::fprintf(out_, "morvaines: %s: %zu of %zu\n", phase_.c_str(), count_, total_);
        else if (count_)
            std::fprintf(out_, "morvaines: %s: %zu\n", phase_.c_str(), count_);
        else
            std::fprintf(out_, "morvaines: %s...\n", phase_.c_str());
        std::fflush(out_);
    }
}

} // namespace app
