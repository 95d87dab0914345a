#include "platform/foundation/Log.h"

#include "tests/support/TestSupport.h"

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

} // namespace
