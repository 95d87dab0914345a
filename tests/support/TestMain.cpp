#include "platform/foundation/RunLoop.h"
#include "tests/support/TestSupport.h"
#include "tests/support/foundation/RunLoopTestApi.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <csignal>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// Every test starts from the same fixed clock, zone and locale, on a clean
// main run loop bound to the test thread.
class FixedEnvironmentListener : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override {
        // No queued task, timer or virtual clock carries over from the last test.
        fnd::RunLoopTestApi::reset(fnd::RunLoop::main());
        fnd::RunLoop::main().bindToCurrentThread();
        fnd::setEnvironment(testsupport::fixedEnvironment());
    }
};

// A test still running after `seconds` is taken for a deadlock: its name and
// every thread's stack (through gdb, where it is installed) go to stderr
// and the process ends, so the run fails at once, saying where, instead of
// at CTest's timeout with nothing to go on.
class HangReporter : public testing::EmptyTestEventListener {
public:
    explicit HangReporter(double seconds) : state_(new State) {
        // The state is never freed: the thread outlives main().
        std::thread([state = state_, seconds] { state->watch(seconds); }).detach();
    }

private:
    void OnTestStart(const testing::TestInfo& info) override {
        std::lock_guard lock(state_->mutex);
        state_->test = std::string(info.test_suite_name()) + "." + info.name();
        ++state_->generation;
        state_->changed.notify_all();
    }
    void OnTestEnd(const testing::TestInfo&) override {
        std::lock_guard lock(state_->mutex);
        state_->test.clear();
        ++state_->generation;
        state_->changed.notify_all();
    }

    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::string test;
        unsigned long generation = 0;

        void watch(double seconds) {
            std::unique_lock lock(mutex);
            for (;;) {
                const unsigned long seen = generation;
                const bool moved = changed.wait_for(lock, std::chrono::duration<double>(seconds),
                                                    [&] { return generation != seen; });
                if (moved || test.empty())
                    continue;
                std::fprintf(stderr, "HANG: %s still running after %g s; the threads' stacks follow\n",
                             test.c_str(), seconds);
                std::fflush(stderr);
                const std::string gdb = "command -v gdb >/dev/null && gdb -p " + std::to_string(::getpid()) +
                                        " -batch -ex 'thread apply all bt' 1>&2 2>/dev/null";
                (void)std::system(gdb.c_str());
                std::_Exit(1);
            }
        }
    };
    State* state_;
};

} // namespace

int main(int argc, char** argv) {
    // The requests to end that the tests send the programs they start take
    // their default action there, however the tests were started: a shell
    // that starts a command in the background without job control has it
    // ignore SIGINT and SIGQUIT, and the programs it starts would inherit
    // that (a listing sent SIGINT ran on).
    for (const int signal : {SIGINT, SIGQUIT, SIGTERM, SIGHUP})
        std::signal(signal, SIG_DFL);
    testing::InitGoogleTest(&argc, argv);
    fnd::setEnvironment(testsupport::fixedEnvironment());
    testing::UnitTest::GetInstance()->listeners().Append(new FixedEnvironmentListener);
    // Far beyond any test's time, even under ThreadSanitizer on a busy machine.
    testing::UnitTest::GetInstance()->listeners().Append(new HangReporter(360));
    return RUN_ALL_TESTS();
}
