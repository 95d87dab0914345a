// The program as installed (cmake --install, scripts/install-desktop.sh and
// scripts/uninstall-desktop.sh) and the files that make the desktop know
// it: the menu entry, the file types it opens and the icon.

#include "platform/graphics/ImageResources.h"
#include "tests/app/UserAccount.h"
#include "tests/support/TestSupport.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kSource = MORVAINES_SOURCE_DIR;

TEST(DesktopFilesTest, TheInstalledEntryStartsTheProgramInAppModeForBothFileTypes) {
    testsupport::TempDir dir;
    const fs::path home = dir.path() / "user", data = home / ".local/share";
    const auto entry = apptest::installMenuEntry(home);
    EXPECT_EQ(entry.at("Type"), "Application");
    EXPECT_EQ(entry.at("Exec"), "\"" + (home / ".local/bin/morvaines").string() + "\" app %U");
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

    // The shared MIME database names the types by their extensions, in any
    // case (no "cs" flag), as the program takes them (".MORVAINESBACKUP" too).
    const std::string globs = testsupport::readFile(data / "mime/globs2");
    for (const char* glob : {":application/x-morvaines-backup:*.morvainesbackup\n",
                             ":application/x-morvaines-classic-export:*.mvxport\n"})
        EXPECT_NE(globs.find(glob), std::string::npos) << glob << " in\n" << globs;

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

// The install says that the menu shows the program (and that its files open
// with it) only where the desktop looks for menu entries and file types:
// $XDG_DATA_HOME (~/.local/share), then the folders of $XDG_DATA_DIRS
// (/usr/local/share:/usr/share); a folder not named by an absolute path is
// none of them. It says so once: its last line is all it says.
TEST(DesktopFilesTest, TheInstallSaysTheMenuShowsItOnlyWhereTheDesktopLooks) {
    testsupport::TempDir dir;
    const fs::path home = dir.path() / "user", own = dir.path() / "opt";
    const std::string ownData = (own / "share").string();
    struct Case {
        const char* name;
        fs::path prefix; // empty: the default, ~/.local
        std::vector<std::string> environment;
        bool inMenu;
    } cases[] = {
        {"~/.local, the default", {}, {}, true},
        {"a prefix of its own", own, {}, false},
        {"its share in XDG_DATA_DIRS, with a / at its end",
         own,
         {"XDG_DATA_DIRS=/usr/share:" + ownData + "/"},
         true},
        {"its share as XDG_DATA_HOME", own, {"XDG_DATA_HOME=" + ownData}, true},
        {"its share as XDG_DATA_HOME by a relative path", own, {"XDG_DATA_HOME=opt/share"}, false},
        {"~/.local while XDG_DATA_HOME is another folder",
         {},
         {"XDG_DATA_HOME=" + (dir.path() / "data").string()},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> environment = apptest::userEnvironment(home);
        environment.insert(environment.end(), {"XDG_DATA_DIRS", "DESTDIR",
                                               "MORVAINES_BUILD_DIR=" + std::string(MORVAINES_BUILD_DIR)});
        environment.insert(environment.end(), c.environment.begin(), c.environment.end());
        std::vector<std::string> argv = {"bash", (kSource / "scripts/install-desktop.sh").string()};
        if (!c.prefix.empty())
            argv.push_back(c.prefix.string());
        const auto installed = testsupport::runProcess(argv, environment, dir.path());
        ASSERT_EQ(installed.exitCode, 0) << installed.err;
        // The tools say nothing of it beside the last line (update-mime-database
        // would warn of a folder outside the search path).
        EXPECT_EQ(installed.err, "");
        const fs::path prefix = c.prefix.empty() ? home / ".local" : c.prefix;
        const std::string said = "install-desktop.sh: Morvaines+ is installed in " + prefix.string() +
                                 " (run " + (prefix / "bin/morvaines").string() + ")";
        EXPECT_TRUE(installed.out.starts_with(said)) << installed.out;
        if (c.inMenu)
            EXPECT_EQ(installed.out,
                      said + " and in the menu; .morvainesbackup and .mvxport files open with it\n");
        else
            EXPECT_TRUE(installed.out.starts_with(
                said +
                "; the menu shows it, and .morvainesbackup and .mvxport files open with it, only when " +
                (prefix / "share").string() + " is in XDG_DATA_DIRS"))
                << installed.out;
    }
}

// Runs `argv` as runProcess does, with the build folder hidden from it (an
// empty folder mounted over it in a mount namespace of its own) where the
// system lets a user do that; false in `hidden` where it does not.
testsupport::ProgramRun runWithoutTheBuild(const std::vector<std::string>& argv,
                                           const std::vector<std::string>& environment, bool& hidden) {
    static const bool canHide = testsupport::runProcess({"unshare", "-rm", "true"}).exitCode == 0;
    hidden = canHide;
    if (!canHide)
        return testsupport::runProcess(argv, environment);
    static testsupport::TempDir empty;
    std::vector<std::string> hiding = {"unshare",
                                       "-rm",
                                       "sh",
                                       "-c",
                                       "mount --bind \"$1\" \"$2\" && cd / && shift 2 && exec \"$@\"",
                                       "sh",
                                       empty.path().string(),
                                       MORVAINES_BUILD_DIR};
    hiding.insert(hiding.end(), argv.begin(), argv.end());
    return testsupport::runProcess(hiding, environment);
}

// Everything below `folder`: each file with its bytes (read whole at once:
// an installation holds 100 MB), each folder (its name ending in /) with
// nothing.
std::map<std::string, std::string> treeBelow(const fs::path& folder) {
    std::map<std::string, std::string> tree;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(item.path(), folder).string();
        if (item.is_directory()) {
            tree[name + "/"] = "";
            continue;
        }
        std::string& bytes = tree[name];
        std::ifstream in(item.path(), std::ios::binary);
        bytes.resize(item.is_regular_file() ? item.file_size() : 0);
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        EXPECT_EQ(in.gcount(), static_cast<std::streamsize>(bytes.size())) << item.path();
    }
    return tree;
}

// What a prefix holds before the install: nothing (no prefix), a file of
// someone else's, or another program as in a shared prefix (as ~/.local or
// /usr/local are): all of it, or its menu entry alone, or its file type
// alone, each without the desktop's database of it.
enum class There { Nothing, AFile, AnotherProgram, ItsMenuEntry, ItsFileType };

// Puts into `root` what `there` says: someone else's file, and of another
// program its menu entry, its file type, the desktop's databases as its
// installation left them, and an empty folder of the icon theme's.
void putThere(const fs::path& root, There there) {
    if (there == There::Nothing)
        return;
    testsupport::writeFile(root / "bin/other-program", "#!/bin/sh\n"); // someone else's, stays
    if (there == There::AFile)
        return;
    if (there != There::ItsFileType)
        testsupport::writeFile(root / "share/applications/other.desktop",
                               "[Desktop Entry]\nType=Application\nName=Other\nExec=other %f\n"
                               "MimeType=text/x-other-notes;\n");
    if (there != There::ItsMenuEntry)
        testsupport::writeFile(root / "share/mime/packages/other.xml",
                               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                               "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                               "  <mime-type type=\"text/x-other-notes\">\n"
                               "    <comment>Other notes</comment>\n"
                               "    <glob pattern=\"*.othernotes\"/>\n"
                               "  </mime-type>\n"
                               "</mime-info>\n");
    fs::create_directories(root / "share/icons/hicolor/scalable/apps");
    if (there != There::AnotherProgram)
        return;
    const auto mime = testsupport::runProcess({"update-mime-database", (root / "share/mime").string()});
    ASSERT_EQ(mime.exitCode, 0) << mime.err;
    if (testsupport::hasProgram("update-desktop-database")) {
        const auto menu =
            testsupport::runProcess({"update-desktop-database", (root / "share/applications").string()});
        ASSERT_EQ(menu.exitCode, 0) << menu.err;
    }
}

// cmake --install or scripts/install-desktop.sh puts a whole program into a
// prefix, or into a stage of a packager's (DESTDIR, here a relative one)
// standing for the prefix: it runs with the build folder out of sight,
// finding its bundle beside it, prints its version, lists the sample, and
// its menu entry (starting the program at its place in the prefix, however
// its folders are named, as a launcher reads the command) passes
// desktop-file-validate; the uninstall script, given the prefix or the
// stage's copy of it, leaves the prefix as it found it: what was installed
// goes, with the desktop's databases the install made (also those that
// describe another program's files, which had none before) and the folders
// it made (those above the prefix too, the stage among them), while another
// program's files, the databases that were there (brought up to date; gone
// once they describe nothing else, the other program removed meanwhile) and
// the folders that were there stay. A stage is given no database, by the
// install or the uninstall. A listed file it can't remove is named and fails
// it: it never says "removed" with files left, and once the cause is mended
// it runs again and removes the rest.
TEST(DesktopFilesTest, TheInstalledProgramRunsWithoutTheBuildFolderAndUninstallsWhole) {
    struct Case {
        const char* name;
        const char* destdir; // empty: none; relative to the test's folder
        const char* prefix;  // as the install is given it; relative: in the test's folder
        bool script;         // scripts/install-desktop.sh, which updates the databases, not cmake --install
        There there;         // in the prefix before the install
        int installs;        // 2: installed again over the first, as an update is
        bool blocked;        // a folder in place of an installed file, which rm can't remove
        // The other program is removed between the install and the
        // uninstall, leaving the databases that were there before it.
        bool otherGoes;
    } cases[] = {
        {"cmake --install into a prefix of its own", "", "opt with space", false, There::AFile, 1, false,
         false},
        {"install-desktop.sh into a new prefix, twice", "", "opt with space", true, There::Nothing, 2, false,
         false},
        {"install-desktop.sh beside another program", "", "shared", true, There::AnotherProgram, 1, false,
         false},
        // Databases the install makes, where another program's files had
        // none, go with it; an update keeps knowing them as its own.
        {"install-desktop.sh beside another program's menu entry, no menu database", "", "shared", true,
         There::ItsMenuEntry, 1, false, false},
        {"install-desktop.sh twice beside another program's file type, no MIME database", "", "shared", true,
         There::ItsFileType, 2, false, false},
        // Databases that were there, once they describe nothing else, go too.
        {"install-desktop.sh beside another program removed before the uninstall", "", "shared", true,
         There::AnotherProgram, 1, false, true},
        {"staged under DESTDIR", "stage dir", "/usr", false, There::AFile, 1, false, false},
        // A prefix this machine hasn't: the staged install touches nothing of it.
        {"install-desktop.sh staged under DESTDIR", "stage dir", "/opt/morvaines-staged-test", true,
         There::Nothing, 1, false, false},
        {"staged, a file that can't be removed", "stage dir", "/usr", false, There::AFile, 1, true, false},
        // Folders of any name: the menu entry's command quotes and escapes
        // the program's path. CMake takes a \ in a path for a /, so only the
        // install script, which installs through a link, takes one.
        {"cmake --install into a folder named with $, \", ` and %", "", "opt $x \"q\" `y` 5%", false,
         There::AFile, 1, false, false},
        {"install-desktop.sh into a folder named with $, \" and `", "", "opt $HOME \"q\" `y`", true,
         There::Nothing, 1, false, false},
        {"install-desktop.sh into a folder named with \\ and \\n, in a new folder", "",
         "new \\ parent/opt \\n\\", true, There::Nothing, 1, false, false},
        {"install-desktop.sh twice beside another program, a \\ and $ in the folder's name", "",
         "shared \\ $x", true, There::AnotherProgram, 2, false, false},
        {"install-desktop.sh staged under a DESTDIR named with \\", "stage \\ dir",
         "/opt/morvaines-staged-test", true, There::Nothing, 1, false, false},
        // CMake keeps the paths it installed in a list, joined with ;.
        {"cmake --install into new folders named with ;", "", "new;parent/semi;colon", false, There::Nothing,
         1, false, false},
        {"install-desktop.sh twice into new folders named with a newline and ;", "", "new\nparent/a;b/opt\n",
         true, There::Nothing, 2, false, false},
    };
    const char* blockedFile = "share/icons/hicolor/scalable/apps/morvaines.svg";
    // Without it the install makes no menu database, and there is none to remove.
    const bool menuTool = testsupport::hasProgram("update-desktop-database");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        const bool staged = *c.destdir != '\0';
        const fs::path prefix = staged ? fs::path(c.prefix) : dir.path() / c.prefix;
        // Where the files land, and what the uninstall script is given.
        const fs::path root = staged ? dir.path() / c.destdir / fs::path(c.prefix).relative_path() : prefix;
        ASSERT_NO_FATAL_FAILURE(putThere(root, c.there));
        auto before = c.there == There::Nothing ? std::map<std::string, std::string>{} : treeBelow(root);
        std::vector<std::string> environment = apptest::userEnvironment(dir.path() / "user");
        environment.push_back(staged ? "DESTDIR=" + std::string(c.destdir) : "DESTDIR");
        environment.push_back("MORVAINES_BUILD_DIR=" + std::string(MORVAINES_BUILD_DIR));
        for (int install = 0; install < c.installs; ++install) {
            const auto installed = testsupport::runProcess(
                c.script ? std::vector<std::string>{"bash", (kSource / "scripts/install-desktop.sh").string(),
                                                    prefix.string()}
                         : std::vector<std::string>{"cmake", "--install", MORVAINES_BUILD_DIR, "--prefix",
                                                    prefix.string()},
                environment, dir.path());
            ASSERT_EQ(installed.exitCode, 0) << installed.out << installed.err;
        }
        if (staged && c.script) {
            EXPECT_FALSE(fs::exists(prefix)) << "outside the stage";
        }
        const fs::path program = root / "bin/morvaines";
        for (const fs::path& file :
             {program, root / "libexec/morvaines/morvaines-app", root / "libexec/morvaines/morvaines-window",
              root / "libexec/morvaines/bundle/Info.plist", root / "share/applications/morvaines.desktop",
              root / "share/icons/hicolor/scalable/apps/morvaines.svg",
              root / "share/mime/packages/morvaines.xml"})
            EXPECT_TRUE(fs::exists(file)) << file;
        // The databases where the install script made them, and in no stage.
        EXPECT_EQ(fs::exists(root / "share/mime/mime.cache"), c.script && !staged);
        EXPECT_EQ(fs::exists(root / "share/applications/mimeinfo.cache"), c.script && !staged && menuTool);
        // The list names the files inside the prefix, wherever it was staged.
        std::istringstream list(testsupport::readFile(root / "libexec/morvaines/installed-files"));
        int listed = 0;
        std::vector<std::string> notInPrefix;
        for (std::string line; std::getline(list, line); ++listed)
            if (line.empty() || line.front() == '/' || !fs::exists(root / line))
                notInPrefix.push_back(line);
        EXPECT_GT(listed, 100);
        EXPECT_EQ(notInPrefix, std::vector<std::string>{});
        const auto entry =
            apptest::desktopEntryKeys(testsupport::readFile(root / "share/applications/morvaines.desktop"));
        const fs::path started = prefix / "bin/morvaines";
        // A program named with a % is started through env (GLib looks for
        // the program before it reads %% as %).
        std::vector<std::string> command = {started.string(), "app"};
        if (started.string().find('%') != std::string::npos)
            command.insert(command.begin(), "env");
        EXPECT_EQ(apptest::execArguments(entry.at("Exec")), command);
        if (testsupport::hasProgram("desktop-file-validate")) {
            const auto validated = testsupport::runProcess(
                {"desktop-file-validate", (root / "share/applications/morvaines.desktop").string()});
            EXPECT_EQ(validated.exitCode, 0) << validated.out << validated.err;
            EXPECT_EQ(validated.out + validated.err, "");
        }

        // Nothing of the build folder is needed, nor the tests' choice of
        // bundle (seen once for each kind of installation).
        if (!c.blocked && (c.there == There::Nothing || c.there == There::AFile)) {
            const std::string info = testsupport::readFile(kSource / "resources/Info.plist");
            bool hidden = false;
            const auto version = runWithoutTheBuild({program.string(), "--version"}, environment, hidden);
            EXPECT_EQ(version.exitCode, 0) << version.err;
            EXPECT_TRUE(version.out.starts_with("Morvaines+ ")) << version.out;
            EXPECT_NE(
                info.find("<string>" + version.out.substr(11, version.out.find(' ', 11) - 11) + "</string>"),
                std::string::npos)
                << version.out;
            const auto listing = runWithoutTheBuild(
                {program.string(), "--home", (dir.path() / "home").string(), "--contacts", "sample",
                 "--today", "2026-03-15", "--zone", "Europe/Prague", "--holidays", "CZ_holidays"},
                environment, hidden);
            EXPECT_EQ(listing.exitCode, 0) << listing.err;
            EXPECT_NE(listing.out.find("Tobiah Brannick (36) - Turned 36 today"), std::string::npos)
                << listing.out;
            EXPECT_NE(listing.out.find("Good Friday"), std::string::npos) << "the holidays of its own bundle";
            // The listing shows a newline in a folder's name as \n.
            std::string samples = (root / "libexec/morvaines/bundle/samples/Contacts").string();
            for (auto at = samples.find('\n'); at != std::string::npos; at = samples.find('\n', at + 2))
                samples.replace(at, 1, "\\n");
            EXPECT_NE(listing.out.find(samples), std::string::npos) << listing.out;
            if (!hidden)
                std::printf(
                    "note: no mount namespace here: the build folder was not hidden from the installed "
                    "program\n");
        }
        // A launcher starts the program so: GLib's (gio launch, which loads
        // the entry as GLib's menus do), where the program is at the place
        // the entry names (not in a stage), for the program put in its place
        // that writes what it is started as.
        if (!staged && !c.blocked && testsupport::hasProgram("gio")) {
            const fs::path ran = dir.path() / "ran";
            fs::remove(program);
            testsupport::writeFile(program, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + ran.string() +
                                                ".part' && mv '" + ran.string() + ".part' '" + ran.string() +
                                                "'\n");
            fs::permissions(program, fs::perms::owner_all);
            const auto launched = testsupport::runProcess(
                {"gio", "launch", (root / "share/applications/morvaines.desktop").string()}, environment);
            EXPECT_EQ(launched.exitCode, 0) << launched.err;
            for (int wait = 0; launched.exitCode == 0 && !fs::exists(ran) && wait < 600; ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            EXPECT_EQ(fs::exists(ran) ? testsupport::readFile(ran) : "", started.string() + "\napp\n");
            fs::remove(ran);
        }
        if (c.otherGoes) {
            // What its own uninstall would take, but the databases, which
            // still describe this program's files.
            for (const char* file : {"share/applications/other.desktop", "share/mime/packages/other.xml"}) {
                ASSERT_TRUE(fs::remove(root / file)) << file;
                before.erase(file);
            }
            // Describing nothing once this program goes, they go with it;
            // the folders that were there stay.
            std::erase_if(before, [](const auto& item) {
                const std::string& name = item.first;
                return name == "share/applications/mimeinfo.cache" ||
                       (name.starts_with("share/mime/") && !name.ends_with("/") &&
                        !name.starts_with("share/mime/packages/"));
            });
        }
        if (c.blocked) {
            fs::remove(root / blockedFile);
            testsupport::writeFile(root / blockedFile / "inside", "someone's\n");
        }
        // As it was installed: a stage by its prefix and DESTDIR, as the
        // install script was given it, or by the stage's prefix, as a
        // packager would, relative to where the script starts.
        const bool underDestdir = staged && c.script;
        if (!underDestdir)
            environment.push_back("DESTDIR");
        const auto uninstall = [&] {
            return testsupport::runProcess(
                {"bash", (kSource / "scripts/uninstall-desktop.sh").string(),
                 underDestdir ? prefix.string() : fs::relative(root, dir.path()).string()},
                environment, dir.path());
        };
        const auto removed = uninstall();
        if (c.blocked) {
            EXPECT_EQ(removed.exitCode, 1) << removed.out << removed.err;
            EXPECT_NE(removed.err.find(std::string(blockedFile) + " could not be removed"), std::string::npos)
                << removed.err;
            EXPECT_NE(removed.err.find(": 1 of its files is left\n"), std::string::npos) << removed.err;
            EXPECT_EQ(removed.out.find("removed"), std::string::npos) << removed.out;
            std::vector<std::string> left;
            for (const auto& [file, bytes] : treeBelow(root))
                if (!file.ends_with("/"))
                    left.push_back(file);
            EXPECT_EQ(left,
                      (std::vector<std::string>{"bin/other-program", "libexec/morvaines/installed-files",
                                                std::string(blockedFile) + "/inside"}))
                << "all the rest is gone, and the list of what is left stays";
            // The cause mended, it runs again.
            fs::remove_all(root / blockedFile);
            const auto again = uninstall();
            EXPECT_EQ(again.exitCode, 0) << again.err;
            EXPECT_NE(again.out.find("Morvaines+ is removed"), std::string::npos) << again.out;
        } else {
            EXPECT_EQ(removed.exitCode, 0) << removed.err;
            EXPECT_NE(removed.out.find("Morvaines+ is removed"), std::string::npos) << removed.out;
        }
        if (c.there == There::Nothing)
            EXPECT_FALSE(fs::exists(dir.path() / *fs::path(staged ? c.destdir : c.prefix).begin()))
                << "the prefix the install made goes too, with the folders it made above it";
        else
            EXPECT_EQ(treeBelow(root), before) << "only what was there before stays, as it was";
        if (staged && c.script) {
            EXPECT_FALSE(fs::exists(prefix)) << "outside the stage";
        }
    }
    if (!menuTool)
        GTEST_SKIP() << "update-desktop-database is not installed (scripts/setup.sh installs "
                        "desktop-file-utils): the menu's database was not tried";
}

// Each file below `folder` (not a folder, nor what a link leads to) with its
// time.
std::map<std::string, fs::file_time_type> timesBelow(const fs::path& folder) {
    std::map<std::string, fs::file_time_type> times;
    for (const auto& item : fs::recursive_directory_iterator(folder))
        if (item.is_regular_file() && !item.is_symlink())
            times[fs::relative(item.path(), folder).string()] = item.last_write_time();
    return times;
}

// An install that fails leaves the prefix as it found it, and its one line
// on stderr names the step that failed and why: a file where one of its
// folders goes (nothing is written then), a folder no file can be made in
// (the program and its bundle copied by then), or a tool of the desktop's
// databases (all of it installed, and the MIME database made, where the
// menu's tool fails). What it wrote is removed, the folders it made too; an
// update over an older installation (its files' times not the build's)
// puts back the files it replaced and the databases as they were, so that
// the program there before still works.
TEST(DesktopFilesTest, AnInstallThatFailsLeavesThePrefixAsItWasAndSaysWhy) {
    struct Case {
        const char* name;
        const char* prefix;   // in the test's folder
        bool over;            // installed there before, its files' times a year back
        const char* inTheWay; // a file put there, with someone else's program in bin; empty: none
        bool proc;            // share/icons/hicolor/scalable/apps a link to /proc, where no file can be made
        const char* badTool;  // a tool of the desktop's databases that fails; empty: none
        const char* step;     // the step that fails; empty: bringing the database `database` up to date
        const char* database;
        const char* cause; // a part of what the line says of it
    } cases[] = {
        {"a file in the way", "shared $x \"q\" `y` 5%", false, "share/applications", false, "",
         "making its folders", "", "share/applications"},
        {"a file in the way, a \\ in the prefix's name", "shared \\ x", false, "share/applications", false,
         "", "making its folders", "", "share/applications"},
        {"the MIME database's tool fails, in new folders", "new \\ parent/opt", false, "", false,
         "update-mime-database", "", "share/mime", "no room left"},
        {"the menu's tool fails, the MIME database made", "new/opt", false, "", false,
         "update-desktop-database", "", "share/applications", "no room left"},
        {"an update, a file where its file types' folder goes", "older", true, "share/mime/packages", false,
         "", "making its folders", "", "share/mime/packages"},
        {"an update, a folder its icon can't be written into", "older", true, "", true, "",
         "copying its files into", "", "morvaines.svg"},
        {"an update, the MIME database's tool fails", "older", true, "", false, "update-mime-database", "",
         "share/mime", "no room left"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        const fs::path prefix = dir.path() / c.prefix, tools = dir.path() / "tools";
        std::vector<std::string> environment = apptest::userEnvironment(dir.path() / "user");
        environment.insert(environment.end(), {"DESTDIR", "XDG_DATA_DIRS",
                                               "MORVAINES_BUILD_DIR=" + std::string(MORVAINES_BUILD_DIR)});
        const std::vector<std::string> install = {"bash", (kSource / "scripts/install-desktop.sh").string(),
                                                  prefix.string()};
        if (c.over) {
            const auto older = testsupport::runProcess(install, environment, dir.path());
            ASSERT_EQ(older.exitCode, 0) << older.err;
            const auto yearBack = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
            for (const auto& [file, time] : timesBelow(prefix))
                fs::last_write_time(prefix / file, yearBack);
        }
        if (*c.inTheWay) {
            testsupport::writeFile(prefix / "bin/other-program", "#!/bin/sh\n");
            fs::remove_all(prefix / c.inTheWay);
            testsupport::writeFile(prefix / c.inTheWay, "not a folder\n");
        }
        if (c.proc) {
            const fs::path apps = prefix / "share/icons/hicolor/scalable/apps";
            fs::remove_all(apps);
            fs::create_directory_symlink("/proc", apps);
        }
        if (*c.badTool) {
            testsupport::writeFile(tools / c.badTool,
                                   "#!/bin/sh\necho \"$0: no room left on the device\" >&2\nexit 1\n");
            fs::permissions(tools / c.badTool, fs::perms::owner_all);
            environment.push_back("PATH=" + tools.string() + ":" + std::getenv("PATH"));
        }
        const auto before = treeBelow(dir.path());
        const auto timesBefore = timesBelow(dir.path());
        const auto installed = testsupport::runProcess(install, environment, dir.path());
        EXPECT_EQ(installed.exitCode, 1) << installed.out << installed.err;
        const std::string step =
            *c.database ? "bringing the database " + (prefix / c.database).string() + " up to date"
                        : std::string(c.step);
        const std::string head =
            "install-desktop.sh: Morvaines+ is not installed in " + prefix.string() + ": " + step;
        EXPECT_TRUE(installed.err.starts_with(head)) << installed.err;
        EXPECT_NE(installed.err.find(c.cause, head.size()), std::string::npos) << installed.err;
        // Where it had replaced files, it says they are back.
        const bool replaced = c.over && std::string(c.step) != "making its folders";
        EXPECT_TRUE(installed.err.ends_with(
            replaced ? "); what it wrote is removed and what it replaced is put back\n"
                     : "); what it wrote is removed\n"))
            << installed.err;
        EXPECT_EQ(installed.err.find('\n'), installed.err.size() - 1) << "one line: " << installed.err;
        const auto after = treeBelow(dir.path());
        std::vector<std::string> left, gone;
        for (const auto& [name, bytes] : after)
            if (!before.contains(name) || before.at(name) != bytes)
                left.push_back(name);
        for (const auto& [name, bytes] : before)
            if (!after.contains(name))
                gone.push_back(name);
        EXPECT_EQ(left, std::vector<std::string>{}) << "written by the install, and left";
        EXPECT_EQ(gone, std::vector<std::string>{});
        EXPECT_TRUE(timesBelow(dir.path()) == timesBefore) << "a file's time changed";
        if (c.over) {
            const auto version =
                testsupport::runProcess({(prefix / "bin/morvaines").string(), "--version"}, environment);
            EXPECT_EQ(version.exitCode, 0) << version.err;
            EXPECT_TRUE(version.out.starts_with("Morvaines+ ")) << version.out;
        }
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
