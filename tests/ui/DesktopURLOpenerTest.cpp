#include "platform/ui/DesktopURLOpener.h"

#include "tests/support/TestSupport.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace {

// Stand-ins for xdg-open and xdg-mime first on PATH: the opener writes its
// arguments one a line; the query answers what the test put in "handler".
class DesktopURLOpenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* path = std::getenv("PATH");
        savedPath = path ? path : "";
        bin = folder.path() / "bin";
        std::filesystem::create_directories(bin);
        script("xdg-open", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                               (folder.path() / "opened").string() + "'\n");
        script("xdg-mime", "cat '" + (folder.path() / "handler").string() + "' 2>/dev/null\n");
        setenv("PATH", (bin.string() + ":" + savedPath).c_str(), 1);
    }
    void TearDown() override { setenv("PATH", savedPath.c_str(), 1); }

    void script(const std::string& name, const std::string& body) {
        testsupport::writeFile(bin / name, "#!/bin/sh\n" + body);
        chmod((bin / name).c_str(), 0700);
    }
    std::string opened() {
        const auto file = folder.path() / "opened";
        for (int i = 0; i < 500 && !std::filesystem::exists(file); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return std::filesystem::exists(file) ? testsupport::readFile(file) : std::string();
    }

    testsupport::TempDir folder;
    std::filesystem::path bin;
    std::string savedPath;
};

// The URL reaches the opener as one argument, whatever it holds: nothing in
// it is read by a shell.
TEST_F(DesktopURLOpenerTest, HandsTheURLOverAsOneArgument) {
    const std::string url = "https://m.example/dialog/oauth?q=a b;echo $(touch pwned)&x=`id`|y";
    ui::DesktopURLOpener opener;
    EXPECT_TRUE(opener.openURL(url));
    EXPECT_EQ(opened(), url + "\n");
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "pwned"));
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST_F(DesktopURLOpenerTest, RefusesWhatIsNotAURL) {
    ui::DesktopURLOpener opener;
    for (const char* text : {"--help", "no scheme here", "1http://x", "http://a\nb"})
        EXPECT_FALSE(opener.openURL(text)) << text;
}

// A scheme opens when the desktop names an application for it; web pages always do.
TEST_F(DesktopURLOpenerTest, AsksTheDesktopWhoHandlesAScheme) {
    ui::DesktopURLOpener opener;
    EXPECT_TRUE(opener.canOpenURL("https://m.example/"));
    EXPECT_FALSE(opener.canOpenURL("kl4242://authorize"));
    testsupport::writeFile(folder.path() / "handler", "morvaines.desktop\n");
    EXPECT_TRUE(opener.canOpenURL("kl4242://authorize"));
    EXPECT_FALSE(opener.canOpenURL("kl 4242://authorize"));
}

} // namespace
