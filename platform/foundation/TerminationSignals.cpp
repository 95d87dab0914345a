#include "platform/foundation/TerminationSignals.h"

#include "platform/foundation/PlatformThread.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <utility>

namespace fnd {

namespace {

constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr const char* kTerminationErrorDomain = "fnd.TerminationSignals";

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler touches only lock-free atomics");

// The pipe from the signal handler to the watcher's thread, made once and
// kept for the life of the process: a handler still running on another
// thread as a watcher goes never writes into a descriptor since reused.
int gTerminationPipe[2] = {-1, -1};
// The requests received since the watch began, and how many of them the
// watcher's thread hears of (1, or 2 with a repeat handler): the one after
// those ends the process.
std::atomic<int> gTerminationReceived{0};
std::atomic<int> gTerminationHeard{1};
std::atomic<bool> gTerminationWatched{false};
// What the signals did before the watch; whether the watch handles each.
struct sigaction gFormerHandling[std::size(kTerminationSignals)];
bool gHandlingInstalled[std::size(kTerminationSignals)] = {};

// The byte that stops the watcher's thread (no signal has the number 0).
constexpr unsigned char kStopWatching = 0;

extern "C" void onTerminationSignal(int signal) {
    const int savedErrno = errno;
    if (gTerminationReceived.fetch_add(1) < gTerminationHeard.load()) {
        const unsigned char byte = static_cast<unsigned char>(signal);
        [[maybe_unused]] const ssize_t written = ::write(gTerminationPipe[1], &byte, 1);
    } else {
        // One request more than the watcher hears while it handles them:
        // the process ends now, by this signal, as the handler returns (the
        // signal is blocked until then).
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        sigemptyset(&standard.sa_mask);
        ::sigaction(signal, &standard, nullptr);
        ::raise(signal);
    }
    errno = savedErrno;
}

Error terminationSignalsError(const char* what) {
    const int code = errno;
    return Error(kTerminationErrorDomain, code, std::string(what) + ": " + std::strerror(code));
}

} // namespace

Result<std::unique_ptr<TerminationSignals>> TerminationSignals::watch(Handler handler, Handler repeatHandler) {
    if (gTerminationWatched.exchange(true))
        return Error(kTerminationErrorDomain, EBUSY,
                     std::string("the termination signals are watched already"));
    if (gTerminationPipe[0] < 0 && ::pipe2(gTerminationPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        gTerminationPipe[0] = gTerminationPipe[1] = -1;
        gTerminationWatched = false;
        return terminationSignalsError("no pipe for the termination signals");
    }
    // What an earlier watch left unread is no request to this one.
    unsigned char drained[64];
    while (::read(gTerminationPipe[0], drained, sizeof drained) > 0) {
    }
    gTerminationReceived = 0;
    gTerminationHeard = repeatHandler ? 2 : 1;
    std::unique_ptr<TerminationSignals> watcher(new TerminationSignals);
    watcher->readEnd_ = gTerminationPipe[0];
    watcher->thread_ = PlatformThread::start(
        [w = watcher.get(), handler = std::move(handler), repeatHandler = std::move(repeatHandler)] {
            w->run(handler, repeatHandler);
        });

    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    // The handlers never run inside one another; calls the signal
    // interrupts go on by themselves.
    sigemptyset(&action.sa_mask);
    for (int signal : kTerminationSignals)
        sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kTerminationSignals); ++i) {
        gHandlingInstalled[i] = false;
        if (::sigaction(kTerminationSignals[i], nullptr, &gFormerHandling[i]) != 0)
            return terminationSignalsError("the termination signals can't be read");
        // Ignored by whoever started the process (nohup): left so.
        if (!(gFormerHandling[i].sa_flags & SA_SIGINFO) && gFormerHandling[i].sa_handler == SIG_IGN)
            continue;
        if (::sigaction(kTerminationSignals[i], &action, nullptr) != 0)
            return terminationSignalsError("the termination signals can't be caught");
        gHandlingInstalled[i] = true;
    }
    return watcher;
}

TerminationSignals::~TerminationSignals() {
    for (std::size_t i = 0; i < std::size(kTerminationSignals); ++i)
        if (std::exchange(gHandlingInstalled[i], false))
            ::sigaction(kTerminationSignals[i], &gFormerHandling[i], nullptr);
    if (thread_.joinable()) {
        const unsigned char stop = kStopWatching;
        while (::write(gTerminationPipe[1], &stop, 1) < 0 && errno == EINTR) {
        }
        thread_.join();
    }
    gTerminationWatched = false;
}

void TerminationSignals::run(const Handler& handler, const Handler& repeatHandler) {
    int handled = 0;
    for (;;) {
        pollfd ready{readEnd_, POLLIN, 0};
        if (::poll(&ready, 1, -1) < 0 && errno != EINTR)
            return;
        unsigned char bytes[16];
        const ssize_t n = ::read(readEnd_, bytes, sizeof bytes);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0)
            return;
        for (ssize_t i = 0; i < n; ++i) {
            if (bytes[i] == kStopWatching)
                return;
            if (handled == 0)
                handler(bytes[i]);
            else if (handled == 1 && repeatHandler)
                repeatHandler(bytes[i]);
            ++handled;
        }
    }
}

std::string TerminationSignals::name(int signal) {
    const char* abbreviation = ::sigabbrev_np(signal);
    return abbreviation ? std::string("SIG") + abbreviation : "signal " + std::to_string(signal);
}

} // namespace fnd
