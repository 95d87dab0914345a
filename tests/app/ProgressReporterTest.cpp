#include "app/ProgressReporter.h"

#include "platform/foundation/Progress.h"
#include "tests/support/TestSupport.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// A terminal (a pseudo-terminal pair): what a program writes to `out`, read
// from the other end.
class Terminal {
public:
    Terminal() {
        if (::openpty(&controller_, &device_, nullptr, nullptr, nullptr) == 0) {
            ::fcntl(controller_, F_SETFL, O_NONBLOCK);
            out_ = ::fdopen(device_, "w");
        }
    }
    ~Terminal() {
        if (out_)
            std::fclose(out_);
        if (controller_ >= 0)
            ::close(controller_);
    }
    std::FILE* out() const { return out_; }
    // Everything written so far (waits a little for what is under way).
    const std::string& read() {
        char buffer[4096];
        for (int quiet = 0; quiet < 5;) {
            pollfd p{controller_, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0) {
                ++quiet;
                continue;
            }
            const ssize_t n = ::read(controller_, buffer, sizeof buffer);
            if (n <= 0)
                break;
            text_.append(buffer, static_cast<std::size_t>(n));
        }
        return text_;
    }
    // Waits (at most ten seconds) until what was written holds `text`.
    bool shows(const std::string& text) {
        for (int i = 0; i < 200; ++i)
            if (read().find(text) != std::string::npos)
                return true;
        return false;
    }

private:
    int controller_ = -1, device_ = -1;
    std::FILE* out_ = nullptr;
    std::string text_;
};

constexpr const char* kClear = "\r\033[K";

// On a terminal, long work shows its phase and count (a phase that counts
// nothing, its name alone) in one line written over in place, from the first
// interval on, and the line is cleared when the work is done: no count that
// stopped short of the total stays behind. A quick run shows nothing.
TEST(ProgressReporterTest, OnATerminalLongWorkShowsOneLineThatIsClearedAtTheEnd) {
    Terminal terminal;
    ASSERT_TRUE(terminal.out());
    {
        app::ProgressReporter quick(terminal.out(), std::chrono::seconds(5), std::chrono::seconds(5), true);
        fnd::reportProgress("people synced with Contacts", 10, 20);
    }
    EXPECT_EQ(terminal.read(), "");
    {
        app::ProgressReporter reporter(terminal.out(), std::chrono::milliseconds(20),
                                       std::chrono::milliseconds(20), true);
        fnd::reportProgress("people read from the address books", 1200, 0);
        EXPECT_TRUE(
            terminal.shows(std::string(kClear) + "morvaines: people read from the address books: 1200"));
        fnd::reportProgress("people synced with Contacts", 19456, 20000);
        EXPECT_TRUE(
            terminal.shows(std::string(kClear) + "morvaines: people synced with Contacts: 19456 of 20000"));
        fnd::reportProgress("saving the list", 0, 0);
        EXPECT_TRUE(terminal.shows(std::string(kClear) + "morvaines: saving the list..."));
    }
    fnd::reportProgress("after the reporter", 1, 1); // no handler: nothing
    const std::string text = terminal.read();
    EXPECT_EQ(text.find('\n'), std::string::npos) << "no line of progress stays";
    EXPECT_TRUE(text.ends_with(kClear)) << text;
    EXPECT_EQ(text.find("after the reporter"), std::string::npos) << text;
}

// A stream that is no terminal (a file, a pipe) gets no progress at all.
TEST(ProgressReporterTest, AStreamThatIsNoTerminalGetsNoProgress) {
    testsupport::TempDir dir;
    const auto file = dir.path() / "progress.txt";
    std::FILE* out = std::fopen(file.c_str(), "w");
    ASSERT_TRUE(out);
    {
        app::ProgressReporter reporter(out, std::chrono::milliseconds(1), std::chrono::milliseconds(1));
        for (std::size_t i = 0; i <= 20000; i += 512) {
            fnd::reportProgress("people synced with Contacts", i, 20000);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    std::fclose(out);
    EXPECT_EQ(testsupport::readFile(file), "");
}

} // namespace
