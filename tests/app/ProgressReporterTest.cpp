#include "app/ProgressReporter.h"

#include "platform/foundation/Progress.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// Long work shows its phase and count (a phase that counts nothing, its name
// alone), from the first interval on; a quick run shows nothing.
TEST(ProgressReporterTest, ShowsThePhaseAndCountOfLongWorkOnly) {
    testsupport::TempDir dir;
    const auto file = dir.path() / "progress.txt";
    std::FILE* out = std::fopen(file.c_str(), "w");
    ASSERT_TRUE(out);
    // Waits (at most ten seconds) until the file holds `line`.
    auto shown = [&](const std::string& line) {
        for (int i = 0; i < 1000; ++i) {
            if (testsupport::readFile(file).find(line) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    {
        app::ProgressReporter quick(out, std::chrono::seconds(5), std::chrono::seconds(5));
        fnd::reportProgress("people synced with Contacts", 10, 20);
    }
    {
        app::ProgressReporter reporter(out, std::chrono::milliseconds(20), std::chrono::milliseconds(20));
        fnd::reportProgress("people read from the address books", 1200, 0);
        EXPECT_TRUE(shown("morvaines: people read from the address books: 1200\n"));
        fnd::reportProgress("people synced with Contacts", 512, 50000);
        EXPECT_TRUE(shown("morvaines: people synced with Contacts: 512 of 50000\n"));
        fnd::reportProgress("saving the list", 0, 0);
        EXPECT_TRUE(shown("morvaines: saving the list...\n"));
    }
    fnd::reportProgress("after the reporter", 1, 1); // no handler: nothing
    std::fclose(out);
    const std::string text = testsupport::readFile(file);
    EXPECT_EQ(text.find("10 of 20"), std::string::npos) << text;
    EXPECT_EQ(text.find("after the reporter"), std::string::npos) << text;
}

} // namespace
