/*
 * Tests how the application takes files handed to it by URL: which URLs count as backups or
 * older-edition exports, and how each file is copied into the inbox, asked about, restored or
 * imported, reported, and then removed. The fixture records an installed version and launches the
 * app before each test, keeps a Downloads folder outside the inbox, and counts the inbox's
 * entries. Tests move the clock with advance and tap alert buttons by title. The checks cover the
 * order the code keeps: the stores must have loaded, then the lock must be gone, then files go one
 * at a time, each question waiting until the previous outcome has been read. Several tests end a
 * run and launch again to see what the next start does with a copy left in the inbox, and every
 * path checks that the opened file itself survives.
 */
#include "composition/OpenedFile.h"
#include "model/Inbox.h"
#include "platform/net/URL.h"
#include "tests/screens/main/AppDelegateFixture.h"

#include <chrono>
#include <utility>

namespace apptest {
namespace {

namespace fs = std::filesystem;
using morvaines::AppTimings::kOpenedFileDelay;

// Default source for open(); the first test shows that an empty source sends even a valid export
// URL to kinlink instead.
constexpr const char* kSource = "org.example.files";

// Builds the URL string that handleOpenURL receives, so each test hands files the way a URL-based
// open would.
std::string fileURL(const fs::path& path) {
    return net::URL::fileURL(path).absoluteString();
}

// Which URLs are taken as files, and of what kind.
TEST(OpenedFileTest, OnlyFileURLsWithTheExactExtensionAreFiles) {
    using Kind = morvaines::OpenedFile::Kind;
    // kind is nullopt when the URL must not count as a file; path is the expected decoded path and
    // is only checked when kind is set.
    struct Case {
        std::string url;
        std::optional<Kind> kind;
        std::string path;
    };
    // Accepted forms: a localhost host, "%20" decoded to a space, an upper-case extension, and a
    // query and fragment stripped from the path. Rejected forms: an extension that is not last,
    // one that sits only in the query or in a folder name, a trailing slash, an encoded slash, a
    // non-file scheme, a remote host, a bare name, and the empty string.
    const Case cases[] = {
        {"file:///home/a/2026-03-01_10-00.morvainesbackup", Kind::Backup,
         "/home/a/2026-03-01_10-00.morvainesbackup"},
        {"file://localhost/tmp/Old%20Data.mvxport", Kind::OlderEditionExport, "/tmp/Old Data.mvxport"},
        {"file:///tmp/UPPER.MVXPORT", Kind::OlderEditionExport, "/tmp/UPPER.MVXPORT"},
        {"file:///tmp/x.mvxport?from=mail#top", Kind::OlderEditionExport, "/tmp/x.mvxport"},
        // The extension must end the name; the text elsewhere does not count.
        {"file:///tmp/x.mvxport.txt", std::nullopt, ""},
        {"file:///tmp/notes.txt?x=.morvainesbackup", std::nullopt, ""},
        {"file:///tmp/dir.morvainesbackup/inner.txt", std::nullopt, ""},
        {"file:///tmp/a.mvxport/", std::nullopt, ""},
        {"file:///tmp/a%2Fb.mvxport", std::nullopt, ""},
        // Only files on this machine.
        {"https://example.org/x.morvainesbackup", std::nullopt, ""},
        {"file://server/share/x.morvainesbackup", std::nullopt, ""},
        {"klapp123://authorize#x.mvxport", std::nullopt, ""},
        {"x.mvxport", std::nullopt, ""},
        {"", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        auto file = morvaines::openedFileForURL(c.url);
        // An ASSERT here ends the whole test at the first case whose acceptance is wrong, and
        // streaming the URL names that case.
        ASSERT_EQ(file.has_value(), c.kind.has_value()) << c.url;
        if (file) {
            EXPECT_EQ(file->kind, *c.kind) << c.url;
            EXPECT_EQ(file->path, fs::path(c.path)) << c.url;
        }
    }
}

class AppDelegateOpenedFilesTest : public AppDelegateFixture {
protected:
    // The installed version is stored before launch(), so the launch already sees it; outside_ is
    // created before launch() so tests can write files there at once.
    void SetUp() override {
        AppDelegateFixture::SetUp();
        fnd::UserDefaults::standard().set(morvaines::kInstalledVersionDefaultsKey, fnd::Value("1.0.0"));
        outside_ = dir_ / "Downloads";
        fs::create_directories(outside_);
        launch();
    }

    // The bytes only matter where a test reads them back; the default "data" is enough for most
    // tests.
    fs::path outsideFile(const std::string& name, const std::string& contents = "data") {
        const fs::path path = outside_ / name;
        testsupport::writeFile(path, contents);
        return path;
    }
    // Returns handleOpenURL's own result, so tests can check whether the URL was accepted.
    bool open(const std::string& url, const std::string& source = kSource) {
        return ui::Application::shared().handleOpenURL(url, source);
    }
    static fs::path inbox() { return morvaines::Inbox::defaultDirectory(); }
    // Counts every entry, folders included. It gives 0 while the inbox folder does not exist yet,
    // and the error_code overload keeps that check from throwing.
    static std::size_t inboxCount() {
        std::error_code ec;
        return fs::is_directory(inbox(), ec)
                   ? static_cast<std::size_t>(std::distance(fs::directory_iterator(inbox()), {}))
                   : 0;
    }
    // Taps a button of the front alert.
    static void answer(const std::string& title) {
        // An ASSERT failure inside this void helper returns only from the helper; the calling test
        // carries on.
        auto alert = frontAlert();
        ASSERT_TRUE(alert);
        alert->tapButtonAtIndex(alert->indexOfButtonWithTitle(title));
    }

    // A folder under dir_ standing for the user's files outside the app's inbox.
    fs::path outside_;
};

TEST_F(AppDelegateOpenedFilesTest, URLsThatAreNotFilesOrComeWithoutASourceGoToKinlink) {
    const std::string exportURL = fileURL(outsideFile("x.mvxport"));
    // Makes kinlink's handler report success, so open() returns true for the URLs it is given.
    kinlinkAccepts_ = true;
    // One URL has a non-file scheme and the other has an extension that is not last; both must
    // reach kinlink unchanged, and nothing else may be logged.
    for (const std::string& url :
         {std::string("klapp://authorize#token"), fileURL(outsideFile("x.mvxport.txt"))}) {
        log_.clear();
        EXPECT_TRUE(open(url)) << url;
        EXPECT_EQ(log_, CallLog{"kinlink.handleOpenURL:" + url});
    }
    // With kinlink refusing and an empty source, a well-formed export URL is still not taken as a
    // file: open() returns false and no copy is made.
    kinlinkAccepts_ = false;
    log_.clear();
    EXPECT_FALSE(open(exportURL, ""));
    EXPECT_EQ(log_, CallLog{"kinlink.handleOpenURL:" + exportURL});
    EXPECT_EQ(inboxCount(), 0u);
}

TEST_F(AppDelegateOpenedFilesTest, AnExportIsCopiedToTheInboxImportedOnlyAfterTheUserAgreesAndReported) {
    // Loading the stores first keeps the file from waiting on them, so only kOpenedFileDelay
    // stands before the question.
    book_->finishLoading();
    const fs::path original = outsideFile("Old Data.mvxport");
    // The copy appears in the inbox at once, but the question only comes after kOpenedFileDelay.
    EXPECT_TRUE(open(fileURL(original)));
    EXPECT_EQ(inboxCount(), 1u) << "copied in at once";
    EXPECT_FALSE(frontAlert());

    advance(kOpenedFileDelay);
    auto question = frontAlert();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->tag(), morvaines::kImportQuestionAlertTag);
    EXPECT_FALSE(logged("book.importMorvainesClassicCustomEntries"))
        << "nothing is imported before the answer";
    // Agreeing only starts the import; the book holds its completion in pendingImport until the
    // test calls it.
    answer("OK");

    ASSERT_TRUE(book_->pendingImport);
    EXPECT_EQ(book_->importedFile.parent_path(), inbox());
    EXPECT_FALSE(frontAlert()) << "the message waits for the import's end";
    // With 4 imported, 2 skipped and 1 shortened, the message names the 2 and the 1; the imported
    // count does not appear in it.
    morvaines::OlderEditionImportResult result;
    result.imported = 4;
    result.skipped = 2;
    result.textsShortened = 1;
    book_->pendingImport(result);
    ASSERT_TRUE(frontAlert());
    // What was left out and shortened is said with it.
    EXPECT_EQ(
        frontAlert()->message(),
        "Your data has been imported from Morvaines Classic\n\n2 entries of the file could not be read and "
        "were left out.\n\n1 name or note was longer than Morvaines+ keeps and was shortened.");
    EXPECT_TRUE(fs::exists(original));
}

TEST_F(AppDelegateOpenedFilesTest, AFailedImportSaysWhyAndACancelledOneDeletesOnlyTheInboxCopy) {
    book_->finishLoading();
    const fs::path first = outsideFile("a.mvxport");
    open(fileURL(first));
    advance(kOpenedFileDelay);
    answer("OK");
    // The error's text is appended under a fixed first line, as the expected message shows.
    book_->pendingImport(fnd::Error("MorvainesClassicImportError", 4, "The file is not an export file."));
    ASSERT_TRUE(frontAlert());
    EXPECT_EQ(frontAlert()->title(), "Error");
    EXPECT_EQ(frontAlert()->message(), "The file could not be imported.\nThe file is not an export file.");
    // The copy is deleted as soon as the error is shown, before the user taps OK.
    EXPECT_EQ(inboxCount(), 0u) << "the failed file's inbox copy goes once the user is told";
    answer("OK");

    const fs::path second = outsideFile("b.mvxport");
    open(fileURL(second));
    advance(kOpenedFileDelay);
    // The count is taken with b's question up, so Cancel must remove exactly that one copy.
    const std::size_t before = inboxCount();
    answer("Cancel");
    EXPECT_EQ(inboxCount(), before - 1);
    EXPECT_TRUE(fs::exists(first));
    EXPECT_TRUE(fs::exists(second));
}

TEST_F(AppDelegateOpenedFilesTest, ABackupIsRestoredAfterTheUserAgreesWithTheBigChangeAroundIt) {
    book_->finishLoading();
    const fs::path original = outsideFile("2026-03-01_10-00.morvainesbackup");
    std::vector<std::string> posted;
    // Both observers append to the same vector, so the test can check the order in which
    // will-begin and did-end are posted.
    auto& center = fnd::NotificationCenter::defaultCenter();
    auto t1 = center.addObserver(morvaines::kMorvainesBigChangeWillBeginNotification, nullptr,
                                 [&](const fnd::Notification& n) { posted.push_back(n.name); });
    auto t2 = center.addObserver(morvaines::kMorvainesBigChangeDidEndNotification, nullptr,
                                 [&](const fnd::Notification& n) { posted.push_back(n.name); });
    open(fileURL(original));
    advance(kOpenedFileDelay);
    ASSERT_TRUE(frontAlert());
    EXPECT_EQ(frontAlert()->tag(), morvaines::kRestoreQuestionAlertTag);
    EXPECT_EQ(frontAlert()->title(), "Restore from Backup?");
    // restoreFile() holds the inbox copy's path while a restore question or restore is pending.
    ASSERT_TRUE(delegate_->restoreFile());
    const fs::path copy = *delegate_->restoreFile();
    EXPECT_EQ(copy.parent_path(), inbox());

    log_.clear();
    answer("OK");
    // Answering OK cancels the check for new events and posts only will-begin; the restore itself
    // has not started yet.
    EXPECT_EQ(log_, CallLog{"book.cancelCheckForNewEvents"});
    EXPECT_EQ(posted, std::vector<std::string>{morvaines::kMorvainesBigChangeWillBeginNotification});
    ASSERT_TRUE(frontAlert());
    EXPECT_EQ(frontAlert()->message(), "Please wait...");
    // Together with the next step this bounds the start delay: nothing has started at 1.9 s, and
    // it has started by 2.1 s.
    advance(1.9);
    EXPECT_FALSE(book_->pendingRestore);
    advance(0.2);
    ASSERT_TRUE(book_->pendingRestore);
    EXPECT_EQ(book_->restoredFile, copy);

    // The report posts did-end at once, but the result message comes one more second later.
    book_->pendingRestore(morvaines::RestoreReport{});
    EXPECT_EQ(posted.size(), 2u);
    advance(1);
    ASSERT_TRUE(frontAlert());
    EXPECT_NE(frontAlert()->message().find("Your data has been restored."), std::string::npos);
    EXPECT_FALSE(fs::exists(copy)) << "the inbox copy goes after a restore";
    EXPECT_TRUE(fs::exists(original)) << "the opened file itself is never deleted";
    EXPECT_FALSE(delegate_->restoreFile());
    // The lambdas capture the local vector by reference, so they are removed before it goes out of
    // scope.
    center.removeObserver(t1);
    center.removeObserver(t2);
}

// A failed restore says why, and its inbox copy goes once the user is told
// (the opened file stays where it was); a cancelled one deletes only the copy.
TEST_F(AppDelegateOpenedFilesTest, AFailedRestoreSaysWhyAndDropsItsInboxCopyAndACancelledOneDeletesOnlyThat) {
    book_->finishLoading();
    const fs::path original = outsideFile("x.morvainesbackup");
    open(fileURL(original));
    advance(kOpenedFileDelay);
    answer("OK");
    // Two seconds is past the restore start delay bounded in the previous test, so pendingRestore
    // is set by then.
    advance(2);
    book_->pendingRestore(fnd::Error("MorvainesBackupErrorDomain", 3, "The backup can't be read."));
    advance(1);
    ASSERT_TRUE(frontAlert());
    EXPECT_EQ(frontAlert()->title(), "Error");
    EXPECT_EQ(frontAlert()->message(),
              "Your data could not be restored from the backup.\nThe backup can't be read.");
    EXPECT_FALSE(delegate_->restoreFile());
    EXPECT_EQ(inboxCount(), 0u);
    EXPECT_TRUE(fs::exists(original));
    answer("OK");

    // The same original can be handed again after a failure, and a cancelled restore leaves
    // neither a copy nor restoreFile.
    open(fileURL(original));
    advance(kOpenedFileDelay);
    const fs::path copy = *delegate_->restoreFile();
    answer("Cancel");
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_FALSE(delegate_->restoreFile());
    EXPECT_TRUE(fs::exists(original));
}

// A run that ends after the user agreed to a restore and before its inbox
// copy went: the next start asks again only when the restore did not
// commit, or when the file is handed to it again; a restored copy goes
// unasked. Another copy of bytes restored before is asked about.
TEST_F(AppDelegateOpenedFilesTest, ACopyWhoseRestoreCommittedBeforeTheRunEndedGoesUnaskedAtTheNextStart) {
    // asked is the expected result: whether the next start shows a restore question and keeps its
    // single inbox copy.
    struct Case {
        const char* name;
        bool committed;       // the restore committed before the run ended
        bool handedAgain;     // the next start is handed the file again
        bool restoredEarlier; // the bytes were restored from another copy, which went
        bool asked;
    } const cases[] = {
        {"committed", true, false, false, false},
        {"ended before the commit", false, false, false, true},
        {"committed, and handed to the next start", true, true, false, true},
        {"the same bytes, restored from an earlier copy", true, false, true, true},
    };
    // The run ends (nothing more of it runs); the next start finds the inbox
    // and the store as it left them.
    auto restart = [&](std::optional<std::string> stored) {
        // Detaches and drops the delegate, resets the application, then launches with a new book
        // sharing log_, whose committedOrigin is what the ended run left in the store.
        ui::Application::shared().setDelegate(nullptr);
        delegate_.reset();
        ui::ApplicationTestApi::reset();
        book_ = std::make_shared<FakeBook>(log_);
        book_->committedOrigin = std::move(stored);
        launch();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a store with no committed origin, so nothing carries over from the
        // case before.
        restart(std::nullopt);
        book_->finishLoading();
        const fs::path original = outsideFile("2026-03-01_10-00.morvainesbackup");
        // Hands the backup, agrees, and waits until the restore has started, checking that the
        // book was given the copy's inbox identity as its origin.
        auto handAndAgree = [&] {
            open(fileURL(original));
            advance(kOpenedFileDelay);
            // Placed a while before the answer, as a copy is.
            fs::last_write_time(*delegate_->restoreFile(),
                                fs::last_write_time(*delegate_->restoreFile()) - std::chrono::minutes(1));
            answer("OK");
            advance(morvaines::AppTimings::kRestoreStartDelay);
            ASSERT_TRUE(book_->pendingRestore);
            EXPECT_EQ(book_->restoreOrigin, morvaines::Inbox::identity(book_->restoredFile));
        };
        handAndAgree();
        // The first copy's restore commits and is reported, which empties the inbox; handing the
        // file again then makes a second copy with the same bytes, and the run ends with its
        // question open.
        if (c.restoredEarlier) {
            book_->committedOrigin = book_->restoreOrigin;
            book_->pendingRestore(morvaines::RestoreReport{});
            advance(morvaines::AppTimings::kRestoreResultDelay);
            answer("OK");
            EXPECT_EQ(inboxCount(), 0u);
            // Handed again, and the run ends with the question open.
            open(fileURL(original));
            advance(kOpenedFileDelay);
            ASSERT_TRUE(frontAlert());
        } else if (c.committed) {
            // The commit is recorded without a report, so the copy stays in the inbox as it would
            // if the run ended mid-result.
            book_->committedOrigin = book_->restoreOrigin;
        }
        ASSERT_EQ(inboxCount(), 1u);

        // The next start receives the committed origin. For "committed" it matches the waiting
        // copy, which goes unasked; for "restoredEarlier" it is the first copy's identity, so the
        // second copy is asked about even though its bytes are equal.
        restart(book_->committedOrigin);
        // Handing the file before loading makes a new copy, which is asked about even though the
        // earlier one had committed.
        if (c.handedAgain)
            open(fileURL(original));
        book_->finishLoading();
        advance(kOpenedFileDelay);
        auto question = frontAlert();
        EXPECT_EQ(question && question->tag() == morvaines::kRestoreQuestionAlertTag, c.asked);
        EXPECT_EQ(inboxCount(), c.asked ? 1u : 0u);
        // Cancelling any question must leave the inbox empty, and the original must always remain.
        if (question)
            answer("Cancel");
        EXPECT_EQ(inboxCount(), 0u);
        EXPECT_TRUE(fs::exists(original));
    }
}

// Files handed at once are asked about one after the other, each question
// naming its file as its user knows it (from "~" in the home folder), also
// two files of one name; a question asked again at the next start names the
// copy that waited.
TEST_F(AppDelegateOpenedFilesTest, EachQuestionNamesItsFile) {
    // The value is copied into a string because setenv may invalidate the pointer getenv returned.
    const char* homeBefore = std::getenv("HOME");
    const std::string restoreHome = homeBefore ? homeBefore : "";
    ::setenv("HOME", dir_.path().c_str(), 1);
    // Two backups share one file name in different folders, and each file holds its own relative
    // path, so their bytes differ.
    struct Handed {
        std::string file;
        std::string message;
    } const handed[] = {
        {"Downloads/2026-03-01_10-00.morvainesbackup",
         "Restoring will replace current data in Morvaines+ with data from the backup file "
         "~/Downloads/2026-03-01_10-00.morvainesbackup."},
        {"Downloads/Old Data.mvxport",
         "The events in the file ~/Downloads/Old Data.mvxport will be added to those in Morvaines+."},
        {"Downloads/old/2026-03-01_10-00.morvainesbackup",
         "Restoring will replace current data in Morvaines+ with data from the backup file "
         "~/Downloads/old/2026-03-01_10-00.morvainesbackup."},
    };
    for (const Handed& h : handed) {
        fs::create_directories((dir_ / h.file).parent_path());
        testsupport::writeFile(dir_ / h.file, h.file);
        open(fileURL(dir_ / h.file));
    }
    book_->finishLoading();
    // Each question comes kOpenedFileDelay after the one before; the first two are cancelled and
    // the third is left open.
    for (const Handed& h : handed) {
        advance(kOpenedFileDelay);
        ASSERT_TRUE(frontAlert()) << h.file;
        EXPECT_EQ(frontAlert()->message(), h.message);
        if (&h != &handed[2])
            answer("Cancel");
    }
    // HOME is restored before the restart, so the next start's question does not depend on it.
    if (homeBefore)
        ::setenv("HOME", restoreHome.c_str(), 1);
    else
        ::unsetenv("HOME");

    // The last question was open when the run ended.
    ui::Application::shared().setDelegate(nullptr);
    // The same book_ is kept across the restart. The question asked again names the inbox copy's
    // file name, which the test expects to carry a "-1" suffix, not the handed path.
    delegate_.reset();
    ui::ApplicationTestApi::reset();
    launch();
    book_->finishLoading();
    advance(kOpenedFileDelay);
    ASSERT_TRUE(frontAlert());
    EXPECT_EQ(frontAlert()->message(), "Restoring will replace current data in Morvaines+ with data from the "
                                       "backup file 2026-03-01_10-00-1.morvainesbackup.");
}

// Opened files wait for the stores, then for the lock, then for each other.
TEST_F(AppDelegateOpenedFilesTest, OpenedFilesWaitForTheStoresTheUnlockAndTheFileBefore) {
    // With a passcode set, loading the stores leaves the app locked, as the assert below checks.
    passcodeSet_ = true;
    open(fileURL(outsideFile("one.morvainesbackup")));
    open(fileURL(outsideFile("two.mvxport")));
    // Both files are handed before the stores load; one second later no question may appear.
    advance(1);
    EXPECT_FALSE(frontAlert()) << "the stores are not loaded yet";

    book_->finishLoading();
    ASSERT_TRUE(delegate_->locked());
    advance(1);
    EXPECT_FALSE(frontAlert()) << "nothing is asked under the lock";

    // After unlocking, the first file handed is asked about first, and only one alert is visible.
    authorize_();
    advance(kOpenedFileDelay);
    ASSERT_TRUE(frontAlert());
    EXPECT_EQ(frontAlert()->tag(), morvaines::kRestoreQuestionAlertTag);
    EXPECT_EQ(ui::AlertView::visibleAlerts().size(), 1u) << "one question at a time";
    answer("Cancel");
    advance(kOpenedFileDelay);
    ASSERT_TRUE(frontAlert());
    EXPECT_EQ(frontAlert()->tag(), morvaines::kImportQuestionAlertTag);
}

// Files take turns: the next file's question comes once the user has read
// how the one before ended (its result or its refusal, said when the
// restore or the import has run, or at once for a file that could not be
// taken in), whether the two were handed together or the second while that
// outcome was on screen. The outcomes are read in the order of the files.
TEST_F(AppDelegateOpenedFilesTest, TheNextQuestionWaitsUntilTheOutcomeBeforeItHasBeenRead) {
    // said is a piece of the outcome's message that must be on screen while the next question
    // waits.
    enum class Outcome { RestoreRefused, Restored, ImportRefused, Imported, NotTakenIn };
    struct Case {
        const char* name;
        const char* file;
        Outcome outcome;
        const char* said;
    } const cases[] = {
        {"a backup refused", "a.morvainesbackup", Outcome::RestoreRefused,
         "Your data could not be restored from the backup."},
        {"a backup restored", "a.morvainesbackup", Outcome::Restored, "Your data has been restored."},
        {"an export refused", "a.mvxport", Outcome::ImportRefused, "The file could not be imported."},
        {"an export imported", "a.mvxport", Outcome::Imported, "Your data has been imported"},
        {"a file not taken in", "missing.morvainesbackup", Outcome::NotTakenIn,
         "The opened file could not be taken in."},
    };
    book_->finishLoading();
    // Five outcomes times two orders gives ten rounds, and each round must end with no alert and
    // an empty queue.
    for (const Case& c : cases)
        for (const bool together : {true, false}) {
            SCOPED_TRACE(std::string(c.name) +
                         (together ? ", handed together" : ", the second handed later"));
            // A NotTakenIn file is never written, so open refuses it at once with no question and
            // no answer.
            const fs::path first = c.outcome == Outcome::NotTakenIn ? outside_ / c.file : outsideFile(c.file);
            // The second file is always a backup, so its question carries the restore tag and
            // names b.morvainesbackup.
            const std::string second = fileURL(outsideFile("b.morvainesbackup"));
            open(fileURL(first));
            if (together)
                open(second);
            if (c.outcome != Outcome::NotTakenIn) {
                advance(kOpenedFileDelay);
                answer("OK");
            }
            switch (c.outcome) {
            case Outcome::RestoreRefused:
            case Outcome::Restored:
                advance(morvaines::AppTimings::kRestoreStartDelay);
                ASSERT_TRUE(book_->pendingRestore);
                // std::exchange clears the held callback before calling it, so the next round's
                // ASSERT sees a new one rather than this round's.
                if (c.outcome == Outcome::Restored)
                    std::exchange(book_->pendingRestore, nullptr)(morvaines::RestoreReport{});
                else
                    std::exchange(book_->pendingRestore, nullptr)(
                        fnd::Error("MorvainesBackupErrorDomain", 3, "The backup can't be read."));
                advance(morvaines::AppTimings::kRestoreResultDelay);
                break;
            case Outcome::ImportRefused:
            // No clock step is needed here, because an import's result is shown as soon as its
            // completion runs.
            case Outcome::Imported:
                ASSERT_TRUE(book_->pendingImport);
                if (c.outcome == Outcome::Imported)
                    std::exchange(book_->pendingImport, nullptr)(morvaines::OlderEditionImportResult{});
                else
                    std::exchange(book_->pendingImport, nullptr)(
                        fnd::Error("MorvainesClassicImportError", 4, "The file is not an export file."));
                break;
            case Outcome::NotTakenIn:
                break;
            }
            // In the later order, the second file is handed while the first outcome is already on
            // screen.
            if (!together)
                open(second);
            // However long it stays unread, nothing comes over it.
            advance(10);
            const auto shown = ui::AlertView::visibleAlerts();
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_NE(shown.back()->message().find(c.said), std::string::npos) << shown.back()->message();
            // The next question comes only kOpenedFileDelay after the outcome is dismissed.
            answer("OK");
            EXPECT_FALSE(frontAlert());
            advance(kOpenedFileDelay);
            ASSERT_TRUE(frontAlert());
            EXPECT_EQ(frontAlert()->tag(), morvaines::kRestoreQuestionAlertTag);
            EXPECT_NE(frontAlert()->message().find("b.morvainesbackup"), std::string::npos);
            answer("Cancel");
            advance(kOpenedFileDelay);
            EXPECT_FALSE(frontAlert());
        }
}

// The same file handed again while its copy waits (queued, or asked about)
// is asked about once, and copied once.
TEST_F(AppDelegateOpenedFilesTest, TheSameFileHandedAgainIsAskedAboutOnce) {
    // Handed three times (before loading, after loading, and while its question is up), the file
    // still yields one question and one copy.
    const std::string url = fileURL(outsideFile("x.morvainesbackup"));
    EXPECT_TRUE(open(url));
    EXPECT_TRUE(open(url)) << "while it waits for the stores";
    book_->finishLoading();
    advance(kOpenedFileDelay);
    ASSERT_TRUE(frontAlert());
    EXPECT_TRUE(open(url)) << "while it is asked about";
    advance(kOpenedFileDelay);
    EXPECT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
    EXPECT_EQ(inboxCount(), 1u);
    // Cancelling removes the single copy, and no leftover queue entry asks again.
    answer("Cancel");
    advance(kOpenedFileDelay);
    EXPECT_FALSE(frontAlert()) << "not asked again";
    EXPECT_EQ(inboxCount(), 0u);
}

TEST_F(AppDelegateOpenedFilesTest, AQuestionOnScreenWhenTheLockComesUpIsAskedAgainAfterTheUnlock) {
    passcodeSet_ = true;
    book_->finishLoading();
    authorize_();
    open(fileURL(outsideFile("x.morvainesbackup")));
    advance(kOpenedFileDelay);
    ASSERT_TRUE(frontAlert());

    // Going to the background brings up the lock and dismisses the question without an answer, so
    // no restore starts and the copy is kept.
    ui::Application::shared().enterBackground();
    EXPECT_TRUE(delegate_->locked());
    EXPECT_FALSE(frontAlert()) << "no answer can be given under the lock";
    EXPECT_FALSE(logged("book.restoreWithFile"));
    EXPECT_EQ(inboxCount(), 1u);

    // After the unlock the same file is asked about again, after the usual delay.
    ui::Application::shared().enterForeground();
    authorize_();
    advance(kOpenedFileDelay);
    ASSERT_TRUE(frontAlert());
    EXPECT_EQ(frontAlert()->tag(), morvaines::kRestoreQuestionAlertTag);
}

// A name that is no readable file, a folder, or a link (also one to a file
// that could be read) is refused with an error, and nothing reaches the inbox.
TEST_F(AppDelegateOpenedFilesTest, AFileThatCannotBeReadIsRefusedWithAnError) {
    book_->finishLoading();
    // The folder and the link carry valid extensions, so only their type on disk makes them
    // unreadable as files; the link's target is an ordinary readable file.
    fs::create_directories(outside_ / "folder.mvxport");
    const fs::path secret = outsideFile("secret.txt", "root:x:0:0");
    fs::create_symlink(secret, outside_ / "link.morvainesbackup");
    for (const char* name : {"missing.morvainesbackup", "folder.mvxport", "link.morvainesbackup"}) {
        SCOPED_TRACE(name);
        // The refusal is immediate: open returns false and an Error alert is up at once, with no
        // copy made.
        EXPECT_FALSE(open(fileURL(outside_ / name)));
        ASSERT_TRUE(frontAlert());
        EXPECT_EQ(frontAlert()->title(), "Error");
        frontAlert()->tapButtonAtIndex(0);
        EXPECT_EQ(inboxCount(), 0u);
    }
    // Refused files join no queue, so after the delay no question follows.
    advance(kOpenedFileDelay);
    EXPECT_FALSE(frontAlert()) << "a refused file does not wait for a turn";
}

} // namespace
} // namespace apptest
