// The files that make the desktop know the application: the menu entry,
// the file types it opens and the icon, installed for a user by
// scripts/install-desktop.sh.

#include "platform/graphics/ImageResources.h"
#include "tests/support/TestSupport.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

namespace {

namespace fs = std::filesystem;

const fs::path kSource = MORVAINES_SOURCE_DIR;

std::map<std::string, std::string> desktopEntry(const std::string& text) {
    std::map<std::string, std::string> keys;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (const auto eq = line.find('='); eq != std::string::npos && line[0] != '#' && line[0] != '[')
            keys[line.substr(0, eq)] = line.substr(eq + 1);
    return keys;
}

TEST(DesktopFilesTest, TheInstalledEntryStartsTheProgramInAppModeForBothFileTypes) {
    testsupport::TempDir data;
    const std::string command = "XDG_DATA_HOME=" + testsupport::shellQuoted(data.path().string()) + " bash " +
                                testsupport::shellQuoted((kSource / "scripts/install-desktop.sh").string()) +
                                " " + testsupport::shellQuoted(MORVAINES_APP_EXECUTABLE) + " >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);

    const auto entry = desktopEntry(testsupport::readFile(data.path() / "applications/morvaines.desktop"));
    EXPECT_EQ(entry.at("Type"), "Application");
    EXPECT_EQ(entry.at("Exec"), "\"" + fs::path(MORVAINES_APP_EXECUTABLE).string() + "\" app %F");
    EXPECT_EQ(entry.at("MimeType"), "application/x-morvaines-backup;application/x-morvaines-classic-export;");
    EXPECT_EQ(entry.at("Icon"), "morvaines");
    EXPECT_TRUE(fs::exists(data.path() / "icons/hicolor/scalable/apps/morvaines.svg"));

    // The shared MIME database names the types by their extensions.
    const std::string globs = testsupport::readFile(data.path() / "mime/globs2");
    EXPECT_NE(globs.find("application/x-morvaines-backup:*.morvainesbackup"), std::string::npos) << globs;
    EXPECT_NE(globs.find("application/x-morvaines-classic-export:*.mvxport"), std::string::npos) << globs;

    // The entry as shipped and as installed (its program's path quoted) is
    // one the desktop accepts.
    if (!testsupport::hasProgram("desktop-file-validate"))
        GTEST_SKIP()
            << "desktop-file-validate is not installed (scripts/setup.sh installs desktop-file-utils)";
    for (const fs::path& entryFile :
         {kSource / "desktop/morvaines.desktop", data.path() / "applications/morvaines.desktop"}) {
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
