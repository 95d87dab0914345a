#include "platform/foundation/SingleInstance.h"

#include "platform/foundation/EndRequest.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/TestSupport.h"
#include "tests/support/foundation/RunLoopTestApi.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using fnd::SingleInstance;

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        fnd::RunLoopTestApi::reset(fnd::RunLoop::main());
        fnd::RunLoop::main().bindToCurrentThread();
        ::chmod(dir_.path().c_str(), 0700);
    }
    void TearDown() override {
        fnd::EndRequest::resetForTesting();
        fnd::RunLoopTestApi::reset(fnd::RunLoop::main());
    }

    fnd::Result<SingleInstance::Started> start(const std::vector<std::string>& messages,
                                               SingleInstance::StartOptions options = quick()) {
        return SingleInstance::start(
            dir_.path(), "app-test", messages,
            [this](std::vector<std::string> m) { received_.push_back(std::move(m)); }, options);
    }
    static SingleInstance::StartOptions quick() {
        SingleInstance::StartOptions options;
        options.timeoutSeconds = 2;
        return options;
    }
    // Sends raw bytes as a later start would, and returns the answer.
    std::string rawRequest(const std::string& bytes) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = (dir_.path() / "app-test.sock").string();
        std::memcpy(address.sun_path, path.c_str(), path.size());
        std::string reply;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            ::shutdown(fd, SHUT_WR);
            char buffer[64];
            ssize_t n;
            while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
                reply.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fd);
        return reply;
    }

    testsupport::TempDir dir_;
    std::vector<std::vector<std::string>> received_;
};

TEST_F(SingleInstanceTest, ALaterStartHandsItsMessagesToTheRunningOne) {
    auto first = start({"file:///tmp/a.mvxport"});
    ASSERT_TRUE(first) << first.error().localizedDescription();
    ASSERT_TRUE(first->primary);
    EXPECT_FALSE(first->handedOver);
    struct stat st {};
    ASSERT_EQ(::stat(first->primary->socketPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    auto second = start({"file:///tmp/b%20c.morvainesbackup", "klapp://authorize#x"});
    ASSERT_TRUE(second) << second.error().localizedDescription();
    EXPECT_FALSE(second->primary);
    EXPECT_TRUE(second->handedOver);
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return !received_.empty(); }, 5));
    EXPECT_EQ(received_.front(),
              (std::vector<std::string>{"file:///tmp/b%20c.morvainesbackup", "klapp://authorize#x"}));

    // A start with nothing to open only brings the running one forward.
    auto third = start({});
    ASSERT_TRUE(third);
    EXPECT_TRUE(third->handedOver);
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return received_.size() == 2; }, 5));
    EXPECT_TRUE(received_.back().empty());
}

// The hook runs for the start that becomes the running one, before its
// serving thread exists; a start that hands over runs none. A hook that
// fails fails its start, which served nothing and let the lock go: the next
// start is the running one, rather than handing its messages to a start
// that is ending.
TEST_F(SingleInstanceTest, TheRunningOnesHookRunsBeforeItsThreadStartsAndItsFailureIsTheStarts) {
    SingleInstance::StartOptions failing = quick();
    failing.beforeServing = [this] {
        EXPECT_FALSE(fs::exists(dir_.path() / "app-test.sock")) << "nothing is served before the hook";
        return fnd::Status(fnd::Error("test", 7, std::string("no display")));
    };
    auto failed = start({"file:///tmp/a.mvxport"}, failing);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, 7);
    auto next = start({"file:///tmp/a.mvxport"});
    ASSERT_TRUE(next) << next.error().localizedDescription();
    EXPECT_TRUE(next->primary);
    next->primary.reset();

    auto threads = [] {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
            ++n;
        return n;
    };
    int runs = 0;
    std::size_t inHook = 0;
    auto startWithHook = [&](const std::vector<std::string>& messages) {
        SingleInstance::StartOptions options = quick();
        options.beforeServing = [&] {
            ++runs;
            inHook = threads();
            return fnd::Status();
        };
        return start(messages, options);
    };
    auto first = startWithHook({});
    ASSERT_TRUE(first && first->primary);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(threads(), inHook + 1) << "the serving thread starts after the hook";
    auto second = startWithHook({"file:///tmp/a.mvxport"});
    ASSERT_TRUE(second && second->handedOver);
    EXPECT_EQ(runs, 1);
}

// Once the running instance has begun to end it takes nothing more: what it
// took before reaches its handler as the end begins (those starts were told
// so), and a later start waits for it to end, saying so once, then becomes
// the running instance with its own messages.
TEST_F(SingleInstanceTest, AStartThatMeetsAnEndingInstanceWaitsForItAndRunsInItsPlace) {
    auto first = start({});
    ASSERT_TRUE(first && first->primary);
    auto handed = start({"file:///tmp/taken.morvainesbackup"});
    ASSERT_TRUE(handed && handed->handedOver);
    EXPECT_TRUE(received_.empty()) << "delivered on the main run loop, which has not run";
    first->primary->beginEnding();
    ASSERT_EQ(received_.size(), 1u) << "what was taken is delivered as the end begins";
    EXPECT_EQ(received_.front(), std::vector<std::string>{"file:///tmp/taken.morvainesbackup"});

    std::atomic<int> waits{0};
    SingleInstance::StartOptions options = quick();
    options.waitingForEnd = [&] { ++waits; };
    auto later =
        std::async(std::launch::async, [&] { return start({"file:///tmp/later.mvxport"}, options); });
    for (int i = 0; i < 500 && waits == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(waits, 1) << "the later start heard that the running one is ending";
    EXPECT_EQ(later.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
        << "it waits while the ending one holds the home";
    first->primary.reset(); // the ending instance's process ends
    ASSERT_EQ(later.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto second = later.get();
    ASSERT_TRUE(second) << second.error().localizedDescription();
    EXPECT_TRUE(second->primary);
    EXPECT_FALSE(second->handedOver);
    EXPECT_EQ(waits, 1);
    fnd::RunLoop::main().runUntilIdle();
    EXPECT_EQ(received_.size(), 1u) << "the new instance opens its own files itself";

    // One that does not end in time is said as such.
    second->primary->beginEnding();
    SingleInstance::StartOptions impatient = quick();
    impatient.endWaitSeconds = 0.2;
    auto late = start({}, impatient);
    ASSERT_FALSE(late);
    EXPECT_NE(late.error().localizedDescription().find("still ending"), std::string::npos)
        << late.error().localizedDescription();
}

// Two starts that meet the same ending instance (a double click on the
// menu entry as the last window ends): once it has ended, one serves in its
// place and the other hands its messages to that one, rather than waiting
// on for the lock the new one holds.
TEST_F(SingleInstanceTest, TwoStartsWaitingForTheSameEndMakeOneRunningInstance) {
    auto first = start({});
    ASSERT_TRUE(first && first->primary);
    first->primary->beginEnding();
    std::atomic<int> waits{0};
    SingleInstance::StartOptions options = quick();
    options.waitingForEnd = [&] { ++waits; };
    options.endWaitSeconds = 8;
    const std::vector<std::string> files = {"file:///tmp/a.mvxport", "file:///tmp/b.mvxport"};
    std::vector<std::future<fnd::Result<SingleInstance::Started>>> later;
    for (const std::string& file : files)
        later.push_back(std::async(std::launch::async, [&, file] { return start({file}, options); }));
    for (int i = 0; i < 500 && waits < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(waits, 2) << "both heard that the running one is ending";
    first->primary.reset(); // the ending instance's process ends

    std::vector<fnd::Result<SingleInstance::Started>> started;
    for (auto& one : later) {
        ASSERT_EQ(one.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "not left waiting";
        started.push_back(one.get());
        ASSERT_TRUE(started.back()) << started.back().error().localizedDescription();
    }
    const std::size_t serving = started[0]->primary ? 0 : 1;
    ASSERT_TRUE(started[serving]->primary);
    EXPECT_FALSE(started[serving]->handedOver);
    EXPECT_FALSE(started[1 - serving]->primary);
    EXPECT_TRUE(started[1 - serving]->handedOver);
    fnd::RunLoop::main().runUntilIdle();
    EXPECT_EQ(received_, std::vector<std::vector<std::string>>{{files[1 - serving]}})
        << "the one serving got the other's file";
}

// A request to end the process (a signal's watcher, a window's close seen
// by the main thread's work) is the running instance's end for later
// starts at once, before its main run loop begins the end: nothing more is
// taken, and a later start waits.
TEST_F(SingleInstanceTest, AStartAfterTheProcessWasAskedToEndWaitsForIt) {
    auto first = start({});
    ASSERT_TRUE(first && first->primary);
    fnd::EndRequest::request();
    std::atomic<int> waits{0};
    SingleInstance::StartOptions options = quick();
    options.waitingForEnd = [&] { ++waits; };
    options.endWaitSeconds = 0.2;
    auto later = start({"file:///tmp/later.mvxport"}, options);
    ASSERT_FALSE(later);
    EXPECT_NE(later.error().localizedDescription().find("still ending"), std::string::npos)
        << later.error().localizedDescription();
    EXPECT_EQ(waits, 1);
    fnd::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(received_.empty()) << "nothing taken";
}

TEST_F(SingleInstanceTest, RequestsOutsideTheProtocolAreRefusedAndDeliverNothing) {
    auto first = start({});
    ASSERT_TRUE(first);
    for (const std::string& bytes :
         {std::string("HELLO\nx\n\n"), std::string("MORVAINES-OPEN 1\nfile:///x\n"),
          std::string("MORVAINES-OPEN 1\nbad\x01message\n\n"),
          std::string("MORVAINES-OPEN 1\n") + std::string(SingleInstance::kMaxMessageBytes + 1, 'a') +
              "\n\n"})
        EXPECT_EQ(rawRequest(bytes), "ERR\n");
    EXPECT_EQ(rawRequest("MORVAINES-OPEN 1\nfile:///ok\n\n"), "OK 1\n");
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return !received_.empty(); }, 5));
    EXPECT_EQ(received_.size(), 1u);

    // A message that would break the protocol is not sent at all.
    auto bad = start({"two\nlines"});
    EXPECT_FALSE(bad);
}

TEST_F(SingleInstanceTest, ASocketLeftByAnEndedRunIsReplacedAndAnythingElseInTheWayIsNot) {
    {
        auto first = start({});
        ASSERT_TRUE(first);
    }
    // An ended run: a socket file without a server (made by hand here).
    const fs::path socket = dir_.path() / "app-test.sock";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socket.c_str(), socket.native().size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    auto again = start({});
    ASSERT_TRUE(again) << again.error().localizedDescription();
    EXPECT_TRUE(again->primary);
    again->primary.reset();

    testsupport::writeFile(socket, "not a socket");
    EXPECT_FALSE(start({}));
    EXPECT_TRUE(fs::is_regular_file(socket));
}

TEST_F(SingleInstanceTest, TheRuntimeFolderIsPrivateToTheUser) {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string previous = saved ? saved : "";
    ::setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
    auto folder = SingleInstance::privateRuntimeDirectory("morvaines-test");
    ASSERT_TRUE(folder) << folder.error().localizedDescription();
    EXPECT_EQ(*folder, dir_.path() / "morvaines-test");
    struct stat st {};
    ASSERT_EQ(::stat(folder->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A folder open to others is refused.
    ::chmod(folder->c_str(), 0755);
    EXPECT_FALSE(SingleInstance::privateRuntimeDirectory("morvaines-test"));
    if (saved)
        ::setenv("XDG_RUNTIME_DIR", previous.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");

    // Without XDG_RUNTIME_DIR: the user's cache folder, never a folder in
    // /tmp that another user may have made first (one is there, made by
    // another user where this one may give it away, as root may; the
    // folder answered below is the cache's all the same).
    const std::string application = "morvaines-test-" + std::to_string(::getpid());
    const fs::path squatted = fs::path("/tmp") / (application + "-" + std::to_string(::getuid()));
    std::error_code squatError;
    const bool squatMade = fs::create_directories(squatted, squatError);
    if (squatMade && ::geteuid() == 0)
        EXPECT_EQ(::chown(squatted.c_str(), 4242, 4242), 0) << "made by another user";
    else if (squatError)
        std::printf("note: no folder can be made in /tmp here (%s): none is in the way\n",
                    squatError.message().c_str());
    struct RemovedAtTheEnd {
        fs::path path;
        ~RemovedAtTheEnd() {
            std::error_code ec;
            if (!path.empty())
                fs::remove_all(path, ec);
        }
    } squat{squatMade ? squatted : fs::path()};
    // The variables as they were, back at the end.
    struct SavedVariable {
        std::string name;
        std::optional<std::string> value;
        ~SavedVariable() {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    };
    std::vector<std::unique_ptr<SavedVariable>> variables;
    for (const char* name : {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "HOME"})
        variables.push_back(std::make_unique<SavedVariable>(SavedVariable{
            name, std::getenv(name) ? std::optional<std::string>(std::getenv(name)) : std::nullopt}));
    ::unsetenv("XDG_RUNTIME_DIR");
    ::unsetenv("XDG_CACHE_HOME");
    ::setenv("HOME", dir_.path().c_str(), 1);
    auto own = SingleInstance::privateRuntimeDirectory(application);
    ASSERT_TRUE(own) << own.error().localizedDescription();
    EXPECT_EQ(*own, dir_.path() / ".cache" / (application + "-runtime"));
    ::unsetenv("HOME");
    auto none = SingleInstance::privateRuntimeDirectory(application);
    ASSERT_FALSE(none);
    EXPECT_NE(none.error().localizedDescription().find("XDG_RUNTIME_DIR"), std::string::npos);

    EXPECT_EQ(SingleInstance::nameForKey("/home/a"), SingleInstance::nameForKey("/home/a"));
    EXPECT_NE(SingleInstance::nameForKey("/home/a"), SingleInstance::nameForKey("/home/b"));
    EXPECT_EQ(SingleInstance::nameForKey("/home/a").size(), 20u);
}

} // namespace
