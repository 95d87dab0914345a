#include "model/Inbox.h"

#include "tests/support/TestSupport.h"

#include <chrono>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using morvaines::Inbox;

class InboxTest : public ::testing::Test {
protected:
    fs::path file(const std::string& relative, const std::string& contents = "bytes") {
        const fs::path path = dir_ / relative;
        fs::create_directories(path.parent_path());
        testsupport::writeFile(path, contents);
        return path;
    }

    testsupport::TempDir dir_;
    Inbox inbox_{dir_ / "Documents/Inbox"};
};

TEST_F(InboxTest, AnOutsideFileIsCopiedInUnderAFreeNameAndTheOriginalStays) {
    const fs::path outside = file("Downloads/backup.morvainesbackup", "one");
    auto first = inbox_.place(outside, 100);
    ASSERT_TRUE(first) << first.error().localizedDescription();
    EXPECT_TRUE(first->copied);
    EXPECT_EQ(first->file, inbox_.directory() / "backup.morvainesbackup");
    EXPECT_EQ(testsupport::readFile(first->file), "one");

    // The same file again while its copy waits: that copy, none made.
    auto same = inbox_.place(outside, 100);
    ASSERT_TRUE(same);
    EXPECT_FALSE(same->copied);
    EXPECT_EQ(same->file, first->file);
    // Another file of the name: a copy under a free name.
    testsupport::writeFile(outside, "two");
    auto second = inbox_.place(outside, 100);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->copied);
    EXPECT_EQ(second->file, inbox_.directory() / "backup-1.morvainesbackup");
    EXPECT_EQ(testsupport::readFile(second->file), "two");
    auto secondAgain = inbox_.place(outside, 100);
    ASSERT_TRUE(secondAgain);
    EXPECT_EQ(secondAgain->file, second->file) << "found past the first name";
    auto named = inbox_.place(outside, 100, ".mvxport");
    ASSERT_TRUE(named);
    EXPECT_EQ(named->file.filename(), "backup.mvxport");

    // A file already in the inbox is used where it lies.
    auto again = inbox_.place(first->file, 100);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->copied);
    EXPECT_EQ(again->file, first->file);
    EXPECT_TRUE(fs::exists(outside));
}

TEST_F(InboxTest, MissingLargeAndOddFilesAreRefusedWithTheirReason) {
    struct Case {
        fs::path path;
        int code;
        std::string message; // says what the name is
    };
    fs::create_directories(dir_ / "folder.mvxport");
    ASSERT_EQ(::mkfifo((dir_ / "pipe.morvainesbackup").c_str(), 0600), 0);
    // A link is refused even when it points at a file that could be read.
    fs::create_symlink(file("passwd", "root:x:0:0"), dir_ / "link.morvainesbackup");
    const Case cases[] = {
        {dir_ / "nothing.mvxport", Inbox::kFailureFileMissing,
         "There is no file at " + (dir_ / "nothing.mvxport").string() + "."},
        {dir_ / "folder.mvxport", Inbox::kFailureFileMissing,
         (dir_ / "folder.mvxport").string() + " is not a regular file: it is a folder."},
        {dir_ / "pipe.morvainesbackup", Inbox::kFailureFileMissing,
         (dir_ / "pipe.morvainesbackup").string() + " is not a regular file: it is a named pipe (FIFO)."},
        {dir_ / "link.morvainesbackup", Inbox::kFailureFileMissing,
         (dir_ / "link.morvainesbackup").string() + " is a link, not a file."},
        {file("big.mvxport", std::string(101, 'x')), Inbox::kFailureFileTooLarge,
         "The file " + (dir_ / "big.mvxport").string() + " is too large."}};
    for (const Case& c : cases) {
        auto placed = inbox_.place(c.path, 100);
        ASSERT_FALSE(placed) << c.path;
        EXPECT_EQ(placed.error().domain, Inbox::kErrorDomain);
        EXPECT_EQ(placed.error().code, c.code) << c.path;
        EXPECT_EQ(placed.error().localizedDescription(), c.message);
    }
    EXPECT_FALSE(fs::exists(inbox_.directory() / "big.mvxport"));
    EXPECT_FALSE(fs::exists(inbox_.directory() / "link.morvainesbackup"));
}

// Only regular files lying directly in the inbox are ever deleted.
// A copy is known by its identity as long as it lies there: the same file
// handed again while it waits keeps it; the same bytes placed again after
// it went are another copy, and so is a file put in its place. No regular
// file, no identity.
TEST_F(InboxTest, ACopysIdentityStaysWithItAndAnotherCopyOfTheSameBytesHasItsOwn) {
    const fs::path outside = file("Downloads/backup.morvainesbackup", "one");
    const fs::path copy = inbox_.place(outside, 100).value().file;
    // Placed a while ago, as a copy is by the time its question is answered.
    fs::last_write_time(copy, fs::last_write_time(copy) - std::chrono::minutes(5));
    const std::string first = Inbox::identity(copy);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(Inbox::identity(inbox_.place(outside, 100).value().file), first);
    EXPECT_NE(Inbox::identity(outside), first);

    ASSERT_TRUE(inbox_.remove(copy));
    EXPECT_EQ(Inbox::identity(copy), "");
    const fs::path again = inbox_.place(outside, 100).value().file;
    ASSERT_EQ(again, copy);
    EXPECT_NE(Inbox::identity(again), first) << "placed anew";

    const std::string placed = Inbox::identity(again);
    const fs::path aside = dir_ / "aside";
    fs::copy_file(again, aside);
    fs::rename(aside, again);
    EXPECT_NE(Inbox::identity(again), placed) << "a file put in its place";

    fs::create_symlink(again, inbox_.directory() / "link.morvainesbackup");
    EXPECT_EQ(Inbox::identity(inbox_.directory() / "link.morvainesbackup"), "");
    EXPECT_EQ(Inbox::identity(inbox_.directory()), "");
}

TEST_F(InboxTest, OnlyFilesInTheInboxAreRemoved) {
    const fs::path outside = file("Documents/CoreDataStores/MorvainesPlus.storedata");
    const fs::path inside = file("Documents/Inbox/x.morvainesbackup");
    const fs::path nested = file("Documents/Inbox/sub/y.morvainesbackup");
    const fs::path link = inbox_.directory() / "link.morvainesbackup";
    fs::create_symlink(outside, link);
    const fs::path dotted = inbox_.directory() / ".." / "CoreDataStores" / "MorvainesPlus.storedata";

    for (const fs::path& p : {outside, nested, link, dotted}) {
        EXPECT_FALSE(inbox_.contains(p)) << p;
        EXPECT_FALSE(inbox_.remove(p)) << p;
    }
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(fs::exists(nested));
    EXPECT_TRUE(fs::is_symlink(link));

    EXPECT_TRUE(inbox_.contains(inside));
    EXPECT_TRUE(inbox_.remove(inside));
    EXPECT_FALSE(fs::exists(inside));
}

} // namespace
