// A store on a disk that fails (full, not to be written, failing to read)
// is said as such and left as it was; only a file SQLite finds damaged and
// whose integrity check fails is StoreCorrupt. The faults are put in under
// SQLite, through a file layer of the tests' own (FaultyDisk).

#include "StoreTestModel.h"
#include "platform/foundation/FileManager.h"
#include "tests/support/PermissionOverrides.h"
#include "tests/support/data/FaultyDisk.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <sqlite3.h>
#include <unistd.h>

namespace {

using namespace storetest;
using datatest::DiskFault;
using datatest::ScopedDiskFault;
namespace fs = std::filesystem;

const char* codeName(std::int64_t code) {
    switch (code) {
    case data::StoreCorrupt:
        return "StoreCorrupt";
    case data::StoreDiskFull:
        return "StoreDiskFull";
    case data::StoreAccessDenied:
        return "StoreAccessDenied";
    case data::StoreIOError:
        return "StoreIOError";
    case data::StoreReadDenied:
        return "StoreReadDenied";
    case data::StoreOpenError:
        return "StoreOpenError";
    case data::StoreSqlError:
        return "StoreSqlError";
    default:
        return "another code";
    }
}

// The store's files in a folder, each with its size and a digest of its
// bytes: what SQLite makes beside a store while reading it (the log's index,
// an empty log) is nothing of the store's and left out.
std::map<std::string, std::string> filesIn(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        const std::string bytes = testsupport::readFile(entry.path());
        if (name.ends_with("-shm") || (name.ends_with("-wal") && bytes.empty()))
            continue;
        files[name] =
            std::to_string(bytes.size()) + " bytes, " + std::to_string(std::hash<std::string>()(bytes));
    }
    return files;
}

class StoreDiskFaultTest : public testing::Test {
protected:
    void SetUp() override { datatest::FaultyDisk::install(); }

    static data::StoreOptions liveOptions() {
        data::StoreOptions options;
        options.checkIntegrity = true; // as the application opens its stores
        return options;
    }

    fnd::Result<std::shared_ptr<data::SqliteStore>> open(data::PersistentStoreCoordinator& coordinator) {
        return coordinator.addPersistentStore("UserData", store(), liveOptions());
    }

    // A store with two people in it, closed: the file alone, no log beside it.
    void makeStore() {
        data::PersistentStoreCoordinator coordinator(sharedModel());
        auto opened = open(coordinator);
        ASSERT_TRUE(testsupport::succeeded(opened));
        auto context = Ctx::create(Ctx::ConcurrencyType::MainQueue);
        context->setPersistentStoreCoordinator(
            std::shared_ptr<data::PersistentStoreCoordinator>(&coordinator, [](auto*) {}));
        for (const char* name : {"Ana", "Bob"}) {
            auto contact = context->insertNewObject("Contact").value();
            contact->setString("firstName", name);
        }
        ASSERT_TRUE(testsupport::succeeded(context->save()));
        (*opened)->close();
    }

    fs::path store() const { return dir / "user.storedata"; }

    testsupport::TempDir dir;
};

// A fault of the disk while a store opens, existing or made new, fails the
// open with what the disk did: never StoreCorrupt, and the store's files
// are as they were (a store that could not be made leaves nothing).
TEST_F(StoreDiskFaultTest, AFaultOfTheDiskAtOpenIsSaidAndTheFilesStayAsTheyWere) {
    struct Case {
        const char* name;
        bool existing;
        DiskFault fault;
        data::StoreError expected;
    };
    const Case cases[] = {
        {"new store, disk full",
         false,
         {DiskFault::Call::Write, "", 0, 0, SQLITE_FULL, 0},
         data::StoreDiskFull},
        {"new store, write fails",
         false,
         {DiskFault::Call::Write, "", 0, 0, SQLITE_IOERR_WRITE, EIO},
         data::StoreIOError},
        // The log's index beside the store cannot grow on a full disk.
        {"existing, index beside it",
         true,
         {DiskFault::Call::ShmMap, "user.storedata", 0, 0, SQLITE_IOERR_SHMSIZE, ENOSPC},
         data::StoreDiskFull},
        {"existing, read fails",
         true,
         {DiskFault::Call::Read, "user.storedata", 0, 0, SQLITE_IOERR_READ, EIO},
         data::StoreIOError},
        {"existing, no permission",
         true,
         {DiskFault::Call::Open, "user.storedata", 0, 0, SQLITE_CANTOPEN, EACCES},
         data::StoreAccessDenied},
        {"existing, read-only file system",
         true,
         {DiskFault::Call::Open, "user.storedata-wal", 0, 0, SQLITE_CANTOPEN, EROFS},
         data::StoreAccessDenied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir.path());
        fs::create_directories(dir.path());
        if (c.existing) {
            ASSERT_NO_FATAL_FAILURE(makeStore());
        }
        const auto before = filesIn(dir.path());
        data::PersistentStoreCoordinator coordinator(sharedModel());
        fnd::Result<std::shared_ptr<data::SqliteStore>> opened = [&] {
            ScopedDiskFault fault(c.fault);
            return open(coordinator);
        }();
        const fnd::Error error = testsupport::failureOf(opened);
        EXPECT_STREQ(codeName(error.code), codeName(c.expected)) << error.localizedDescription();
        const fnd::Value* file = error.userInfo.find(fnd::kFilePathErrorKey);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->asString(), store().string());
        EXPECT_EQ(filesIn(dir.path()), before);
        if (c.existing) {
            EXPECT_TRUE(testsupport::succeeded(data::SqliteStore::checkFile(store())));
        }
    }
}

// A store whose permissions keep it from being read or written, for real
// (not through the faulty disk): a file that may not be read, and a folder
// that may not be entered, are said as not to be read; a folder that may
// not be written as not to be written. The files stay as they were.
TEST_F(StoreDiskFaultTest, AStoreThatMayNotBeReadIsSaidApartFromOneThatMayNotBeWritten) {
    // Root is held by permissions too, while this thread goes without the
    // capabilities that override them.
    const testsupport::ScopedNoPermissionOverride held;
    ASSERT_TRUE(held.held()) << "root here cannot go without the capabilities that pass over permissions";
    struct Case {
        const char* name;
        bool folder;
        fs::perms removed;
        data::StoreError expected;
    };
    const Case cases[] = {
        {"file without any permission", false, fs::perms::all, data::StoreReadDenied},
        {"file without the read permission", false, fs::perms::owner_read, data::StoreReadDenied},
        {"folder not to be entered", true, fs::perms::owner_exec, data::StoreReadDenied},
        {"folder not to be written", true, fs::perms::owner_write, data::StoreAccessDenied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir.path());
        fs::create_directories(dir.path());
        ASSERT_NO_FATAL_FAILURE(makeStore());
        const auto before = filesIn(dir.path());
        const fs::path target = c.folder ? dir.path() : store();
        fs::permissions(target, c.removed, fs::perm_options::remove);
        data::PersistentStoreCoordinator coordinator(sharedModel());
        const fnd::Error error = testsupport::failureOf(open(coordinator));
        fs::permissions(target, c.removed, fs::perm_options::add);
        EXPECT_STREQ(codeName(error.code), codeName(c.expected)) << error.localizedDescription();
        EXPECT_EQ(filesIn(dir.path()), before);
    }
}

// A save that meets a full or failing disk, at its first write or in the
// middle of its commit, fails with what the disk did; the store keeps what
// it held before, whole, and takes the same save once the disk has room.
TEST_F(StoreDiskFaultTest, ASaveOnAFullOrFailingDiskFailsAsSuchAndTheStoreKeepsWhatItHeld) {
    struct Case {
        const char* name;
        DiskFault fault;
        data::StoreError expected;
    };
    // Room for the log's header and its first frame (a page and its
    // header): the commit, of several pages, fails in the middle.
    constexpr std::int64_t kPartOfACommit = 32 + 24 + 4096;
    const Case cases[] = {
        {"full at the first write",
         {DiskFault::Call::Write, "user.storedata", 0, 0, SQLITE_FULL, 0},
         data::StoreDiskFull},
        {"full within the commit",
         {DiskFault::Call::Write, "user.storedata", kPartOfACommit, 0, SQLITE_FULL, 0},
         data::StoreDiskFull},
        {"I/O error at the first write",
         {DiskFault::Call::Write, "user.storedata", 0, 0, SQLITE_IOERR_WRITE, EIO},
         data::StoreIOError},
        {"I/O error within the commit",
         {DiskFault::Call::Write, "user.storedata", kPartOfACommit, 0, SQLITE_IOERR_WRITE, EIO},
         data::StoreIOError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir.path());
        fs::create_directories(dir.path());
        ASSERT_NO_FATAL_FAILURE(makeStore());
        auto coordinator = std::make_shared<data::PersistentStoreCoordinator>(sharedModel());
        auto opened = open(*coordinator);
        ASSERT_TRUE(testsupport::succeeded(opened));
        auto context = Ctx::create(Ctx::ConcurrencyType::MainQueue);
        context->setPersistentStoreCoordinator(coordinator);
        for (int i = 0; i < 200; ++i) { // many pages, so that the commit is more than its first frame
            auto contact = context->insertNewObject("Contact").value();
            contact->setString("firstName", "Cyril " + std::to_string(i) + std::string(100, 'x'));
        }
        {
            ScopedDiskFault fault(c.fault);
            const fnd::Error error = testsupport::failureOf(context->save());
            EXPECT_STREQ(codeName(error.code), codeName(c.expected))
                << fnd::Value(error.userInfo).description();
            EXPECT_GT(datatest::FaultyDisk::failures(), 0);
        }
        // What the store holds: the two of before, nothing of the failed save.
        auto reader = Ctx::create(Ctx::ConcurrencyType::MainQueue);
        reader->setPersistentStoreCoordinator(coordinator);
        EXPECT_EQ(reader->countForFetchRequest(data::FetchRequest("Contact")).valueOr(-1), 2);
        // With room again, the same save is kept.
        EXPECT_TRUE(testsupport::succeeded(context->save()));
        EXPECT_EQ(reader->countForFetchRequest(data::FetchRequest("Contact")).valueOr(-1), 202);
        (*opened)->close();
        EXPECT_TRUE(testsupport::succeeded(data::SqliteStore::checkFile(store())));
    }
}

// SQLite saying the file is damaged makes it StoreCorrupt only when the
// whole integrity check finds it damaged too: a read that said so once (a
// fault that came and went) leaves a file the check reads whole.
TEST_F(StoreDiskFaultTest, OnlyAFileTheIntegrityCheckFindsDamagedIsStoreCorrupt) {
    ASSERT_NO_FATAL_FAILURE(makeStore());
    data::PersistentStoreCoordinator coordinator(sharedModel());
    data::StoreOptions options; // not checked at open: the fault meets SQLite's own first read
    {
        ScopedDiskFault fault({DiskFault::Call::Read, "user.storedata", 0, 1, SQLITE_CORRUPT, 0});
        const fnd::Error error =
            testsupport::failureOf(coordinator.addPersistentStore("UserData", store(), options));
        EXPECT_EQ(datatest::FaultyDisk::failures(), 1);
        EXPECT_STRNE(codeName(error.code), codeName(data::StoreCorrupt)) << error.localizedDescription();
    }
    // The same file with a page garbled is damaged.
    {
        std::fstream out(store(), std::ios::in | std::ios::out | std::ios::binary);
        out.seekp(4096);
        out << std::string(4096, '\xAB');
    }
    data::PersistentStoreCoordinator again(sharedModel());
    const fnd::Error error = testsupport::failureOf(again.addPersistentStore("UserData", store(), options));
    EXPECT_STREQ(codeName(error.code), codeName(data::StoreCorrupt)) << error.localizedDescription();
}

// checkFile() tells a whole store file from a damaged one, without writing
// anything to it or beside it, and a disk that fails from either.
TEST_F(StoreDiskFaultTest, CheckFileTellsAWholeFileFromADamagedOneAndWritesNothing) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::optional<DiskFault> fault;
        std::optional<data::StoreError> expected;
    };
    auto garble = [](const fs::path& file, std::streamoff at, std::size_t bytes) {
        std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
        out.seekp(at);
        out << std::string(bytes, '\xAB');
    };
    const Case cases[] = {
        {"whole", {}, std::nullopt, std::nullopt},
        {"garbled page", [&](const fs::path& f) { garble(f, 4096, 4096); }, std::nullopt, data::StoreCorrupt},
        {"not a database", [](const fs::path& f) { testsupport::writeFile(f, std::string(8192, 'x')); },
         std::nullopt, data::StoreCorrupt},
        {"emptied", [](const fs::path& f) { fs::resize_file(f, 0); }, std::nullopt, data::StoreCorrupt},
        {"read fails",
         {},
         DiskFault{DiskFault::Call::Read, "user.storedata", 0, 0, SQLITE_IOERR_READ, EIO},
         data::StoreIOError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir.path());
        fs::create_directories(dir.path());
        ASSERT_NO_FATAL_FAILURE(makeStore());
        if (c.make)
            c.make(store());
        const auto before = filesIn(dir.path());
        std::optional<ScopedDiskFault> fault;
        if (c.fault)
            fault.emplace(*c.fault);
        const fnd::Status checked = data::SqliteStore::checkFile(store());
        fault.reset();
        if (c.expected) {
            EXPECT_STREQ(codeName(testsupport::failureOf(checked).code), codeName(*c.expected));
        } else {
            EXPECT_TRUE(testsupport::succeeded(checked));
        }
        EXPECT_EQ(filesIn(dir.path()), before);
    }
}

} // namespace
