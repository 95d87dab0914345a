#include "platform/system/ThreadSnapshot.h"

#include "platform/system/PosixError.h"
#include "platform/system/ThreadList.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <linux/futex.h>
#include <mutex>
#include <sys/syscall.h>
#include <unistd.h>

namespace sys {

namespace {

// The request word: a generation in the high bits and a phase in the low two.
enum Phase : std::uint32_t { Idle = 0, Requested = 1, Capturing = 2, Captured = 3 };

constexpr int kHoldMilliseconds = 5000;

std::atomic<int> gSignal{0};
std::atomic<pid_t> gTarget{0};
std::atomic<std::uint32_t> gWord{0};
RegisterState gCaptured;

static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

std::uint32_t phaseOf(std::uint32_t word) {
    return word & 3u;
}

long nowMilliseconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

void futexWait(std::uint32_t expected, long milliseconds) {
    timespec timeout{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&gWord), FUTEX_WAIT_PRIVATE, expected, &timeout,
              nullptr, 0);
}

void futexWake() {
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&gWord), FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr,
              nullptr, 0);
}

void snapshotHandler(int, siginfo_t*, void* context) {
    const int saved = errno;
    std::uint32_t word = gWord.load(std::memory_order_acquire);
    if (phaseOf(word) != Requested ||
        gTarget.load(std::memory_order_acquire) != ThreadList::currentThreadId() ||
        !gWord.compare_exchange_strong(word, (word & ~3u) | Capturing, std::memory_order_acq_rel)) {
        errno = saved;
        return; // a request that is over, or not for this thread
    }
    gCaptured = RegisterState::fromContext(*static_cast<const ucontext_t*>(context));
    const std::uint32_t captured = (word & ~3u) | Captured;
    gWord.store(captured, std::memory_order_release);
    futexWake();
    const long deadline = nowMilliseconds() + kHoldMilliseconds;
    for (long now = nowMilliseconds(); gWord.load(std::memory_order_acquire) == captured && now < deadline;
         now = nowMilliseconds())
        futexWait(captured, deadline - now);
    errno = saved;
}

} // namespace

fnd::Status ThreadSnapshot::install() {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    if (gSignal.load() != 0)
        return {};
    for (int sig = SIGRTMAX; sig >= SIGRTMIN; --sig) {
        struct sigaction current {};
        if (::sigaction(sig, nullptr, &current) != 0)
            continue;
        if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler != SIG_DFL)
            continue;
        if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction != nullptr)
            continue;
        struct sigaction action {};
        action.sa_sigaction = snapshotHandler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
        if (::sigaction(sig, &action, nullptr) != 0)
            return PosixError::make(errno, "could not install the thread snapshot handler");
        gSignal.store(sig);
        return {};
    }
    return PosixError::make(EBUSY, "no free real-time signal for thread snapshots");
}

bool ThreadSnapshot::installed() {
    return gSignal.load() != 0;
}

bool ThreadSnapshot::suspend(pid_t tid, RegisterState& state, int timeoutMilliseconds) {
    const int sig = gSignal.load();
    if (sig == 0)
        return false;
    const int saved = errno;
    const std::uint32_t generation = (gWord.load() >> 2) + 1;
    const std::uint32_t requested = (generation << 2) | Requested;
    gTarget.store(tid, std::memory_order_release);
    gWord.store(requested, std::memory_order_release);
    if (::syscall(SYS_tgkill, ::syscall(SYS_getpid), tid, sig) != 0) {
        gWord.store(generation << 2, std::memory_order_release);
        errno = saved;
        return false;
    }
    const long deadline = nowMilliseconds() + timeoutMilliseconds;
    for (;;) {
        std::uint32_t word = gWord.load(std::memory_order_acquire);
        if (word == ((generation << 2) | Captured)) {
            state = gCaptured;
            errno = saved;
            return true;
        }
        const long now = nowMilliseconds();
        if (now >= deadline && phaseOf(word) == Requested) {
            // Withdraw the request; a handler that took it already finishes.
            if (gWord.compare_exchange_strong(word, generation << 2, std::memory_order_acq_rel)) {
                errno = saved;
                return false;
            }
            continue;
        }
        futexWait(word, now >= deadline ? 1 : deadline - now);
    }
}

void ThreadSnapshot::resume() {
    const std::uint32_t word = gWord.load(std::memory_order_acquire);
    if (phaseOf(word) != Captured)
        return;
    gWord.store(word & ~3u, std::memory_order_release);
    futexWake();
}

} // namespace sys
