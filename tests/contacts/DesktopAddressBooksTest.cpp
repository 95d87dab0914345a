// The user's address books found in the configurations of khard and
// vdirsyncer, as those tools read them; and the address books the user
// chose, remembered in the settings.

#include "platform/contacts/DesktopAddressBooks.h"

#include "platform/foundation/UserDefaults.h"
#include "tests/support/TestSupport.h"

#include <cstdlib>
#include <gtest/gtest.h>

using namespace contacts;
namespace fs = std::filesystem;

namespace {

// Points HOME at a temporary folder for each test and makes the folders the cases name, so a
// configured path counts as found only if one of these folders exists; `~/nowhere`, for instance,
// is never created.
class DesktopAddressBooksTest : public testing::Test {
protected:
    void SetUp() override {
        // HOME is saved before it is overridden, so TearDown can put it back.
        saved_ = std::getenv("HOME");
        ::setenv("HOME", home().c_str(), 1);
        ::setenv("MV_BOOKS", (home() / "books").c_str(), 1);
        for (const char* folder : {"books/family", "books/friends", "sync/contacts/default",
                                   "sync/contacts/work", "sync/calendars/home", "other"})
            fs::create_directories(home() / folder);
    }
    // Restores HOME, or unsets it if it had no value. MV_BOOKS is always unset, since only SetUp
    // defines it.
    void TearDown() override {
        saved_ ? ::setenv("HOME", saved_->c_str(), 1) : ::unsetenv("HOME");
        ::unsetenv("MV_BOOKS");
    }
    // The temporary folder lives as long as the fixture, so every path built on `home()` stays
    // valid through TearDown.
    fs::path home() const { return dir_.path(); }
    // The address books the two configurations name, as found.
    std::vector<DesktopAddressBook> found(const std::string& khard, const std::string& vdirsyncer) {
        // An empty text: no such file.
        const DesktopToolConfigurations configurations{home() / "khard.conf", home() / "vdirsyncer.conf", {}};
        // Both files are removed first, so a case that gives empty text gets no file at all,
        // rather than one left by the previous case.
        fs::remove(configurations.khard);
        fs::remove(configurations.vdirsyncer);
        if (!khard.empty())
            testsupport::writeFile(configurations.khard, khard);
        if (!vdirsyncer.empty())
            testsupport::writeFile(configurations.vdirsyncer, vdirsyncer);
        // Returns the books in the order the finder gives them, and the cases compare that order
        // exactly.
        return findDesktopAddressBooks(configurations);
    }

    // `dir_` exists before SetUp runs and is destroyed after TearDown, so HOME never points at a
    // removed folder while a test runs.
    testsupport::TempDir dir_;
    std::optional<std::string> saved_;
};

TEST_F(DesktopAddressBooksTest, FindsTheAddressBooksTheToolsName) {
    struct Case {
        const char* what;
        std::string khard;
        std::string vdirsyncer;
        // Each path is relative to home after the finder has resolved it: `~/books/family/` and
        // `~/books/../books/friends` come back as `books/family` and `books/friends`, without the
        // trailing slash or `..`.
        std::vector<std::pair<std::string, std::string>> expected; // tool's name, path below home
    };
    const Case cases[] = {
        {"khard's address books, quoted or not, with ~ and variables",
         "# mine\n[general]\ndebug = no\n[addressbooks]\n[[family]]\npath = ~/books/family/  # the family\n"
         "[[friends]]\n  path = \"${MV_BOOKS}/friends\"\n[contact table]\npath = ~/other\n",
         "",
         {{"family", "books/family"}, {"friends", "books/friends"}}},
        {"vdirsyncer's contact storages, not its calendars or other kinds",
         "",
         "[general]\nstatus_path = \"~/.vdirsyncer/status/\"\n\n"
         "[pair contacts]\na = \"contacts_local\"\nb = \"contacts_remote\"\ncollections = [\"from a\", "
         "\"from b\"]\n\n"
         "[storage contacts_local]\ntype = \"filesystem\"\npath = \"~/sync/contacts/\"\nfileext = "
         "\".vcf\"\n\n"
         "[storage contacts_remote]\ntype = \"carddav\"\nurl = \"https://dav.example/\"\n\n"
         "[storage calendars_local]\ntype = \"filesystem\"\npath = \"~/sync/calendars/\"\nfileext = "
         "\".ics\"\n\n"
         "; a one-file storage is no folder\n"
         "[storage single]\ntype = \"singlefile\"\npath = \"~/other/%s.vcf\"\n",
         {{"contacts_local", "sync/contacts"}}},
        {"JSON escapes and a value on two lines",
         "",
         "[storage c]\ntype : \"filesystem\"\npath =\n  \"~/sync/cont\\u0061cts\"\nfileext = \".VCF\"\n",
         {{"c", "sync/contacts"}}},
        {"a folder inside another found is read with it; missing and relative ones are left out",
         "[addressbooks]\n[[work]]\npath = ~/sync/contacts/work\n[[gone]]\npath = ~/nowhere\n"
         "[[relative]]\npath = books/family\n[[again]]\npath = ~/books/../books/friends\n[[friends]]\n"
         "path = ~/books/friends\n",
         "[storage c]\ntype = \"filesystem\"\npath = \"~/sync/contacts\"\nfileext = \".vcf\"\n",
         {{"c", "sync/contacts"}, {"again", "books/friends"}}},
        {"a folder found first gives way to the one it is in",
         "[addressbooks]\n[[default]]\npath = ~/sync/contacts/default\n[[all]]\npath = ~/sync/contacts\n",
         "",
         {{"all", "sync/contacts"}}},
        {"no configurations, none", "", "", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<std::string, std::string>> got;
        for (const auto& book : found(c.khard, c.vdirsyncer)) {
            // Only the vdirsyncer text names storages `c` and `contacts_local`, so these two must
            // carry that tool and every other book must carry khard.
            EXPECT_EQ(book.tool, book.name == "c" || book.name == "contacts_local" ? "vdirsyncer" : "khard");
            // For example, `home/sync/contacts` becomes `sync/contacts`, which makes the expected
            // paths independent of where the temporary folder is.
            got.emplace_back(book.name, book.path.lexically_relative(home()).string());
        }
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

// Where the tools look for their configurations, as they do.
TEST_F(DesktopAddressBooksTest, TheConfigurationsAreWhereTheToolsLook) {
    // The three variables are unset so the defaults show, and their old values are kept here so
    // they can be restored at the end. The checks below are EXPECTs, so that restore always runs.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    for (const char* name : {"XDG_CONFIG_HOME", "KHARD_CONFIG", "VDIRSYNCER_CONFIG"}) {
        const char* value = std::getenv(name);
        saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        ::unsetenv(name);
    }
    // Every place looked in, in order, each with its tool.
    auto looked = [](const DesktopToolConfigurations& configurations) {
        std::vector<std::string> places;
        for (const ToolConfigurationPlace& place : configurations.placesLookedIn())
            places.push_back(place.tool + " " + place.path.string());
        return places;
    };
    // With nothing set, each tool falls back to a place under `~/.config`. vdirsyncer is searched
    // in two places, `~/.vdirsyncer/config` first, and neither file exists yet.
    auto configurations = DesktopToolConfigurations::fromEnvironment();
    EXPECT_EQ(configurations.khard, home() / ".config/khard/khard.conf");
    EXPECT_EQ(configurations.vdirsyncer, home() / ".config/vdirsyncer/config");
    EXPECT_EQ(looked(configurations),
              (std::vector<std::string>{"vdirsyncer " + (home() / ".vdirsyncer/config").string(),
                                        "vdirsyncer " + (home() / ".config/vdirsyncer/config").string(),
                                        "khard " + (home() / ".config/khard/khard.conf").string()}));
    // Once `~/.vdirsyncer/config` exists, vdirsyncer takes it and stops looking. khard follows
    // XDG_CONFIG_HOME, which is set on the next line.
    testsupport::writeFile(home() / ".vdirsyncer/config", "");
    ::setenv("XDG_CONFIG_HOME", (home() / "conf").c_str(), 1);
    configurations = DesktopToolConfigurations::fromEnvironment();
    EXPECT_EQ(configurations.khard, home() / "conf/khard/khard.conf");
    EXPECT_EQ(configurations.vdirsyncer, home() / ".vdirsyncer/config");
    EXPECT_EQ(looked(configurations),
              (std::vector<std::string>{"vdirsyncer " + (home() / ".vdirsyncer/config").string(),
                                        "khard " + (home() / "conf/khard/khard.conf").string()}));
    ::setenv("KHARD_CONFIG", "/k.conf", 1);
    ::setenv("VDIRSYNCER_CONFIG", "/v.conf", 1);
    // The tools' own variables replace the searched places, so only one place per tool is listed.
    configurations = DesktopToolConfigurations::fromEnvironment();
    EXPECT_EQ(configurations.khard, "/k.conf");
    EXPECT_EQ(configurations.vdirsyncer, "/v.conf");
    EXPECT_EQ(looked(configurations), (std::vector<std::string>{"vdirsyncer /v.conf", "khard /k.conf"}));
    for (const auto& [name, value] : saved)
        value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
}

TEST_F(DesktopAddressBooksTest, TheChosenAddressBooksAreRemembered) {
    const fs::path file = home() / "defaults.plist";
    {
        // The first instance writes the file through `synchronize`. Its scope ends before a second
        // instance reads the same file.
        fnd::UserDefaults defaults(file);
        EXPECT_TRUE(chosenAddressBooks(defaults).empty());
        setChosenAddressBooks(defaults, {"/home/u/contacts", "sample"});
        ASSERT_TRUE(defaults.synchronize());
    }
    fnd::UserDefaults again(file);
    // The order and the exact texts survive the round trip, including a bare name such as `sample`
    // that is not a path.
    EXPECT_EQ(chosenAddressBooks(again), (std::vector<std::string>{"/home/u/contacts", "sample"}));
}

} // namespace
