#include "app/ProgressReporter.h"

#include "app/AppReport.h"
#include "platform/foundation/PlatformThread.h"
#include "platform/foundation/Progress.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace app {

namespace {

// The reporter showing progress on stderr, for the messages that must not
// run into its line.
std::mutex gCurrentMutex;
ProgressReporter* gCurrent = nullptr;

bool isTerminal(std::FILE* out) {
    const char* term = std::getenv("TERM");
    return ::isatty(::fileno(out)) && term && *term && std::strcmp(term, "dumb") != 0;
}

// Back to the line's start and erase it.
constexpr const char* kClearLine = "\r\033[K";

// Writes the message's line: outside text in it (a path, an option's value)
// breaks no line and sends the terminal nothing to obey.
void writeMessage(std::FILE* out, const std::string& message) {
    const std::string line = "morvaines: " + terminalText(message) + "\n";
    std::fputs(line.c_str(), out);
    std::fflush(out);
}

} // namespace

ProgressReporter::ProgressReporter(std::FILE* out, std::chrono::milliseconds firstAfter,
                                   std::chrono::milliseconds every, std::optional<bool> terminal)
    : out_(out), firstAfter_(firstAfter), every_(every) {
    if (!terminal.value_or(isTerminal(out)))
        return;
    fnd::setProgressHandler(
        [this](std::string_view phase, std::size_t done, std::size_t total) { report(phase, done, total); });
    if (out == stderr) {
        std::lock_guard lock(gCurrentMutex);
        gCurrent = this;
    }
    thread_ = fnd::PlatformThread::start([this] { run(); });
}

ProgressReporter::~ProgressReporter() {
    if (!thread_.joinable())
        return;
    fnd::setProgressHandler(nullptr);
    {
        std::lock_guard lock(gCurrentMutex);
        if (gCurrent == this)
            gCurrent = nullptr;
    }
    {
        std::lock_guard lock(mutex_);
        done_ = true;
    }
    wake_.notify_all();
    thread_.join();
    std::lock_guard lock(mutex_);
    clearLine();
}

void ProgressReporter::report(std::string_view phase, std::size_t done, std::size_t total) {
    std::lock_guard lock(mutex_);
    if (phase != phase_)
        phase_.assign(phase);
    count_ = done;
    total_ = total;
}

void ProgressReporter::clearLine() {
    if (!shown_)
        return;
    std::fputs(kClearLine, out_);
    std::fflush(out_);
    shown_ = false;
}

void ProgressReporter::printAside(const std::string& message) {
    std::lock_guard lock(mutex_);
    clearLine();
    writeMessage(out_, message);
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
        std::fputs(kClearLine, out_);
        if (total_)
            std::fprintf(out_, "morvaines: %s: %zu of %zu", phase_.c_str(), count_, total_);
        else if (count_)
            std::fprintf(out_, "morvaines: %s: %zu", phase_.c_str(), count_);
        else
            std::fprintf(out_, "morvaines: %s...", phase_.c_str());
        std::fflush(out_);
        shown_ = true;
    }
}

void printMessage(const std::string& message) {
    std::lock_guard lock(gCurrentMutex);
    if (gCurrent) {
        gCurrent->printAside(message);
        return;
    }
    writeMessage(stderr, message);
}

fnd::Array messageArguments(fnd::Array args) {
    for (fnd::Value& arg : args)
        if (arg.isString())
            arg = fnd::Value(terminalText(arg.asString()));
    return args;
}

void exitWithMessage(const std::string& message, int status) {
    // The locks stay taken: the progress line is not shown again.
    gCurrentMutex.lock();
    if (gCurrent) {
        gCurrent->mutex_.lock();
        gCurrent->clearLine();
    }
    writeMessage(stderr, message);
    std::_Exit(status);
}

} // namespace app
