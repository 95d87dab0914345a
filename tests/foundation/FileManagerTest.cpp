#include "platform/foundation/FileManager.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/ErrorText.h"
#include "tests/support/ResultAssertions.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>

using fnd::AppHome;
using fnd::Data;
using fnd::FileManager;

namespace {

unsigned modeOf(const std::filesystem::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 0xFFFF;
}

class FileManagerTest : public testing::Test {
protected:
    testsupport::TempDir dir_;
};

TEST_F(FileManagerTest, HomeFoldersArePrivate) {
    const auto home = dir_ / "home";
    ASSERT_TRUE(AppHome::setPath(home));
    EXPECT_EQ(AppHome::path(), home);
    EXPECT_EQ(AppHome::documents(), home / "Documents");
    EXPECT_EQ(AppHome::caches(), home / "Library/Caches");
    EXPECT_EQ(AppHome::preferences(), home / "Library/Preferences");
    EXPECT_EQ(AppHome::tmp(), home / "tmp");
    for (const auto& p : {home, AppHome::documents(), AppHome::library(), AppHome::caches(),
                          AppHome::preferences(), AppHome::tmp()})
        EXPECT_EQ(modeOf(p), 0700u) << p;

    // Folders above the home keep their modes.
    ::chmod(dir_.path().c_str(), 0755);
    ASSERT_TRUE(AppHome::setPath(dir_ / "outer/home2"));
    EXPECT_EQ(modeOf(dir_.path()), 0755u);
    EXPECT_EQ(modeOf(dir_ / "outer/home2"), 0700u);
    ASSERT_TRUE(FileManager::createDirectory(dir_ / "outer/home2/Documents/Backups"));
    EXPECT_EQ(modeOf(dir_ / "outer/home2/Documents/Backups"), 0700u);

    // A folder that existed keeps its mode.
    ::chmod((dir_ / "outer/home2/Documents").c_str(), 0750);
    ASSERT_TRUE(AppHome::setPath(dir_ / "outer/home2"));
    EXPECT_EQ(modeOf(dir_ / "outer/home2/Documents"), 0750u);

    testsupport::writeFile(dir_ / "file", "x");
    EXPECT_EQ(testsupport::failureOf(AppHome::setPath(dir_ / "file/home")).domain, fnd::kFileErrorDomain);
    // A file where a folder of the home goes is no folder made.
    testsupport::writeFile(dir_ / "home3/Library", "x");
    EXPECT_EQ(testsupport::failureOf(AppHome::setPath(dir_ / "home3")).code, EEXIST);
}

// The XDG base folders as the XDG specification has them: a variable that is
// an absolute path, else the default below HOME.
TEST_F(FileManagerTest, XdgFoldersFollowTheVariablesAndTheirDefaults) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> environment; // null: unset
        std::optional<fnd::AppFolders> expected;
    };
    const Case cases[] = {
        {"defaults below HOME",
         {{"HOME", "/home/u"},
          {"XDG_DATA_HOME", nullptr},
          {"XDG_CONFIG_HOME", nullptr},
          {"XDG_CACHE_HOME", nullptr}},
         fnd::AppFolders{"/home/u/.local/share/app", "/home/u/.config/app", "/home/u/.cache/app"}},
        {"the variables",
         {{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/d/"}, {"XDG_CONFIG_HOME", "/c"}, {"XDG_CACHE_HOME", "/k"}},
         fnd::AppFolders{"/d/app", "/c/app", "/k/app"}},
        {"empty and relative values count as unset",
         {{"HOME", "/home/u"}, {"XDG_DATA_HOME", ""}, {"XDG_CONFIG_HOME", "conf"}, {"XDG_CACHE_HOME", "/k"}},
         fnd::AppFolders{"/home/u/.local/share/app", "/home/u/.config/app", "/k/app"}},
        {"no HOME when a default is needed",
         {{"HOME", nullptr}, {"XDG_DATA_HOME", "/d"}, {"XDG_CONFIG_HOME", nullptr}, {"XDG_CACHE_HOME", "/k"}},
         std::nullopt},
    };
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        const char* value = std::getenv(name);
        saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    for (const auto& c : cases) {
        for (const auto& [name, value] : c.environment)
            value ? ::setenv(name, value, 1) : ::unsetenv(name);
        const auto folders = fnd::AppFolders::xdg("app");
        ASSERT_EQ(folders.ok(), c.expected.has_value()) << c.what;
        if (c.expected) {
            EXPECT_EQ(folders->data, c.expected->data) << c.what;
            EXPECT_EQ(folders->preferences, c.expected->preferences) << c.what;
            EXPECT_EQ(folders->caches, c.expected->caches) << c.what;
        }
    }
    for (const auto& [name, value] : saved)
        value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());

    // Folders apart: each made, the settings and caches where they are given.
    ASSERT_TRUE(AppHome::setFolders({dir_ / "share/app", dir_ / "config/app", dir_ / "cache/app"}));
    EXPECT_EQ(AppHome::path(), dir_ / "share/app");
    EXPECT_EQ(AppHome::preferences(), dir_ / "config/app");
    EXPECT_EQ(AppHome::caches(), dir_ / "cache/app");
    EXPECT_EQ(AppHome::library(), dir_ / "share/app/Library");
    for (const auto& p : {AppHome::documents(), AppHome::tmp(), AppHome::preferences(), AppHome::caches()})
        EXPECT_EQ(modeOf(p), 0700u) << p;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "share/app/Library/Preferences"));
}

TEST_F(FileManagerTest, AtomicWriteReplacesWholeAndIsPrivate) {
    const auto path = dir_ / "map.plist";
    ASSERT_TRUE(FileManager::atomicWrite(path, std::string_view("first version, longer")));
    ASSERT_TRUE(FileManager::atomicWrite(path, Data{'s', 'e', 'c'}));
    EXPECT_EQ(*FileManager::readFile(path), (Data{'s', 'e', 'c'}));
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(*FileManager::contentsOfDirectory(dir_.path()), std::vector<std::string>{"map.plist"});

    const fnd::Error error =
        testsupport::failureOf(FileManager::atomicWrite(dir_ / "no/such/folder/f", Data{1}));
    EXPECT_EQ(error.domain, fnd::kFileErrorDomain);
    EXPECT_EQ(error.code, ENOENT);
    EXPECT_NE(error.localizedDescription().find("no/such/folder/f"), std::string::npos);
    EXPECT_EQ(error.userInfo.get(fnd::kFilePathErrorKey), fnd::Value((dir_ / "no/such/folder/f").string()));
}

// A streamed write puts the pieces in place together, or, when the producer
// fails midway, leaves the old file as it was and nothing beside it.
TEST_F(FileManagerTest, StreamedWriteIsWholeOrNothing) {
    const auto path = dir_ / "map.plist";
    ASSERT_TRUE(FileManager::atomicWrite(path, std::string_view("old")));
    const auto pieces = [](bool fail) {
        return [fail](const FileManager::ByteSink& sink) -> fnd::Status {
            const std::string big(100'000, 'b');
            if (!sink(reinterpret_cast<const std::uint8_t*>("ab"), 2) ||
                !sink(reinterpret_cast<const std::uint8_t*>(big.data()), big.size()))
                return fnd::Error("Test", 1, "sink failed");
            if (fail)
                return fnd::Error("Test", 7, "the producer gave up");
            return sink(reinterpret_cast<const std::uint8_t*>("z"), 1) ? fnd::Status()
                                                                       : fnd::Error("Test", 1, "");
        };
    };

    const fnd::Error error = testsupport::failureOf(FileManager::atomicWriteStream(path, pieces(true)));
    EXPECT_EQ(error.domain, "Test");
    EXPECT_EQ(error.code, 7);
    EXPECT_EQ(*FileManager::readFile(path), (Data{'o', 'l', 'd'}));
    EXPECT_EQ(*FileManager::contentsOfDirectory(dir_.path()), std::vector<std::string>{"map.plist"});

    ASSERT_TRUE(FileManager::atomicWriteStream(path, pieces(false)));
    const std::string expected = "ab" + std::string(100'000, 'b') + "z";
    EXPECT_EQ(*FileManager::readFile(path), Data(expected.begin(), expected.end()));
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(*FileManager::contentsOfDirectory(dir_.path()), std::vector<std::string>{"map.plist"});
}

// A failure names its file and its cause: for the log by the whole path and
// the C library's words, for a person in their language by the path as they
// know it ("~/...").
TEST_F(FileManagerTest, ErrorsNameThePathAndTheCause) {
    struct Case {
        const char* what;
        std::function<fnd::Error()> failure;
        int code;
        const char* english;
        const char* czech;
    };
    testsupport::writeFile(dir_ / "exists", "x");
    const testsupport::ScopedVariable home("HOME", dir_.path().string());
    const std::vector<Case> cases = {
        {"read missing", [&] { return testsupport::failureOf(FileManager::readFile(dir_ / "missing")); },
         ENOENT, "There is no file ~/missing.", "Soubor ~/missing neexistuje."},
        {"read folder", [&] { return testsupport::failureOf(FileManager::readFile(dir_ / "folder")); },
         EISDIR, "~/folder is a folder, not a file.", "~/folder je složka, ne soubor."},
        {"read through a link",
         [&] { return testsupport::failureOf(FileManager::readRegularFile(dir_ / "link", 10)); }, ELOOP,
         "~/link is a link, not a file.", "~/link je odkaz, ne soubor."},
        {"remove missing", [&] { return testsupport::failureOf(FileManager::remove(dir_ / "missing")); },
         ENOENT, "There is no file ~/missing.", "Soubor ~/missing neexistuje."},
        {"copy onto existing",
         [&] { return testsupport::failureOf(FileManager::copy(dir_ / "exists", dir_ / "exists")); }, EEXIST,
         "The file ~/exists exists already.", "Soubor ~/exists už existuje."},
        {"move missing",
         [&] { return testsupport::failureOf(FileManager::move(dir_ / "missing", dir_ / "x")); }, ENOENT,
         "There is no file ~/missing.", "Soubor ~/missing neexistuje."},
        {"list a file",
         [&] { return testsupport::failureOf(FileManager::contentsOfDirectory(dir_ / "exists")); }, ENOTDIR,
         "The path ~/exists leads through a file where a folder should be.",
         "Cesta ~/exists vede přes soubor tam, kde má být složka."},
        {"list a missing folder",
         [&] { return testsupport::failureOf(FileManager::contentsOfDirectory(dir_ / "missing")); }, ENOENT,
         "There is no folder ~/missing.", "Složka ~/missing neexistuje."},
        {"make a folder below a file",
         [&] { return testsupport::failureOf(FileManager::createDirectory(dir_ / "exists/inner")); }, ENOTDIR,
         "The path ~/exists/inner leads through a file where a folder should be.",
         "Cesta ~/exists/inner vede přes soubor tam, kde má být složka."},
        {"make a folder where a file is",
         [&] { return testsupport::failureOf(FileManager::createDirectory(dir_ / "exists")); }, EEXIST,
         "~/exists is a file, not a folder.", "~/exists je soubor, ne složka."},
        {"write below a file",
         [&] { return testsupport::failureOf(FileManager::atomicWrite(dir_ / "exists/inner", "x")); }, ENOTDIR,
         "The path ~/exists/inner leads through a file where a folder should be.",
         "Cesta ~/exists/inner vede přes soubor tam, kde má být složka."},
    };
    std::filesystem::create_directory(dir_ / "folder");
    std::filesystem::create_symlink(dir_ / "exists", dir_ / "link");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fnd::Error error = c.failure();
        EXPECT_EQ(error.domain, fnd::kFileErrorDomain);
        EXPECT_EQ(error.code, c.code) << error.localizedDescription();
        EXPECT_NE(error.localizedDescription().find(dir_.path().string()), std::string::npos)
            << "the log has the whole path";
        EXPECT_NE(error.localizedDescription().find(std::strerror(c.code)), std::string::npos)
            << "the log has the C library's words";
        for (const auto& [language, text] : {std::pair{"en", c.english}, std::pair{"cs", c.czech}}) {
            fnd::Environment env = testsupport::fixedEnvironment();
            env.languages = {language};
            fnd::setEnvironment(env);
            EXPECT_EQ(fnd::errorText(error), text) << language;
        }
        fnd::setEnvironment(testsupport::fixedEnvironment());
    }
}

// A copy the application made of a file handed to it reads, in every error
// under the one said, as the file handed: also where an error names it
// through a link (SQLite names files links followed); an error of another
// file keeps its own name, and the log's words their whole paths.
TEST_F(FileManagerTest, AnErrorNamingACopyReadsAsTheFileItCameFrom) {
    const testsupport::ScopedVariable home("HOME", dir_.path().string());
    testsupport::writeFile(dir_ / "inbox/x.morvainesbackup", "x");
    std::filesystem::create_directory_symlink(dir_ / "inbox", dir_ / "linked");
    const std::filesystem::path copy = dir_ / "inbox/x.morvainesbackup";
    const fnd::Error ofCopy = FileManager::errorFor(EACCES, dir_ / "linked/x.morvainesbackup", "read");
    const fnd::Error ofOther = FileManager::errorFor(ENOSPC, dir_ / "inbox/other", "write");
    auto wrapped = [](const fnd::Error& under) { return fnd::Error::wrapping("Outer", 1, under); };
    for (const auto& [error, said] :
         {std::pair{wrapped(wrapped(ofCopy)),
                    std::string("The file ~/Downloads/x.morvainesbackup or its folder may not be read.")},
          std::pair{wrapped(ofOther), std::string("The disk holding the file ~/inbox/other is full.")}}) {
        const fnd::Error named = FileManager::namingFileAs(error, copy, "~/Downloads/x.morvainesbackup");
        EXPECT_EQ(fnd::errorText(named), said);
        EXPECT_EQ(named.localizedDescription(), error.localizedDescription());
        EXPECT_NE(named.localizedDescription().find(dir_.path().string()), std::string::npos);
    }
}

TEST_F(FileManagerTest, CopyMoveRemoveAndWalkTrees) {
    testsupport::writeFile(dir_ / "src/b.txt", "b");
    testsupport::writeFile(dir_ / "src/a/deep/x.png", "x");
    testsupport::writeFile(dir_ / "src/a/y.txt", "y");
    ASSERT_TRUE(FileManager::createDirectory(dir_ / "src/empty"));
    EXPECT_EQ(modeOf(dir_ / "src/empty"), 0700u);

    const std::vector<std::string> tree = {"a", "a/deep", "a/deep/x.png", "a/y.txt", "b.txt", "empty"};
    EXPECT_EQ(*FileManager::subpaths(dir_ / "src"), tree);
    EXPECT_EQ(*FileManager::contentsOfDirectory(dir_ / "src"),
              (std::vector<std::string>{"a", "b.txt", "empty"}));

    ASSERT_TRUE(FileManager::copy(dir_ / "src", dir_ / "copy"));
    EXPECT_EQ(*FileManager::subpaths(dir_ / "copy"), tree);
    ASSERT_TRUE(FileManager::move(dir_ / "copy", dir_ / "moved"));
    EXPECT_FALSE(FileManager::exists(dir_ / "copy"));
    EXPECT_EQ(testsupport::readFile(dir_ / "moved/a/deep/x.png"), "x");
    ASSERT_TRUE(FileManager::remove(dir_ / "moved"));
    EXPECT_FALSE(FileManager::exists(dir_ / "moved"));
    EXPECT_EQ(*FileManager::fileSize(dir_ / "src/b.txt"), 1u);
    EXPECT_TRUE(FileManager::modificationDate(dir_ / "src/b.txt"));
}

// A killed run's temporary files go, wherever they are in the home; nothing
// else does: not a name that only looks alike, not a folder or link of that
// name, nothing reached through a link.
TEST_F(FileManagerTest, UnfinishedWritesAreRemovedAndNothingElse) {
    const auto home = dir_ / "home";
    const auto outside = dir_ / "outside";
    const char* removedFiles[] = {".morvaines-a1B2c3", "Library/.morvaines-zzzzzz",
                                  "Library/Caches/deep/er/.morvaines-000000"};
    const char* keptFiles[] = {"settings.plist",     ".morvaines-a1B2c",  ".morvaines-a1B2c3d",
                               ".morvaines-a1B2-3",  "morvaines-a1B2c3x", "Library/.morvaines-.plist",
                               "Library/Caches/x.db"};
    for (const char* file : removedFiles)
        testsupport::writeFile(home / file, "half");
    for (const char* file : keptFiles)
        testsupport::writeFile(home / file, "kept");
    testsupport::writeFile(outside / ".morvaines-qwerty", "not ours");
    ASSERT_TRUE(FileManager::createDirectory(home / "Library/.morvaines-folder"));
    ASSERT_TRUE(FileManager::createDirectory(home / "Library/.morvaines-qwert1"));
    std::filesystem::create_directory_symlink(outside, home / "Library/link");
    std::filesystem::create_symlink(outside / ".morvaines-qwerty", home / ".morvaines-lnk001");

    std::vector<std::filesystem::path> expected;
    for (const char* file : removedFiles)
        expected.push_back(home / file);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FileManager::removeUnfinishedWrites(home), expected);
    for (const char* file : removedFiles)
        EXPECT_FALSE(std::filesystem::exists(home / file)) << file;
    for (const char* file : keptFiles)
        EXPECT_EQ(testsupport::readFile(home / file), "kept") << file;
    EXPECT_TRUE(std::filesystem::is_directory(home / "Library/.morvaines-qwert1"));
    EXPECT_TRUE(std::filesystem::is_symlink(home / ".morvaines-lnk001"));
    EXPECT_EQ(testsupport::readFile(outside / ".morvaines-qwerty"), "not ours");
    EXPECT_TRUE(FileManager::removeUnfinishedWrites(home).empty());
    EXPECT_TRUE(FileManager::removeUnfinishedWrites(dir_ / "missing").empty());
}

TEST(BundleTest, ReadsInfoPlistAndFindsResourcesInside) {
    fnd::Bundle& bundle = fnd::Bundle::main();
    EXPECT_EQ(bundle.bundleIdentifier(), "com.tarnwickcode.morvainesplus");
    EXPECT_EQ(bundle.shortVersion(), "1.0.0");
    EXPECT_EQ(bundle.version(), "100");
    EXPECT_EQ(bundle.objectForInfoDictionaryKey("CFBundleName"), fnd::Value("Morvaines+"));
    EXPECT_EQ(bundle.pathForResource("Info", "plist"), bundle.path() / "Info.plist");
    EXPECT_FALSE(bundle.pathForResource("Missing", "png"));

    testsupport::TempDir dir;
    testsupport::writeFile(dir / "bundle/images/icon.png", "png");
    testsupport::writeFile(dir / "secret.txt", "secret");
    fnd::Bundle own(dir / "bundle");
    EXPECT_TRUE(own.infoDictionary().empty());
    EXPECT_EQ(own.pathForResource("icon", "png", "images"), dir / "bundle/images/icon.png");
    EXPECT_FALSE(own.pathForResource("../secret", "txt"));
    EXPECT_FALSE(own.pathForResource("secret", "txt", ".."));
    EXPECT_FALSE(own.pathForResource((dir / "secret").string(), "txt"));
}

} // namespace
