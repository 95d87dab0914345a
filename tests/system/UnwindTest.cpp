#include "platform/system/FrameCursor.h"
#include "platform/system/ThreadList.h"
#include "platform/system/ThreadSnapshot.h"
#include "tests/system/SystemTestSupport.h"

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <ucontext.h>

using systest::contains;
using systest::walkNames;

namespace {

std::vector<std::string> gHandlerWalk;

void walkingHandler(int, siginfo_t*, void* context) {
    gHandlerWalk = walkNames(sys::RegisterState::fromContext(*static_cast<ucontext_t*>(context)));
}

void walkHere(void* names) {
    ucontext_t context;
    ::getcontext(&context);
    *static_cast<std::vector<std::string>*>(names) = walkNames(sys::RegisterState::fromContext(context));
}

} // namespace

extern "C" {

// The frames the tests expect to see named.
__attribute__((noinline)) void raiseInHere() {
    ::raise(SIGUSR2);
    asm volatile("" ::: "memory");
}

__attribute__((noinline)) void callsRaiseInHere() {
    raiseInHere();
    asm volatile("" ::: "memory");
}

__attribute__((noinline)) void walksThroughFramelessCode(std::vector<std::string>* names) {
    framelessOuter(walkHere, names);
    asm volatile("" ::: "memory");
}

__attribute__((noinline)) void parkedInHere(std::mutex* mutex, std::condition_variable* cv, bool* released) {
    std::unique_lock lock(*mutex);
    cv->wait(lock, [&] { return *released; });
    asm volatile("" ::: "memory");
}
}

namespace {

TEST(UnwindTest, WalksFromASignalThroughTheCLibraryToTheCaller) {
    struct sigaction action {
    }, previous{};
    action.sa_sigaction = walkingHandler;
    action.sa_flags = SA_SIGINFO;
    ASSERT_EQ(::sigaction(SIGUSR2, &action, &previous), 0);
    gHandlerWalk.clear();
    callsRaiseInHere();
    ::sigaction(SIGUSR2, &previous, nullptr);
    ASSERT_FALSE(gHandlerWalk.empty());
    EXPECT_TRUE(contains(gHandlerWalk, "raiseInHere")) << testing::PrintToString(gHandlerWalk);
    EXPECT_TRUE(contains(gHandlerWalk, "callsRaiseInHere")) << testing::PrintToString(gHandlerWalk);
}

TEST(UnwindTest, WalksThroughFunctionsWithoutFramePointers) {
    std::vector<std::string> names;
    walksThroughFramelessCode(&names);
    EXPECT_TRUE(contains(names, "framelessInner")) << testing::PrintToString(names);
    EXPECT_TRUE(contains(names, "framelessOuter")) << testing::PrintToString(names);
    EXPECT_TRUE(contains(names, "walksThroughFramelessCode")) << testing::PrintToString(names);
    EXPECT_TRUE(contains(names, "main")) << "the walk reaches the bottom of the stack";
}

TEST(UnwindTest, WalksThroughALoadedLibrary) {
    void* handle = ::dlopen(SYSTEM_TEST_IMAGE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(handle);
    systest::trackedImages().refresh();
    using CallBack = void (*)(void (*)(void*), void*);
    auto callBack = reinterpret_cast<CallBack>(::dlsym(handle, "testImageCallBack"));
    std::vector<std::string> names;
    callBack(walkHere, &names);
    EXPECT_TRUE(contains(names, "testImageCallBack")) << testing::PrintToString(names);
    ::dlclose(handle);
    systest::trackedImages().refresh();
}

// A register state whose pc lies in no image, so the walk follows frame-pointer records.
sys::RegisterState framePointerStart(const std::uint64_t* record) {
    sys::RegisterState start;
    start.setPc(0x10);
    start.setDwarf(sys::RegisterState::kFramePointer, reinterpret_cast<std::uint64_t>(record));
    return start;
}

std::vector<std::uint64_t> framePointerWalk(const sys::RegisterState& start, sys::FrameCursor::Step& last) {
    sys::FrameCursor cursor(start, &systest::trackedImages());
    std::vector<std::uint64_t> pcs;
    while ((last = cursor.step()) == sys::FrameCursor::Step::Success && pcs.size() < 512)
        pcs.push_back(cursor.pc());
    return pcs;
}

TEST(UnwindTest, FramePointerRecordsWhereThereAreNoTables) {
    alignas(16) std::uint64_t stack[12] = {};
    auto at = [&](int i) { return reinterpret_cast<std::uint64_t>(&stack[i]); };
    sys::FrameCursor::Step last;

    // Three records, the third ending the chain: the interrupted pc and two return addresses.
    stack[0] = at(4), stack[1] = 0x1111;
    stack[4] = at(8), stack[5] = 0x2222;
    stack[8] = 0, stack[9] = 0x3333;
    EXPECT_EQ(framePointerWalk(framePointerStart(&stack[0]), last),
              (std::vector<std::uint64_t>{0x10, 0x1111, 0x2222}));
    EXPECT_EQ(last, sys::FrameCursor::Step::NoMoreFrames);

    // A record pointing below itself ends the walk without a frame for it.
    stack[8] = at(0), stack[9] = 0x4444;
    EXPECT_EQ(framePointerWalk(framePointerStart(&stack[8]), last), (std::vector<std::uint64_t>{0x10}));
    EXPECT_EQ(last, sys::FrameCursor::Step::BadFrame);

    // A record pointing at itself goes on until the caller's limit.
    stack[0] = at(0), stack[1] = 0x5555;
    const auto pcs = framePointerWalk(framePointerStart(&stack[0]), last);
    EXPECT_EQ(pcs.size(), 512u);
    EXPECT_EQ(pcs.back(), 0x5555u);

    // An unreadable frame pointer is a bad frame.
    sys::RegisterState start;
    start.setPc(0x10);
    start.setDwarf(sys::RegisterState::kFramePointer, 8);
    EXPECT_EQ(framePointerWalk(start, last), (std::vector<std::uint64_t>{0x10}));
    EXPECT_EQ(last, sys::FrameCursor::Step::BadFrame);
}

TEST(ThreadSnapshotTest, StopsAThreadReadsItsStackAndLetsItGo) {
    ASSERT_TRUE(sys::ThreadSnapshot::install());
    std::mutex mutex;
    std::condition_variable cv;
    bool released = false;
    std::atomic<pid_t> tid{0};
    std::thread parked([&] {
        tid = sys::ThreadList::currentThreadId();
        parkedInHere(&mutex, &cv, &released);
    });
    while (tid == 0)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // let it reach the wait

    sys::RegisterState state;
    ASSERT_TRUE(sys::ThreadSnapshot::suspend(tid, state, 1000));
    const auto names = walkNames(state);
    sys::ThreadSnapshot::resume();
    EXPECT_TRUE(contains(names, "parkedInHere")) << testing::PrintToString(names);

    {
        std::lock_guard lock(mutex);
        released = true;
    }
    cv.notify_all();
    parked.join();
}

TEST(ThreadSnapshotTest, AThreadThatBlocksTheSignalIsGivenUp) {
    ASSERT_TRUE(sys::ThreadSnapshot::install());
    std::atomic<bool> stop{false};
    std::atomic<pid_t> tid{0};
    std::thread blocking([&] {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        tid = sys::ThreadList::currentThreadId();
        while (!stop)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (tid == 0)
        std::this_thread::yield();
    sys::RegisterState state;
    const auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(sys::ThreadSnapshot::suspend(tid, state, 50));
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(2));
    stop = true;
    blocking.join();
}

} // namespace
