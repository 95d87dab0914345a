// The files that make the desktop know the application: the menu entry,
// the file types it opens and the icon, installed for a user by
// scripts/install-desktop.sh.

#include "platform/graphics/ImageResources.h"
#include "tests/app/UserAccount.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

const fs::path kSource = MORVAINES_SOURCE_DIR;

TEST(DesktopFilesTest, TheInstalledEntryStartsTheProgramInAppModeForBothFileTypes) {
    testsupport::TempDir dir;
    const fs::path home = dir.path() / "user", data = home / ".local/share";
    const auto entry = apptest::installMenuEntry(home);
    EXPECT_EQ(entry.at("Type"), "Application");
    EXPECT_EQ(entry.at("Exec"), "\"" + fs::path(MORVAINES_APP_EXECUTABLE).string() + "\" app %U");
    // The two file types, and the schemes a login or a dialog in the browser
    // comes back with: "kl" and the Kinlink app id of the bundle, and "klconnect".
    const std::string info = testsupport::readFile(kSource / "resources/Info.plist");
    const auto id = info.find("<key>KinlinkAppID</key>");
    ASSERT_NE(id, std::string::npos);
    const auto start = info.find("<string>", id) + 8;
    const std::string appID = info.substr(start, info.find("</string>", start) - start);
    EXPECT_EQ(entry.at("MimeType"), "application/x-morvaines-backup;application/x-morvaines-classic-export;"
                                    "x-scheme-handler/kl" +
                                        appID + ";x-scheme-handler/klconnect;");
    EXPECT_EQ(entry.at("Icon"), "morvaines");
    EXPECT_TRUE(fs::exists(data / "icons/hicolor/scalable/apps/morvaines.svg"));

    // The shared MIME database names the types by their extensions.
    const std::string globs = testsupport::readFile(data / "mime/globs2");
    EXPECT_NE(globs.find("application/x-morvaines-backup:*.morvainesbackup"), std::string::npos) << globs;
    EXPECT_NE(globs.find("application/x-morvaines-classic-export:*.mvxport"), std::string::npos) << globs;

    // The entry as shipped and as installed (its program's path quoted) is
    // one the desktop accepts.
    if (!testsupport::hasProgram("desktop-file-validate"))
        GTEST_SKIP()
            << "desktop-file-validate is not installed (scripts/setup.sh installs desktop-file-utils)";
    for (const fs::path& entryFile :
         {kSource / "desktop/morvaines.desktop", data / "applications/morvaines.desktop"}) {
        const auto validated = testsupport::runProcess({"desktop-file-validate", entryFile.string()});
        EXPECT_EQ(validated.exitCode, 0) << entryFile << "\n" << validated.out << validated.err;
        EXPECT_EQ(validated.out + validated.err, "") << entryFile;
    }
}

TEST(DesktopFilesTest, TheIconIsDrawable) {
    const std::string svg = testsupport::readFile(kSource / "desktop/morvaines.svg");
    auto icon =
        gfx::renderSVG(std::vector<uint8_t>(svg.begin(), svg.end()), gfx::Size(128, 128), 1).valueOr(nullptr);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->pixelWidth(), 128);
    testsupport::TempDir dir;
    EXPECT_TRUE(icon->writePNG(dir.path() / "morvaines-icon.png"));
}

} // namespace
