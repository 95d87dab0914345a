#include "platform/foundation/Log.h"

#include "tests/support/TestSupport.h"
#include "tests/support/foundation/ScopedLogCapture.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace {

TEST(LogTest, CaptureSeesLinesFromAllThreadsWhole) {
    fnd::ScopedLogCapture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 100; ++i)
                fnd::logValues(fnd::LogLevel::Info, "thread ", t, " line ", i);
        });
    for (auto& th : threads)
        th.join();
    const auto entries = capture.entries();
    ASSERT_EQ(entries.size(), 400u);
    for (const auto& e : entries)
        EXPECT_EQ(e.message.rfind("thread ", 0), 0u) << e.message;
    EXPECT_TRUE(capture.contains("thread 3 line 99"));
}

TEST(LogTest, FileGetsTimestampedLinesAndLevelsFilter) {
    testsupport::TempDir dir;
    const auto path = dir / "app.log";
    ASSERT_TRUE(fnd::setLogFile(path));
    {
        fnd::ScopedLogCapture capture;
        fnd::setMinimumLogLevel(fnd::LogLevel::Info);
        fnd::log(fnd::LogLevel::Debug, "hidden detail");
        fnd::log(fnd::LogLevel::Warning, "disk almost full");
        fnd::setMinimumLogLevel(fnd::LogLevel::Debug);
        EXPECT_FALSE(capture.contains("hidden"));
        ASSERT_EQ(capture.entries().size(), 1u);
        EXPECT_EQ(capture.entries()[0].level, fnd::LogLevel::Warning);
    }
    ASSERT_TRUE(fnd::setLogFile({}));
    EXPECT_EQ(testsupport::readFile(path), "2026-03-15 12:00:00.000Z [Warning] disk almost full\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A warning said of a thousand cards (other numbers, other files) is
// written ten times and then counted, and summed up in one line; a warning
// of another shape is counted apart; a capture sees every line. The file is
// rotated when it reaches its limit.
TEST(LogTest, RepeatedWarningsAreCountedAndTheFileRotatesAtItsLimit) {
    testsupport::TempDir dir;
    const auto path = dir / "app.log";
    ASSERT_TRUE(fnd::setLogFile(path));
    fnd::setLogFileLimit(64 * 1024);
    {
        fnd::ScopedLogCapture capture;
        for (int i = 0; i < 1000; ++i) {
            fnd::logValues(fnd::LogLevel::Warning, "Repeats: card ", i + 1, " of /cards/c", i,
                           ".vcf has the UID of another card");
            if (i % 100 == 0)
                fnd::logValues(fnd::LogLevel::Error, "Repeats: row ", i, " cannot be read");
        }
        EXPECT_EQ(capture.entries().size(), 1010u);
        fnd::flushRepeatedLines();
    }
    const std::string log = testsupport::readFile(path);
    auto count = [&](const std::string& text) {
        std::size_t n = 0;
        for (std::size_t p = log.find(text); p != std::string::npos; p = log.find(text, p + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("has the UID of another card"), 11u) << log; // ten, and the summary
    EXPECT_EQ(count("[Warning] ... 990 more lines like: Repeats: card 1 of /cards/c0.vcf has the UID"), 1u);
    EXPECT_EQ(count("cannot be read"), 10u) << "ten lines of that shape, none counted";

    // Past the limit the file begins anew; the older lines are in ".1".
    const std::string filler(200, 'x');
    {
        fnd::ScopedLogCapture quiet; // (stderr stays quiet)
        for (int i = 0; i < 400; ++i)
            fnd::log(fnd::LogLevel::Info, "filler " + std::to_string(i) + " " + filler);
    }
    ASSERT_TRUE(fnd::setLogFile({}));
    fnd::setLogFileLimit(fnd::kDefaultLogFileLimit);
    const auto older = dir / "app.log.1";
    ASSERT_TRUE(std::filesystem::exists(older));
    EXPECT_LE(std::filesystem::file_size(path), 64u * 1024);
    EXPECT_LE(std::filesystem::file_size(older), 64u * 1024);
    EXPECT_NE(testsupport::readFile(path).find("filler 399 "), std::string::npos);
}

} // namespace
