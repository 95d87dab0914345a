// The scripts every run and build starts with. scripts/setup.sh: against a
// package database of the test's own (dpkg-query reads the one DPKG_ADMINDIR
// names) and an apt-get that only notes what it is asked, it asks the
// database once for its whole list and installs what is not installed, and
// only that. scripts/build.sh: the lines it shows of a build, on a terminal
// and elsewhere.

#include "tests/support/TestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kSetupScript = fs::path(MORVAINES_SOURCE_DIR) / "scripts/setup.sh";

// A package's entry in dpkg's status file.
std::string statusEntry(const std::string& package, const std::string& status,
                        const std::string& architecture = "all", bool multiArch = false) {
    return "Package: " + package + "\nStatus: " + status + "\nArchitecture: " + architecture +
           (multiArch ? "\nMulti-Arch: same" : "") +
           "\nVersion: 1\nMaintainer: nobody\nDescription: the test's\n\n";
}

// setup.sh with stand-ins first on PATH: dpkg-query notes each call and asks
// the real one about the test's database; apt-get (and sudo, for a user
// other than root) notes what it is asked and installs nothing.
class SetupScript {
public:
    SetupScript() {
        const auto found = testsupport::runProcess({"sh", "-c", "command -v dpkg-query"});
        realQuery_ = found.exitCode == 0 ? found.out.substr(0, found.out.find('\n')) : "";
        const fs::path stubs = dir_.path() / "stubs";
        testsupport::writeFile(stubs / "dpkg-query",
                               "#!/bin/sh\necho >> " + testsupport::shellQuoted(calls().string()) +
                                   "\nexec " + testsupport::shellQuoted(realQuery_) + " \"$@\"\n");
        testsupport::writeFile(stubs / "apt-get", "#!/bin/sh\necho \"$*\" >> " +
                                                      testsupport::shellQuoted(asked().string()) + "\n");
        testsupport::writeFile(stubs / "sudo", "#!/bin/sh\nexec \"$@\"\n");
        for (const char* stub : {"dpkg-query", "apt-get", "sudo"})
            fs::permissions(stubs / stub,
                            fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        fs::create_directories(dir_.path() / "dpkg");
    }
    bool hasDpkg() const { return !realQuery_.empty(); }

    // Runs setup.sh with `status` as the database's status file.
    testsupport::ProgramRun run(const std::string& status) {
        testsupport::writeFile(dir_.path() / "dpkg/status", status);
        fs::remove(calls());
        fs::remove(asked());
        const char* path = std::getenv("PATH");
        return testsupport::runProcess(
            {"bash", kSetupScript.string()},
            {"PATH=" + (dir_.path() / "stubs").string() + ":" + (path ? path : "/usr/bin:/bin"),
             "DPKG_ADMINDIR=" + (dir_.path() / "dpkg").string()},
            dir_.path());
    }
    // How often dpkg-query was started, and what apt-get was asked, a line a call.
    int queries() const {
        return fs::exists(calls()) ? int(testsupport::linesOf(testsupport::readFile(calls())).size()) : 0;
    }
    std::vector<std::string> aptGet() const {
        return fs::exists(asked()) ? testsupport::linesOf(testsupport::readFile(asked()))
                                   : std::vector<std::string>{};
    }

private:
    fs::path calls() const { return dir_.path() / "dpkg-query-calls"; }
    fs::path asked() const { return dir_.path() / "apt-get-asked"; }

    testsupport::TempDir dir_;
    std::string realQuery_;
};

TEST(SetupScriptTest, AsksThePackageDatabaseOnceAndInstallsWhatIsMissing) {
    SetupScript setup;
    if (!setup.hasDpkg())
        GTEST_SKIP() << "dpkg-query is not installed: setup.sh is for Debian and its kin";
    // With nothing installed, it installs its whole list: that is the list.
    const auto nothing = setup.run("");
    ASSERT_EQ(nothing.exitCode, 0) << nothing.err;
    const std::string install = "-o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends ";
    const auto all = setup.aptGet();
    ASSERT_EQ(all.size(), 2u) << nothing.err;
    ASSERT_TRUE(all[1].starts_with(install)) << all[1];
    std::vector<std::string> packages;
    std::istringstream words(all[1].substr(install.size()));
    for (std::string word; words >> word;)
        packages.push_back(word);
    ASSERT_GT(packages.size(), 20u);
    EXPECT_EQ(setup.queries(), 1);

    struct Case {
        const char* name;
        std::vector<std::string> missing; // not installed "ok"
        std::string entries;              // the database's entries of those it knows
        const char* twoArchitectures;     // a package installed for two, or none
    } cases[] = {
        {"everything installed", {}, "", nullptr},
        {"one installed for two architectures", {}, "", "libx11-dev"},
        {"unknown, half installed, removed with its configuration kept",
         {"khard", "gdb", "radicale"},
         statusEntry("gdb", "install ok half-installed") +
             statusEntry("radicale", "deinstall ok config-files"),
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string status = c.entries, named;
        for (const std::string& package : packages) {
            if (std::find(c.missing.begin(), c.missing.end(), package) != c.missing.end())
                named += (named.empty() ? "" : " ") + package;
            else if (c.twoArchitectures && package == c.twoArchitectures)
                status += statusEntry(package, "install ok installed", "amd64", true) +
                          statusEntry(package, "install ok installed", "i386", true);
            else
                status += statusEntry(package, "install ok installed");
        }
        const auto run = setup.run(status);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(setup.queries(), 1);
        if (c.missing.empty()) {
            EXPECT_EQ(run.out + run.err, "");
            EXPECT_EQ(setup.aptGet(), std::vector<std::string>{});
            continue;
        }
        // Named and installed in the order of the list.
        ASSERT_EQ(std::count(named.begin(), named.end(), ' ') + 1, std::ssize(c.missing)) << named;
        EXPECT_EQ(run.err, "setup: installing " + named + "\n");
        EXPECT_EQ(setup.aptGet(),
                  (std::vector<std::string>{"-o DPkg::Lock::Timeout=600 update -qq", install + named}));
    }
}

// Ninja's lines of a four-step build, one of a compiler's warning among them.
const char* const kNinjaLines = "[0/2] Re-checking globbed directories...\n"
                                "[1/4] Building CXX object a.cpp.o\n"
                                "a.cpp:3:9: warning: unused variable\n"
                                "[2/4] Building CXX object b.cpp.o\n"
                                "[3/4] Building CXX object c.cpp.o\n"
                                "[4/4] Linking CXX executable morvaines\n";

// What scripts/build.sh showed, and its build's log.
struct BuildRun {
    testsupport::ProgramRun run;
    std::string log;
};

// scripts/build.sh in a checkout of the test's own (the script, a setup
// with nothing to install, a configured build folder) with a cmake first on
// PATH that writes kNinjaLines and ends with `status`. It runs with its
// output to a file, or on a terminal (`script` gives it one of its own).
BuildRun runBuildScript(const testsupport::TempDir& dir, int status, bool onTerminal) {
    const fs::path root = dir.path() / "checkout", build = root / "build", fake = dir.path() / "bin";
    fs::create_directories(root / "scripts");
    fs::copy_file(fs::path(MORVAINES_SOURCE_DIR) / "scripts/build.sh", root / "scripts/build.sh");
    testsupport::writeFile(root / "scripts/setup.sh", "");
    testsupport::writeFile(build / "build.ninja", "");
    testsupport::writeFile(fake / "cmake", "#!/bin/sh\ncat <<'END'\n" + std::string(kNinjaLines) +
                                               "END\nexit " + std::to_string(status) + "\n");
    fs::permissions(fake / "cmake", fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const char* path = std::getenv("PATH");
    const std::vector<std::string> environment = {"PATH=" + fake.string() + ":" +
                                                      (path ? path : "/usr/bin:/bin"),
                                                  "MORVAINES_BUILD_DIR", "MORVAINES_BUILD_OUTPUT"};
    std::vector<std::string> argv = {"bash", (root / "scripts/build.sh").string(), "morvaines"};
    if (onTerminal) {
        std::string line;
        for (const std::string& word : argv)
            line += testsupport::shellQuoted(word) + " ";
        argv = {"script", "--quiet", "--return", "--command", line, "/dev/null"};
    }
    BuildRun result{testsupport::runProcess(argv, environment, dir.path()), ""};
    result.log = testsupport::readFile(build / "build.log");
    return result;
}

// The build's last line says how it ended, and only that: a failed build,
// whose output (Ninja's steps counted, a compiler's warning) looks like a
// whole one's up to its end, is not said to be built too.
TEST(SetupScriptTest, TheBuildSaysHowItEndedOnly) {
    struct Case {
        const char* name;
        int status;
        bool onTerminal;
    } cases[] = {
        {"a failed build, written to a file", 2, false},
        {"a failed build, on a terminal", 2, true},
        {"a build that succeeded, written to a file", 0, false},
        {"a build that succeeded, on a terminal", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.onTerminal && !testsupport::hasProgram("script"))
            GTEST_SKIP() << "script (util-linux) is not installed: no terminal to run the build on";
        testsupport::TempDir dir;
        const auto [run, log] = runBuildScript(dir, c.status, c.onTerminal);
        EXPECT_EQ(run.exitCode, c.status) << run.out << run.err;
        EXPECT_EQ(log, kNinjaLines);
        const std::string logName = (dir.path() / "checkout/build/build.log").string();
        const std::string built = "build.sh: built (4 steps), with 1 compiler warnings (in " + logName + ")";
        const std::string failed =
            "build.sh: the build failed (exit 2); the whole log is " + logName + "; its last lines:";
        const std::string last = c.status == 0 ? built + "\n" : failed + "\n" + kNinjaLines;
        if (!c.onTerminal) {
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, "build.sh: building Morvaines+ (the log: " + logName + ")\n" + last);
            continue;
        }
        // The terminal's lines end in \r\n; the progress line, written over
        // in place, is wiped before the last line.
        std::string shown = run.out;
        for (auto at = shown.find("\r\n"); at != std::string::npos; at = shown.find("\r\n", at))
            shown.replace(at, 2, "\n");
        EXPECT_NE(shown.find("\rbuilding Morvaines+: 4/4"), std::string::npos) << shown;
        EXPECT_TRUE(shown.ends_with("\r\033[K" + last)) << shown;
        EXPECT_EQ(shown.find(c.status == 0 ? "failed" : "built"), std::string::npos) << shown;
    }
}

} // namespace
