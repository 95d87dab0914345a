#include "platform/foundation/TerminationSignals.h"

#include "tests/support/ResultAssertions.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <future>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

using fnd::TerminationSignals;

namespace {

std::atomic<int> gMarked{0};
extern "C" void markSignal(int signal) {
    gMarked = signal;
}

// What `signal` does now: its handler function (SIG_DFL, SIG_IGN or a function).
void (*dispositionOf(int signal))(int) {
    struct sigaction current {};
    ::sigaction(signal, nullptr, &current);
    return current.sa_handler;
}

// Sets `signal`'s handling for the scope, and puts back what it was.
class ScopedDisposition {
public:
    ScopedDisposition(int signal, void (*handler)(int)) : signal_(signal) {
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, &former_);
    }
    ~ScopedDisposition() { ::sigaction(signal_, &former_, nullptr); }

private:
    int signal_;
    struct sigaction former_ {};
};

// Each signal reaches the handler, once, with its number, on a thread other
// than the one it interrupted; while the watch lasts nothing else handles
// it, and afterwards its handling is what it was before.
TEST(TerminationSignalsTest, TheFirstSignalReachesTheHandlerOnItsOwnThreadAndTheFormerHandlingComesBack) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(TerminationSignals::name(signal));
        ScopedDisposition before(signal, markSignal);
        gMarked = 0;
        std::promise<std::pair<int, std::thread::id>> called;
        auto handled = called.get_future();
        {
            auto watcher = TerminationSignals::watch([&](int received) {
                called.set_value({received, std::this_thread::get_id()});
            });
            ASSERT_TRUE(testsupport::succeeded(watcher));
            ASSERT_EQ(::raise(signal), 0);
            ASSERT_EQ(handled.wait_for(std::chrono::seconds(30)), std::future_status::ready);
            const auto [received, thread] = handled.get();
            EXPECT_EQ(received, signal);
            EXPECT_NE(thread, std::this_thread::get_id());
            EXPECT_EQ(gMarked, 0) << "the former handler was not called meanwhile";
        }
        EXPECT_EQ(dispositionOf(signal), markSignal);
        ASSERT_EQ(::raise(signal), 0);
        EXPECT_EQ(gMarked, signal);
    }
    EXPECT_EQ(TerminationSignals::name(SIGTERM), "SIGTERM");
    EXPECT_EQ(TerminationSignals::exitStatus(SIGINT), 130);
}

// A second signal while the first one's handler is still at work (an ending
// that hangs) ends the process at once, by that signal.
TEST(TerminationSignalsTest, ASecondSignalWhileTheFirstIsHandledEndsTheProcessByIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atomic<bool> started{false};
            auto watcher = TerminationSignals::watch([&](int) {
                started = true;
                for (;;)
                    ::pause();
            });
            if (!watcher)
                std::_Exit(3);
            ::raise(SIGTERM);
            while (!started)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ::raise(SIGINT);
            std::this_thread::sleep_for(std::chrono::seconds(30));
            std::_Exit(4);
        },
        testing::KilledBySignal(SIGINT), "");
}

// With a repeat handler the second signal reaches it (the person insists:
// the ending hurries, still keeping what the first began to keep), on the
// watcher's thread as the first; only the third ends the process at once.
TEST(TerminationSignalsTest, WithARepeatHandlerTheSecondSignalReachesItAndTheThirdEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atomic<int> first{0};
            std::atomic<int> repeated{0};
            auto watcher = TerminationSignals::watch([&](int signal) { first = signal; },
                                                     [&](int signal) { repeated = signal; });
            if (!watcher)
                std::_Exit(3);
            auto waitFor = [](std::atomic<int>& value) {
                for (int i = 0; i < 30000 && value == 0; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                return value.load();
            };
            ::raise(SIGTERM);
            if (waitFor(first) != SIGTERM)
                std::_Exit(4);
            ::raise(SIGINT);
            if (waitFor(repeated) != SIGINT)
                std::_Exit(5);
            ::raise(SIGHUP);
            std::this_thread::sleep_for(std::chrono::seconds(30));
            std::_Exit(6);
        },
        testing::KilledBySignal(SIGHUP), "");
}

// A signal ignored when the watch begins (as nohup leaves SIGHUP) stays
// ignored; one watcher at a time.
TEST(TerminationSignalsTest, AnIgnoredSignalStaysIgnoredAndOneWatcherAtATime) {
    ScopedDisposition ignored(SIGHUP, SIG_IGN);
    std::atomic<int> calls{0};
    auto watcher = TerminationSignals::watch([&](int) { ++calls; });
    ASSERT_TRUE(testsupport::succeeded(watcher));
    EXPECT_EQ(dispositionOf(SIGHUP), SIG_IGN);
    EXPECT_NE(dispositionOf(SIGTERM), SIG_DFL);
    EXPECT_FALSE(TerminationSignals::watch([](int) {}));
    ASSERT_EQ(::raise(SIGHUP), 0);
    watcher->reset();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(dispositionOf(SIGHUP), SIG_IGN);
    EXPECT_TRUE(TerminationSignals::watch([](int) {})) << "a new watch once the last one went";
}

} // namespace
