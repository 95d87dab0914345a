#include "crashreport/Source/KRCrashBufferedFile.h"

#include "tests/crashreport/CrashReportTestSupport.h"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

TEST(KRCrashBufferedFileTest, BuffersSmallWritesAndPassesLargeOnesStraightThrough) {
    crashtest::MemoryFile file;
    KRCrashBufferedFile out(file.duplicateDescriptor(), 0);
    const std::string small(100, 's');
    ASSERT_TRUE(out.write(small.data(), small.size()));
    EXPECT_TRUE(file.contents().empty()) << "100 bytes wait in the buffer";
    ASSERT_TRUE(out.write(small.data(), small.size()));
    ASSERT_TRUE(out.write(small.data(), small.size())) << "a third write overflows the buffer: flush first";
    EXPECT_EQ(file.contents().size(), 200u);
    const std::string large(1000, 'L');
    ASSERT_TRUE(out.write(large.data(), large.size()));
    EXPECT_EQ(file.contents().size(), 1300u) << "the waiting bytes go first, then the large write directly";
    ASSERT_TRUE(out.close());
    const auto bytes = file.contents();
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), small + small + small + large);
}

TEST(KRCrashBufferedFileTest, ARefusedWriteIsWholeAndEveryLaterWriteIsRefused) {
    crashtest::MemoryFile file;
    KRCrashBufferedFile out(file.duplicateDescriptor(), 10);
    EXPECT_TRUE(out.write("12345678", 8));
    EXPECT_FALSE(out.write("abc", 3)) << "8 + 3 passes the limit of 10";
    EXPECT_TRUE(out.refused());
    EXPECT_FALSE(out.write("x", 1))
        << "a smaller piece after a refusal would leave a file that cannot be read";
    EXPECT_EQ(out.bytesAccepted(), 8u);
    ASSERT_TRUE(out.close());
    EXPECT_EQ(file.contents().size(), 8u);
}

TEST(KRCrashBufferedFileTest, ExactlyTheLimitIsAccepted) {
    crashtest::MemoryFile file;
    KRCrashBufferedFile out(file.duplicateDescriptor(), 300);
    const std::string bytes(300, 'z');
    EXPECT_TRUE(out.write(bytes.data(), bytes.size()));
    EXPECT_TRUE(out.close());
    EXPECT_EQ(file.contents().size(), 300u);
}

TEST(KRCrashBufferedFileTest, AFailingDescriptorFailsTheFlushAndClose) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]); // writing to a pipe without reader fails (EPIPE; SIGPIPE ignored below)
    auto previous = ::signal(SIGPIPE, SIG_IGN);
    KRCrashBufferedFile out(fds[1], 0);
    EXPECT_TRUE(out.write("abc", 3));
    EXPECT_FALSE(out.flush());
    EXPECT_FALSE(out.close());
    ::signal(SIGPIPE, previous);
}

} // namespace
