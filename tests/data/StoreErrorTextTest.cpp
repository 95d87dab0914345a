// What a person reads of a store's failure: the words of its kind from the
// bundle's tables, in the user's language, naming the file as the user knows
// it ("~/..."); what SQLite said and the whole path are the log's alone.

#include "StoreTestModel.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/ErrorText.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/StringFormat.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/data/FaultyDisk.h"

#include <filesystem>
#include <functional>
#include <sqlite3.h>

namespace {

using namespace storetest;
using datatest::DiskFault;
using datatest::ScopedDiskFault;
namespace fs = std::filesystem;

// Fixture with a temporary home set as HOME, so the error text can shorten paths under it to ~. It
// also installs the faulty disk for the fault cases.
class StoreErrorTextTest : public testing::Test {
protected:
    void SetUp() override {
        datatest::FaultyDisk::install();
        fs::create_directories(documents());
    }
    // Restores the fixed environment, so a language chosen by speak does not reach later tests.
    void TearDown() override { fnd::setEnvironment(testsupport::fixedEnvironment()); }

    // Replaces the environment with the fixed one speaking only the given language. errorText
    // reads it each time it is called, so one error can be rendered in several languages.
    static void speak(const char* language) {
        fnd::Environment env = testsupport::fixedEnvironment();
        env.languages = {language};
        fnd::setEnvironment(env);
    }

    fs::path documents() const { return home.path() / "Documents"; }

    // A live store with one person in it, closed.
    void makeStore(const fs::path& file) {
        // Opens with default options, saves one contact and closes the store, so the case's own
        // open finds the file with nothing holding it.
        auto coordinator = std::make_shared<data::PersistentStoreCoordinator>(sharedModel());
        auto opened = coordinator->addPersistentStore("UserData", file);
        ASSERT_TRUE(testsupport::succeeded(opened));
        auto context = Ctx::create(Ctx::ConcurrencyType::MainQueue);
        context->setPersistentStoreCoordinator(coordinator);
        context->insertNewObject("Contact").value()->setString("firstName", "Ana");
        ASSERT_TRUE(testsupport::succeeded(context->save()));
        (*opened)->close();
    }

    // Declared before homeVariable, which reads home's path when it is constructed. Members are
    // built in declaration order.
    testsupport::TempDir home;
    // The home the user knows as "~".
    testsupport::ScopedVariable homeVariable{"HOME", home.path().string()};
};

TEST_F(StoreErrorTextTest, AStoreFailureReadsInTheUsersLanguageNamingTheFileAsTheUserKnowsIt) {
    struct Case {
        const char* name;
        // The failure, as the store's caller gets it.
        std::function<fnd::Error()> fail;
        // The file as the user knows it, and what SQLite said of it.
        const char* shown;
        const char* sqlite;
        const char* english;
        const char* czech;
    };
    // Both files lie under ~/Documents, which the loop removes and makes again before each case
    // runs.
    const fs::path backup = documents() / "2026-03-13_08-00.morvainesbackup";
    const fs::path store = documents() / "user.storedata";
    // Opens the file as one from outside the application: untrusted, with a rollback journal, as a
    // backup is opened.
    auto openOutside = [](const fs::path& file) {
        data::PersistentStoreCoordinator coordinator(sharedModel());
        data::StoreOptions options;
        options.untrustedFile = true;
        options.journalMode = data::JournalMode::Delete;
        return testsupport::failureOf(coordinator.addPersistentStore("UserData", file, options));
    };
    // Opens as the application opens a live store, with the integrity check, so damage inside the
    // tree is found at open.
    auto openLive = [](const fs::path& file) {
        data::PersistentStoreCoordinator coordinator(sharedModel());
        data::StoreOptions options;
        options.checkIntegrity = true;
        return testsupport::failureOf(coordinator.addPersistentStore("UserData", file, options));
    };
    const Case cases[] = {
        {"a backup that is no store",
         [&] {
             // One page of text has no SQLite header, so the outside open refuses it as no data
             // file.
             testsupport::writeFile(backup, std::string(4096, 'x'));
             return openOutside(backup);
         },
         "~/Documents/2026-03-13_08-00.morvainesbackup", "file is not a database",
         "The file %@ is not a data file this application can read.",
         "Soubor %@ není datový soubor, který tato aplikace umí přečíst."},
        {"a damaged store",
         [&] {
             makeStore(store);
             std::string bytes = testsupport::readFile(store);
             // Overwrites bytes of the second page after its first eight, never past the file's
             // end. The header page stays whole, so SQLite's complaint is about a tree page.
             for (std::size_t i = 4096 + 8; i < 4096 + 200 && i < bytes.size(); ++i)
                 bytes[i] = static_cast<char>(0xA5);
             testsupport::writeFile(store, bytes);
             return openLive(store);
         },
         "~/Documents/user.storedata", "tree page", "The file %@ is damaged.", "Soubor %@ je poškozený."},
        {"a full disk at the open",
         [&] {
             makeStore(store);
             // The fault lasts while fault is in scope, which covers openLive only.
             ScopedDiskFault fault(
                 {DiskFault::Call::ShmMap, "user.storedata", 0, 0, SQLITE_IOERR_SHMSIZE, ENOSPC});
             return openLive(store);
         },
         "~/Documents/user.storedata", "disk I/O error", "The disk holding the file %@ is full.",
         "Disk, na kterém je soubor %@, je plný."},
        {"a save the full disk refuses",
         [&] {
             // The documents folder was just emptied, so this open makes the store new. The fault
             // then meets the save's first write.
             auto coordinator = std::make_shared<data::PersistentStoreCoordinator>(sharedModel());
             EXPECT_TRUE(testsupport::succeeded(coordinator->addPersistentStore("UserData", store)));
             auto context = Ctx::create(Ctx::ConcurrencyType::MainQueue);
             context->setPersistentStoreCoordinator(coordinator);
             context->insertNewObject("Contact").value()->setString("firstName", "Bob");
             ScopedDiskFault fault({DiskFault::Call::Write, "user.storedata", 0, 0, SQLITE_FULL, 0});
             return testsupport::failureOf(context->save());
         },
         "~/Documents/user.storedata", "database or disk is full", "The disk holding the file %@ is full.",
         "Disk, na kterém je soubor %@, je plný."},
        {"a read the disk fails",
         [&] {
             makeStore(store);
             ScopedDiskFault fault({DiskFault::Call::Read, "user.storedata", 0, 0, SQLITE_IOERR_READ, EIO});
             return openLive(store);
         },
         "~/Documents/user.storedata", "disk I/O error", "The disk failed to read or write the file %@.",
         "Disk nedokázal přečíst nebo zapsat soubor %@."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(documents());
        fs::create_directories(documents());
        // Each case makes its files only after the documents folder was emptied, so no case sees
        // another's store.
        const fnd::Error error = c.fail();
        ASSERT_EQ(error.domain, data::kStoreErrorDomain);
        const fnd::Value* file = error.userInfo.find(fnd::kFilePathErrorKey);
        // The path is required to be a string in userInfo, because the expected text is built from
        // it.
        ASSERT_TRUE(file && file->isString()) << error.localizedDescription();
        // The same error is rendered in each language, so the text comes from errorText at call
        // time and not from the error's fields.
        for (const auto& [language, text] : {std::pair{"en", c.english}, std::pair{"cs", c.czech}}) {
            SCOPED_TRACE(language);
            speak(language);
            const std::string said = fnd::errorText(error);
            // Example: for the damaged store in English, this expects "The file
            // ~/Documents/user.storedata is damaged."
            EXPECT_EQ(said, fnd::formatString(text, {fnd::Value(std::string(c.shown))}));
            // Neither the full home path nor SQLite's own message may appear in what the user
            // reads.
            EXPECT_EQ(said.find(home.path().string()), std::string::npos) << said;
            EXPECT_EQ(said.find(c.sqlite), std::string::npos) << said;
        }
        // The log has SQLite's words, and the error the whole path.
        const std::string logged = error.localizedDescription() + " " +
                                   error.userInfo.get(fnd::kLocalizedFailureReasonErrorKey).asString();
        // SQLite's message must appear in the description or in the failure reason kept for the
        // log.
        EXPECT_NE(logged.find(c.sqlite), std::string::npos) << logged;
        // substr(2) drops the leading "~/", so the expected full path is the home joined with the
        // rest of the shown path.
        EXPECT_EQ(file->asString(), (home.path() / std::string(c.shown).substr(2)).string());
    }
}

} // namespace
