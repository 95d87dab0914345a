#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/Environment.h"
#include "platform/foundation/ErrorText.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "tests/support/PermissionOverrides.h"
#include "tests/support/ResultAssertions.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/TestSupport.h"
#include "tests/support/foundation/ScopedLogCapture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <utility>

using fnd::Array;
using fnd::Data;
using fnd::Dictionary;
using fnd::UserDefaults;
using fnd::Value;

namespace {

class UserDefaultsTest : public testing::Test {
protected:
    testsupport::TempDir dir_;
    std::filesystem::path file_ = dir_ / "Library/Preferences/app.plist";
};

TEST_F(UserDefaultsTest, RegisteredDefaultsAreFallbacksAndNotPersisted) {
    {
        UserDefaults defaults(file_);
        defaults.registerDefaults(Dictionary{{"Alert1_1_EventEnabled", Value(true)}, {"Name", Value("x")}});
        EXPECT_TRUE(defaults.boolForKey("Alert1_1_EventEnabled"));
        defaults.set("Alert1_1_EventEnabled", Value(false));
        EXPECT_FALSE(defaults.boolForKey("Alert1_1_EventEnabled"));
        defaults.removeObject("Alert1_1_EventEnabled");
        EXPECT_TRUE(defaults.boolForKey("Alert1_1_EventEnabled"));
        EXPECT_EQ(defaults.object("Missing"), Value());
        defaults.set("Stored", Value(1));
        ASSERT_TRUE(defaults.synchronize());
    }
    UserDefaults again(file_);
    EXPECT_EQ(again.object("Name"), Value());
    EXPECT_EQ(again.integerForKey("Stored"), 1);
}

TEST_F(UserDefaultsTest, TypedReadsOfEveryType) {
    UserDefaults d(file_);
    d.set("int", Value(42));
    d.set("real", Value(2.75));
    d.set("yes", Value("YES"));
    d.set("numtext", Value("17 apples"));
    d.set("text", Value("hello"));
    d.set("list", Value(Array{Value(1)}));
    d.set("dict", Value(Dictionary{{"a", Value(1)}}));
    d.set("blob", Value(Data{1, 2}));
    struct Case {
        const char* key;
        bool b;
        std::int64_t i;
        double r;
        std::optional<std::string> s;
    };
    const Case cases[] = {
        {"int", true, 42, 42.0, "42"},
        {"real", true, 2, 2.75, "2.75"},
        {"yes", true, 0, 0.0, "YES"},
        {"numtext", true, 17, 17.0, "17 apples"},
        {"text", false, 0, 0.0, "hello"},
        {"list", false, 0, 0.0, std::nullopt},
        {"dict", false, 0, 0.0, std::nullopt},
        {"blob", false, 0, 0.0, std::nullopt},
        {"absent", false, 0, 0.0, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(d.boolForKey(c.key), c.b) << c.key;
        EXPECT_EQ(d.integerForKey(c.key), c.i) << c.key;
        EXPECT_DOUBLE_EQ(d.doubleForKey(c.key), c.r) << c.key;
        EXPECT_EQ(d.stringForKey(c.key), c.s) << c.key;
    }
    EXPECT_EQ(d.arrayForKey("list"), (Array{Value(1)}));
    EXPECT_FALSE(d.arrayForKey("dict"));
    EXPECT_EQ(d.dictionaryForKey("dict")->get("a"), Value(1));
    EXPECT_FALSE(d.dictionaryForKey("list"));
    EXPECT_EQ(d.dataForKey("blob"), (Data{1, 2}));
    EXPECT_FALSE(d.dataForKey("text"));
}

TEST_F(UserDefaultsTest, PersistsAcrossInstancesInAPrivateFile) {
    const Value token(Dictionary{{"token", Value("abc")},
                                 {"expires", Value(fnd::Date(63113904000.0))},
                                 {"permissions", Value(Array{Value("friends_birthday")})}});
    {
        UserDefaults d(file_);
        d.set("KLAccessTokenInformationKey", token);
        d.set("LocalCloudIteration", Value(3));
        d.set("Gone", Value(1));
        d.removeObject("Gone");
        d.set("Gone2", Value(1));
        d.set("Gone2", Value());
        ASSERT_TRUE(d.synchronize());
        struct stat st {};
        ASSERT_EQ(::stat(file_.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        auto onDisk = fnd::PropertyList::readFile(file_);
        ASSERT_TRUE(onDisk);
        EXPECT_EQ((*onDisk)["LocalCloudIteration"], Value(3));
    }
    UserDefaults d(file_);
    EXPECT_EQ(d.object("KLAccessTokenInformationKey"), token);
    EXPECT_EQ(d.integerForKey("LocalCloudIteration"), 3);
    EXPECT_EQ(d.object("Gone"), Value());
    EXPECT_EQ(d.object("Gone2"), Value());
    // No temporary files left next to it.
    EXPECT_EQ(*fnd::FileManager::contentsOfDirectory(file_.parent_path()),
              std::vector<std::string>{"app.plist"});
}

// Setting a value a setting holds already writes nothing; the same number
// of another kind, or a dictionary in another order, is written.
TEST_F(UserDefaultsTest, SettingTheValueItHasWritesNothing) {
    UserDefaults d(file_);
    const Value dictionary(Dictionary{{"a", Value(1)}, {"b", Value(Array{Value("x"), Value(2.5)})}});
    d.set("Count", Value(3));
    d.set("Token", dictionary);
    ASSERT_TRUE(d.synchronize());
    // The file is replaced behind the settings' back: only a write brings them back into it.
    auto writtenAgain = [&] {
        EXPECT_TRUE(
            fnd::PropertyList::writeFile(file_, Value(Dictionary{}), fnd::PropertyListFormat::Binary));
        EXPECT_TRUE(d.synchronize());
        return fnd::PropertyList::readFile(file_)->asDictionary().size() != 0;
    };
    d.set("Count", Value(3));
    d.set("Token", Value(Dictionary{{"a", Value(1)}, {"b", Value(Array{Value("x"), Value(2.5)})}}));
    EXPECT_FALSE(writtenAgain());
    d.set("Count", Value(3.0));
    EXPECT_TRUE(writtenAgain());
    d.set("Token", Value(Dictionary{{"b", Value(Array{Value("x"), Value(2.5)})}, {"a", Value(1)}}));
    EXPECT_TRUE(writtenAgain());
    d.set("Token", Value(Dictionary{{"b", Value(Array{Value("x"), Value(2)})}, {"a", Value(1)}}));
    EXPECT_TRUE(writtenAgain());
    EXPECT_EQ(d.object("Count").type(), Value::Type::Real);
}

TEST_F(UserDefaultsTest, ChangesAreWrittenWithoutSynchronize) {
    {
        UserDefaults d(file_);
        d.set("a", Value(1)); // written by the writer or, at the latest, when `d` goes
    }
    EXPECT_EQ(UserDefaults(file_).integerForKey("a"), 1);
}

TEST_F(UserDefaultsTest, FailedSynchronizeReportsTheFileErrorAndKeepsTheChanges) {
    // A file where the preferences folder belongs: the folder can't be made.
    testsupport::writeFile(dir_ / "Library", "in the way");
    fnd::ScopedLogCapture capture; // the background writer logs its own attempts
    UserDefaults d(file_);
    d.set("a", Value(1));
    EXPECT_EQ(testsupport::failureOf(d.synchronize()).domain, fnd::kFileErrorDomain);
    EXPECT_EQ(d.integerForKey("a"), 1);
    std::filesystem::remove(dir_ / "Library");
    ASSERT_TRUE(testsupport::succeeded(d.synchronize()));
    EXPECT_EQ(UserDefaults(file_).integerForKey("a"), 1);
}

TEST_F(UserDefaultsTest, ChangesLostWhenLetGoAreLogged) {
    testsupport::writeFile(dir_ / "Library", "in the way");
    fnd::ScopedLogCapture capture;
    {
        UserDefaults d(file_);
        d.set("a", Value(1));
    }
    EXPECT_TRUE(capture.contains("could not be saved as they were let go and are lost"));
}

TEST_F(UserDefaultsTest, RefusesValuesHoldingNull) {
    fnd::ScopedLogCapture capture;
    UserDefaults d(file_);
    EXPECT_FALSE(d.set("bad", Value(Array{Value(1), Value()})));
    EXPECT_EQ(d.object("bad"), Value());
    EXPECT_TRUE(capture.contains("bad"));
}

// A file that can't be read (damaged, or empty) is kept aside under its
// name, ".damaged-" and the date, never written over; the defaults start
// empty in a new file and tell what became of the old one.
TEST_F(UserDefaultsTest, DamagedFileIsKeptAsideAndTheDefaultsStartEmpty) {
    for (const std::string& damaged : {std::string("bplist00 definitely not"), std::string()}) {
        SCOPED_TRACE(damaged.empty() ? "empty" : "damaged");
        std::filesystem::remove_all(file_.parent_path());
        testsupport::writeFile(file_, damaged);
        fnd::ScopedLogCapture capture;
        UserDefaults d(file_);
        EXPECT_TRUE(d.dictionaryRepresentation().empty());
        EXPECT_TRUE(capture.contains("could not be read"));
        const auto failure = d.loadFailure();
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->file, file_);
        EXPECT_EQ(failure->keptAs.parent_path(), file_.parent_path());
        EXPECT_EQ(failure->keptAs.filename().string().rfind("app.plist.damaged-20", 0), 0u)
            << failure->keptAs;
        EXPECT_EQ(testsupport::readFile(failure->keptAs), damaged);
        EXPECT_FALSE(failure->reason.empty());
        d.set("a", Value(1));
        EXPECT_TRUE(d.synchronize());
        UserDefaults next(file_);
        EXPECT_EQ(next.integerForKey("a"), 1);
        EXPECT_FALSE(next.loadFailure());
        EXPECT_EQ(testsupport::readFile(failure->keptAs), damaged);
    }
}

// Why a settings file could not be read, and why the defaults could not be
// written, read in the person's words and language, the file named from
// "~": never the reader's words for the log.
TEST_F(UserDefaultsTest, WhatKeepsTheFileFromBeingReadOrWrittenIsSaidInThePersonsWords) {
    const testsupport::ScopedVariable home("HOME", dir_.path().string());
    auto inLanguage = [](const char* language) {
        fnd::Environment env = testsupport::fixedEnvironment();
        env.languages = {language};
        fnd::setEnvironment(env);
    };
    fnd::ScopedLogCapture capture;
    const struct {
        const char* what;
        std::string bytes;
        const char *english, *czech;
    } unread[] = {
        {"damaged", "bplist00 definitely not", "it is damaged", "je poškozený"},
        {"empty", "", "it is damaged", "je poškozený"},
        {"no dictionary", "<plist><array/></plist>", "it holds no settings", "neobsahuje žádná nastavení"},
    };
    for (const auto& u : unread) {
        for (const auto& [language, said] : {std::pair{"en", u.english}, std::pair{"cs", u.czech}}) {
            SCOPED_TRACE(std::string(u.what) + " in " + language);
            inLanguage(language);
            std::filesystem::remove_all(file_.parent_path());
            testsupport::writeFile(file_, u.bytes);
            const auto failure = UserDefaults(file_).loadFailure();
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->reason, said);
        }
    }
    // The file's name taken by a folder: the property list's file error
    // reads as the file's own.
    std::filesystem::remove_all(file_.parent_path());
    std::filesystem::create_directories(file_);
    for (const auto& [language, said] :
         {std::pair{"en", "~/Library/Preferences/app.plist is a folder, not a file."},
          std::pair{"cs", "~/Library/Preferences/app.plist je složka, ne soubor."}}) {
        inLanguage(language);
        UserDefaults d(file_);
        d.set("a", Value(1));
        EXPECT_EQ(fnd::errorText(testsupport::failureOf(d.synchronize())), said) << language;
    }
    // A damaged file that can't be set aside (its folder may not be
    // written) is not written over, and the defaults say so.
    std::filesystem::remove_all(file_.parent_path());
    testsupport::writeFile(file_, "bplist00 definitely not");
    std::filesystem::permissions(file_.parent_path(), std::filesystem::perms(0500));
    bool held = false;
    {
        testsupport::ScopedNoPermissionOverride withoutRoot;
        held = withoutRoot.held();
        for (const auto& [language, said] :
             {std::pair{"en",
                        "The damaged settings file ~/Library/Preferences/app.plist could not be set aside, "
                        "so it is not written over."},
              std::pair{"cs",
                        "Poškozený soubor nastavení ~/Library/Preferences/app.plist se nepodařilo odložit, a "
                        "proto se nepřepíše."}}) {
            if (!held)
                break;
            inLanguage(language);
            UserDefaults d(file_);
            ASSERT_TRUE(d.loadFailure());
            EXPECT_TRUE(d.loadFailure()->keptAs.empty());
            d.set("a", Value(1));
            EXPECT_EQ(fnd::errorText(testsupport::failureOf(d.synchronize())), said) << language;
        }
    }
    std::filesystem::permissions(file_.parent_path(), std::filesystem::perms(0700));
    fnd::setEnvironment(testsupport::fixedEnvironment());
    if (!held)
        GTEST_SKIP() << "a folder's permissions don't hold for this process: the file set aside is not tried";
}

TEST_F(UserDefaultsTest, ConcurrentWritersAndReaders) {
    UserDefaults d(file_);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                d.set("k" + std::to_string(t), Value(i));
                (void)d.integerForKey("k" + std::to_string((t + 1) % 4));
                if (i % 50 == 0) {
                    EXPECT_TRUE(d.synchronize());
                }
            }
        });
    }
    for (auto& th : threads)
        th.join();
    ASSERT_TRUE(d.synchronize());
    UserDefaults again(file_);
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(again.integerForKey("k" + std::to_string(t)), 199);
}

TEST_F(UserDefaultsTest, StandardFollowsTheApplicationHome) {
    ASSERT_TRUE(fnd::AppHome::setPath(dir_ / "home1"));
    UserDefaults& standard = UserDefaults::standard();
    EXPECT_EQ(standard.path(), dir_ / "home1/Library/Preferences/com.tarnwickcode.morvainesplus.plist");
    standard.set("iCloud", Value(true));
    ASSERT_TRUE(standard.synchronize());
    ASSERT_TRUE(fnd::AppHome::setPath(dir_ / "home2"));
    EXPECT_FALSE(UserDefaults::standard().boolForKey("iCloud"));
    ASSERT_TRUE(fnd::AppHome::setPath(dir_ / "home1"));
    EXPECT_TRUE(UserDefaults::standard().boolForKey("iCloud"));
    EXPECT_EQ(&UserDefaults::standard(), &standard);
}

} // namespace
