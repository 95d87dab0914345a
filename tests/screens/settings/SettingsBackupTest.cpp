// The Backup & Restore page and the restore list over the real book: which
// files count as backups (the row's count, the list and its texts), the
// automatic switch, a backup now (only a written file is a success), a
// backup mailed through the composer, the restore that brings the data back
// and the one that can't, and deleting one file.

#include "model/Backups.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/messages/MailComposeViewController.h"
#include "platform/messages/MailOutbox.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Switch.h"
#include "screens/settings/SettingsBackupRestoreViewController.h"
#include "screens/settings/SettingsRestoreViewController.h"
#include "tests/screens/settings/SettingsFixture.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/ScopedVariable.h"
#include "widgets/GroupedTableViewCell.h"

namespace settingstest {

namespace fs = std::filesystem;
using morvaines::SettingsBackupRestoreViewController;
using morvaines::SettingsRestoreViewController;

class SettingsBackupTest : public SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        documents_ = book().applicationDocumentsDirectory();
        msg::MailOutbox::configure({fnd::AppHome::library() / "Outbox", nullptr});
        fnd::UserDefaults::standard().set(morvaines::kAutoBackupDefaultsKey, fnd::Value(true));
    }
    void TearDown() override {
        msg::MailOutbox::configure({});
        fnd::UserDefaults::standard().removeObject(morvaines::kAutoBackupDefaultsKey);
        SettingsFixture::TearDown();
    }

    void showBackupPage() {
        page_ = std::make_shared<SettingsBackupRestoreViewController>(services_);
        showPage(page_);
    }
    int restoreBadge() {
        auto row =
            std::dynamic_pointer_cast<morvaines::GroupedTableViewCell>(cell(*page_->tableView(), 0, 0));
        return row ? row->badgeCount() : -1;
    }
    // The backup folders of the tests: manual and automatic, of today and
    // earlier, and what is not a backup though named like one.
    void writeBackupFolder() {
        for (const char* name : {"2026-03-15_09-05.morvainesbackup", "2026-03-15_12-30_AUTO.morvainesbackup",
                                 "2026-03-01_18-00_AUTO.morvainesbackup", "2025-12-24_10-00.morvainesbackup",
                                 "2026-03-15_12-30_AUTO.morvainesbackup-wal"})
            testsupport::writeFile(documents_ / name, "x");
        fs::create_directories(documents_ / "2026-03-11_10-00.morvainesbackup");
        testsupport::writeFile(documents_.parent_path() / "elsewhere", "someone else's");
        fs::create_symlink(documents_.parent_path() / "elsewhere",
                           documents_ / "2026-03-10_10-00.morvainesbackup");
    }
    // Runs the main queue until `done` (the backups and restores run on other threads).
    bool waitFor(const std::function<bool()>& done) { return fnd::RunLoop::main().runUntil(done, 60); }
    // Taps the row (which lets go of its selection at once) and lets the
    // "Please wait..." alert's delay pass.
    void tapAndWait(int section) {
        driver_.tapRow(page_->tableView(), {section, 0});
        EXPECT_EQ(driver_.topAlert() ? driver_.topAlert()->message() : "", "Please wait...");
        advance(SettingsBackupRestoreViewController::kBackupDelay);
    }
    std::string frontAlertMessage() {
        auto alert = driver_.topAlert();
        return alert ? alert->message() : "<no alert>";
    }
    // A backup restore takes (of Ann's birthday), under `name` in Documents; its bytes.
    std::string writeGoodBackup(const std::string& name) {
        calendartest::CalendarBookHome::addPersonDate(morvaines::EventTypeBirthday, "Ann", "Lee", 19900317);
        calendartest::CalendarBookHome::save();
        auto written = morvaines::Backups(book()).backupWorker(false);
        EXPECT_TRUE(written && *written);
        const std::string bytes = testsupport::readFile(**written);
        fs::remove(**written);
        testsupport::writeFile(documents_ / name, bytes);
        return bytes;
    }

    std::shared_ptr<morvaines::SettingsServices> services_ = std::make_shared<morvaines::SettingsServices>();
    std::shared_ptr<SettingsBackupRestoreViewController> page_;
    fs::path documents_;
};

TEST_F(SettingsBackupTest, TheRestoreRowCountsOnlyBackupFilesAndTheSwitchStoresAutomaticBackups) {
    writeBackupFolder();
    showBackupPage();
    auto& table = *page_->tableView();
    EXPECT_EQ(text(table, 0, 0), "Restore");
    EXPECT_EQ(restoreBadge(), 4) << "no link, folder or side file";
    EXPECT_EQ(text(table, 2, 0), "Backup Now");
    EXPECT_EQ(text(table, 3, 0), "Email Backup");

    auto toggle = std::dynamic_pointer_cast<ui::Switch>(cell(table, 1, 0)->accessoryView());
    ASSERT_TRUE(toggle && toggle->isOn());
    ASSERT_TRUE(driver_.setSwitch(toggle, false));
    EXPECT_FALSE(fnd::UserDefaults::standard().boolForKey(morvaines::kAutoBackupDefaultsKey));
    EXPECT_FALSE(driver_.tapRow(page_->tableView(), {1, 0})) << "the switch's row takes no taps";

    // A file that comes while the application is away is counted when it is back.
    testsupport::writeFile(documents_ / "2026-03-14_08-00.morvainesbackup", "x");
    ui::Application::shared().becomeActive();
    runUntilIdle();
    EXPECT_EQ(restoreBadge(), 5);

    // The list, and the count after deleting in it.
    ASSERT_TRUE(driver_.tapRow(page_->tableView(), {0, 0}));
    settle();
    auto list = std::dynamic_pointer_cast<SettingsRestoreViewController>(top());
    ASSERT_TRUE(list);
    ASSERT_TRUE(driver_.deleteRow(list->tableView(), {0, 0}));
    tapBackButton();
    EXPECT_EQ(restoreBadge(), 4);
}

TEST_F(SettingsBackupTest, BackupNowSaysSoOnlyWhenAFileWasWritten) {
    calendartest::CalendarBookHome::addPersonDate(morvaines::EventTypeBirthday, "Ann", "Lee", 19900317);
    calendartest::CalendarBookHome::save();
    showBackupPage();
    tapAndWait(SettingsBackupRestoreViewController::kBackupNowSection);
    ASSERT_TRUE(waitFor([&] { return frontAlertMessage() == "Backup successfully created"; }));
    EXPECT_EQ(morvaines::Backups::backupFiles(documents_),
              std::vector<std::string>{"2026-03-15_13-00.morvainesbackup"});
    EXPECT_EQ(restoreBadge(), 1);
    ASSERT_TRUE(driver_.answerAlert("OK"));

    // A folder in the way of the new file's name: no backup, and the error says so.
    ASSERT_TRUE(fnd::FileManager::remove(documents_ / "2026-03-15_13-00.morvainesbackup"));
    fs::create_directories(documents_ / "2026-03-15_13-00.morvainesbackup" / "in the way");
    tapAndWait(SettingsBackupRestoreViewController::kBackupNowSection);
    ASSERT_TRUE(waitFor([&] { return driver_.alertTitles() == std::vector<std::string>{"Error"}; }));
    EXPECT_NE(frontAlertMessage().find("could not be put in place"), std::string::npos)
        << frontAlertMessage();
    EXPECT_EQ(restoreBadge(), 0);
}

// A backup made now and deleted from the list as a person deletes it: once
// by the delete control and its button in editing mode, once by a swipe
// across its row and the button. Each time the file leaves the disk only
// when the button is tapped, and its row leaves the list. A swipe the other
// way is no tap: it opens neither the list nor a backup's sheet.
TEST_F(SettingsBackupTest, ABackupIsDeletedByTheEditingControlOrByASwipe) {
    calendartest::CalendarBookHome::addPersonDate(morvaines::EventTypeBirthday, "Ann", "Lee", 19900317);
    calendartest::CalendarBookHome::save();
    showBackupPage();
    const fs::path file = documents_ / "2026-03-15_13-00.morvainesbackup";
    for (const bool bySwipe : {false, true}) {
        SCOPED_TRACE(bySwipe ? "by a swipe" : "by the delete control");
        tapAndWait(SettingsBackupRestoreViewController::kBackupNowSection);
        ASSERT_TRUE(waitFor([&] { return frontAlertMessage() == "Backup successfully created"; }));
        ASSERT_TRUE(driver_.answerAlert("OK"));
        ASSERT_TRUE(fs::exists(file));
        if (bySwipe) {
            ASSERT_TRUE(driver_.swipe(cell(*page_->tableView(), 0, 0), ui::SwipeDirection::Right));
            settle();
            EXPECT_FALSE(std::dynamic_pointer_cast<SettingsRestoreViewController>(top()))
                << "Restore stays closed";
        }
        ASSERT_TRUE(driver_.tapRow(page_->tableView(), {0, 0}));
        settle();
        auto list = std::dynamic_pointer_cast<SettingsRestoreViewController>(top());
        ASSERT_TRUE(list);
        auto& table = *list->tableView();
        ASSERT_EQ(table.numberOfRowsInSection(0), 1);
        if (bySwipe) {
            ASSERT_TRUE(driver_.swipe(cell(table, 0, 0), ui::SwipeDirection::Right));
            settle();
            EXPECT_FALSE(driver_.topActionSheet()) << "no Restore / Email Backup sheet";
            EXPECT_FALSE(table.indexPathForSelectedRow());
            ASSERT_TRUE(driver_.swipe(cell(table, 0, 0), ui::SwipeDirection::Left));
        } else {
            ASSERT_TRUE(driver_.tapTitle("Edit"));
            ASSERT_TRUE(driver_.tapAccessibilityLabel("Delete " + text(table, 0, 0)));
        }
        settle();
        EXPECT_TRUE(fs::exists(file)) << "kept until the button is tapped";
        ASSERT_TRUE(driver_.tapTitle("Delete"));
        settle();
        EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(table.numberOfRowsInSection(0), 0);
        EXPECT_FALSE(table.isEditing());
        tapBackButton();
        EXPECT_EQ(restoreBadge(), 0);
    }
}

TEST_F(SettingsBackupTest, AMailedBackupAttachesTheNewFileAndWithoutMailNothingIsWritten) {
    calendartest::CalendarBookHome::addPersonDate(morvaines::EventTypeBirthday, "Ann", "Lee", 19900317);
    calendartest::CalendarBookHome::save();
    showBackupPage();
    // Without mail: said at once, and no backup made.
    msg::MailOutbox::configure({{}, nullptr});
    driver_.tapRow(page_->tableView(), {SettingsBackupRestoreViewController::kEmailSection, 0});
    EXPECT_EQ(frontAlertMessage(), "Email is not set up");
    ASSERT_TRUE(driver_.answerAlert("OK"));
    advance(2);
    EXPECT_TRUE(morvaines::Backups::backupFiles(documents_).empty());

    const fs::path outbox = fnd::AppHome::library() / "Outbox";
    msg::MailOutbox::configure({outbox, nullptr});
    tapAndWait(SettingsBackupRestoreViewController::kEmailSection);
    std::shared_ptr<msg::MailComposeViewController> composer;
    ASSERT_TRUE(waitFor([&] {
        composer = std::dynamic_pointer_cast<msg::MailComposeViewController>(nav_->presentedViewController());
        return composer != nullptr;
    }));
    settle();
    const auto message = composer->message();
    EXPECT_EQ(message.subject, "Morvaines+ Backup");
    ASSERT_EQ(message.attachments.size(), 1u);
    EXPECT_EQ(message.attachments[0].fileName, "2026-03-15_13-00.morvainesbackup");
    EXPECT_EQ(message.attachments[0].mimeType, "com.tarnwickcode.morvainesbackup");
    EXPECT_EQ(message.attachments[0].data,
              *fnd::FileManager::readFile(documents_ / "2026-03-15_13-00.morvainesbackup"));
    // No mail program takes it: the user hears that it waits in the outbox.
    ASSERT_TRUE(driver_.tapTitle("Send"));
    settle();
    EXPECT_EQ(driver_.alertTitles(), std::vector<std::string>{"Message Kept"});
    EXPECT_NE(frontAlertMessage().find(fnd::FileManager::displayPath(outbox)), std::string::npos)
        << frontAlertMessage();
    ASSERT_TRUE(driver_.answerAlert("OK"));
    settle();
    EXPECT_FALSE(nav_->presentedViewController()) << "the composer closed";
    ASSERT_TRUE(composer->sentFile());
    EXPECT_EQ(composer->sentFile()->parent_path(), outbox);
}

TEST_F(SettingsBackupTest, TheListShowsEachBackupByItsDateAndDeletesOnlyThatFile) {
    writeBackupFolder();
    testsupport::writeFile(documents_ / "not-a-date-at-all.morvainesbackup", "x");
    auto list = std::make_shared<SettingsRestoreViewController>(services_);
    showPage(list);
    auto& table = *list->tableView();
    const std::vector<std::string> expected = {
        "not-a-date-at-al", "3/15/26, 12:30\u202fPM (Auto)", "3/15/26, 9:05\u202fAM",
        "3/1/26 (Auto)",    "12/24/25, 10:00\u202fAM",
    };
    ASSERT_EQ(table.numberOfRowsInSection(0), static_cast<int>(expected.size()));
    for (int row = 0; row < static_cast<int>(expected.size()); ++row)
        EXPECT_EQ(text(table, 0, row), expected[static_cast<std::size_t>(row)]) << row;
    EXPECT_EQ(SettingsRestoreViewController::rowText("x_AUTO-not-a-date.morvainesbackup"),
              "x_AUTO-not-a-dat (Auto)");

    // In Czech, with a 24-hour clock: the user's own date form.
    useLocale("cs_CZ", "cs");
    EXPECT_EQ(SettingsRestoreViewController::rowText("2026-03-15_21-30_AUTO.morvainesbackup"),
              fnd::DateFormatter(fnd::DateFormatterStyle::Short, fnd::DateFormatterStyle::Short)
                      .string(*fnd::DateFormatter("yyyy-MM-dd HH:mm", "en_US_POSIX", fnd::TimeZone::current())
                                   .date("2026-03-15 21:30")) +
                  " (automatická)");
    useLocale("en_US", "en");

    // Edit, then delete the newest manual backup: that file goes, nothing else.
    ASSERT_TRUE(driver_.tapTitle("Edit"));
    EXPECT_TRUE(table.isEditing());
    EXPECT_TRUE(driver_.findByTitle("Done"));
    ASSERT_TRUE(driver_.deleteRow(list->tableView(), {0, 2}));
    EXPECT_FALSE(fs::exists(documents_ / "2026-03-15_09-05.morvainesbackup"));
    EXPECT_EQ(table.numberOfRowsInSection(0), 4);
    EXPECT_EQ(testsupport::readFile(documents_.parent_path() / "elsewhere"), "someone else's");
    EXPECT_TRUE(fs::exists(documents_ / "2026-03-15_12-30_AUTO.morvainesbackup-wal"));
    ASSERT_TRUE(driver_.tapTitle("Done"));
    EXPECT_FALSE(table.isEditing());
}

// A backup whose file can't be removed keeps its row, and the user is told
// why; one that is gone already leaves the list.
TEST_F(SettingsBackupTest, ABackupThatCanNotBeDeletedKeepsItsRowAndSaysWhy) {
    testsupport::writeFile(documents_ / "2026-03-15_09-05.morvainesbackup", "x");
    testsupport::writeFile(documents_ / "2026-03-01_08-00.morvainesbackup", "y");
    auto list = std::make_shared<SettingsRestoreViewController>(services_);
    showPage(list);
    auto& table = *list->tableView();
    ASSERT_EQ(table.numberOfRowsInSection(0), 2);
    // Something else took the newest one's name meanwhile: a folder, which
    // the list never removes.
    fs::remove(documents_ / "2026-03-15_09-05.morvainesbackup");
    fs::create_directory(documents_ / "2026-03-15_09-05.morvainesbackup");
    ASSERT_TRUE(driver_.tapTitle("Edit"));
    ASSERT_TRUE(driver_.deleteRow(list->tableView(), {0, 0}));
    runUntilIdle();
    EXPECT_EQ(table.numberOfRowsInSection(0), 2) << "the row stays";
    EXPECT_TRUE(fs::is_directory(documents_ / "2026-03-15_09-05.morvainesbackup"));
    ASSERT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
    const auto alert = ui::AlertView::visibleAlerts()[0];
    EXPECT_EQ(alert->title(), "Error");
    EXPECT_EQ(alert->message().rfind("The backup 2026-03-15_09-05.morvainesbackup could not be deleted.", 0),
              0u)
        << alert->message();
    EXPECT_NE(alert->message().find("2026-03-15_09-05.morvainesbackup is a folder, not a file."),
              std::string::npos)
        << "the cause is said in words";
    ASSERT_TRUE(driver_.answerAlert("OK"));

    fs::remove(documents_ / "2026-03-01_08-00.morvainesbackup");
    ASSERT_TRUE(driver_.deleteRow(list->tableView(), {0, 1}));
    runUntilIdle();
    EXPECT_EQ(table.numberOfRowsInSection(0), 1) << "a file gone already leaves the list";
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
}

// Without backups the list says how one is made, and Edit is off and
// shows it (at half strength, not as a button to tap); it follows the files
// as they come and go.
TEST_F(SettingsBackupTest, AnEmptyListSaysHowABackupIsMadeAndOffersNoEditing) {
    auto list = std::make_shared<SettingsRestoreViewController>(services_);
    showPage(list);
    auto& table = *list->tableView();
    // On: tappable and at full strength; off: neither.
    auto editEnabled = [&] {
        auto edit = std::dynamic_pointer_cast<ui::Button>(driver_.findByTitle("Edit"));
        if (!edit)
            return false;
        EXPECT_EQ(edit->alpha() == 1, edit->isEnabled()) << "Edit looks as it works";
        return edit->isEnabled();
    };
    const std::string none = "There are no backups yet. To make one, tap Backup Now on the Backup & Restore "
                             "page, or switch Automatic on there to have one made when you leave Morvaines+.";
    EXPECT_EQ(table.numberOfRowsInSection(0), 0);
    EXPECT_EQ(footer(table, 0), none);
    EXPECT_FALSE(editEnabled());
    driver_.tapTitle("Edit");
    EXPECT_FALSE(table.isEditing());

    // A backup made while the application was away.
    testsupport::writeFile(documents_ / "2026-03-14_08-00.morvainesbackup", "x");
    ui::Application::shared().becomeActive();
    runUntilIdle();
    EXPECT_EQ(table.numberOfRowsInSection(0), 1);
    EXPECT_EQ(footer(table, 0), "Restore from a previous backup.");
    EXPECT_TRUE(editEnabled());

    // The last one deleted: the editing ends, and the list is empty again.
    ASSERT_TRUE(driver_.tapTitle("Edit"));
    ASSERT_TRUE(driver_.deleteRow(list->tableView(), {0, 0}));
    EXPECT_FALSE(table.isEditing());
    EXPECT_FALSE(driver_.findByTitle("Done"));
    EXPECT_FALSE(editEnabled());
    EXPECT_EQ(footer(table, 0), none);
}

TEST_F(SettingsBackupTest, ARestoreFromTheListBringsTheDataBackAndADamagedOneKeepsIt) {
    using calendartest::CalendarBookHome;
    auto ann = CalendarBookHome::addPersonDate(morvaines::EventTypeBirthday, "Ann", "Lee", 19900317);
    CalendarBookHome::save();
    auto written = morvaines::Backups(book()).backupWorker(false);
    ASSERT_TRUE(written && *written);
    // Ann's birthday deleted after the backup.
    context().deleteObject(ann);
    CalendarBookHome::save();
    auto eventCount = [&] {
        return context().countForFetchRequest(data::FetchRequest(morvaines::kEventEntity)).valueOr(-1);
    };
    ASSERT_EQ(eventCount(), 0);
    testsupport::writeFile(documents_ / "2026-03-14_10-00.morvainesbackup", "not a store");

    int began = 0, ended = 0;
    const fnd::ScopedObservation begin(fnd::NotificationCenter::defaultCenter(),
                                       morvaines::kMorvainesBigChangeWillBeginNotification, nullptr,
                                       [&](const fnd::Notification&) { ++began; });
    const fnd::ScopedObservation end(fnd::NotificationCenter::defaultCenter(),
                                     morvaines::kMorvainesBigChangeDidEndNotification, nullptr,
                                     [&](const fnd::Notification&) { ++ended; });
    auto list = std::make_shared<SettingsRestoreViewController>(services_);
    showPage(list);
    // Cancelling the question changes nothing.
    // (A tapped row of the list lets go of its selection at once.)
    driver_.tapRow(list->tableView(), {0, 0});
    ASSERT_TRUE(driver_.topActionSheet());
    EXPECT_EQ(driver_.topActionSheet()->title(),
              "Restoring will replace current data in Morvaines+ with data from your backup file.");
    ASSERT_TRUE(driver_.answerAlert("Cancel"));
    advance(3);
    EXPECT_EQ(began, 0);

    driver_.tapRow(list->tableView(), {0, 0});
    ASSERT_TRUE(driver_.answerAlert("Restore"));
    EXPECT_EQ(began, 1);
    EXPECT_EQ(frontAlertMessage(), "Please wait...");
    advance(SettingsRestoreViewController::kRestoreDelay);
    ASSERT_TRUE(waitFor([&] { return ended == 1; }));
    advance(SettingsRestoreViewController::kRestoreDelay);
    runUntilIdle();
    EXPECT_EQ(
        frontAlertMessage(),
        "Your data has been restored.\n\nYou may need to sync with your Contacts to re-link events to their "
        "contacts and update photos.");
    EXPECT_EQ(eventCount(), 1) << "Ann's birthday is back";
    ASSERT_TRUE(driver_.answerAlert("OK"));
    EXPECT_TRUE(fs::exists(**written)) << "the restored file stays";

    // The file that is no store: the error is said, the data kept.
    driver_.tapRow(list->tableView(), {0, 1});
    ASSERT_TRUE(driver_.answerAlert("Restore"));
    advance(SettingsRestoreViewController::kRestoreDelay);
    ASSERT_TRUE(waitFor([&] { return ended == 2; }));
    advance(SettingsRestoreViewController::kRestoreDelay);
    ASSERT_TRUE(waitFor([&] { return driver_.alertTitles() == std::vector<std::string>{"Error"}; }));
    EXPECT_EQ(eventCount(), 1);
    EXPECT_EQ(began, 2);
}

TEST_F(SettingsBackupTest, OnATabletTheQuestionIsAnAlertWhoseSecondButtonMailsTheFile) {
    dev::Device::configureTablet(1);
    writeBackupFolder();
    writeGoodBackup("2026-03-15_09-05.morvainesbackup");
    auto list = std::make_shared<SettingsRestoreViewController>(services_);
    showPage(list);
    driver_.tapRow(list->tableView(), {0, 1});
    EXPECT_FALSE(driver_.topActionSheet());
    EXPECT_EQ(frontAlertMessage(),
              "Restoring will replace current data in Morvaines+ with data from your backup file.");
    ASSERT_TRUE(driver_.answerAlert("Email Backup"));
    settle();
    auto composer =
        std::dynamic_pointer_cast<msg::MailComposeViewController>(nav_->presentedViewController());
    ASSERT_TRUE(composer);
    EXPECT_EQ(composer->message().attachments.at(0).fileName, "2026-03-15_09-05.morvainesbackup");
    ASSERT_TRUE(driver_.tapTitle("Cancel"));
    settle();
    EXPECT_FALSE(nav_->presentedViewController());
}

// Email Backup on a file of the list: one larger than mail carries is not
// read, and the alert says where it is; one that restore would refuse is not
// mailed, and the alert says why; a good one goes to the outbox. Nothing of
// a refused file reaches the outbox.
TEST_F(SettingsBackupTest, OnlyABackupThatMailCarriesAndRestoreTakesIsMailed) {
    // Folders shown from the home, as the user knows them.
    const testsupport::ScopedVariable home("HOME", documents_.parent_path().string());
    const fs::path outbox = fnd::AppHome::library() / "Outbox";
    // An empty book's backup first (no events), then a good one.
    auto empty = morvaines::Backups(book()).backupWorker(false);
    ASSERT_TRUE(empty && *empty);
    fs::rename(**empty, documents_ / "2026-03-12_08-00.morvainesbackup");
    const std::string good = writeGoodBackup("2026-03-11_08-00.morvainesbackup");
    testsupport::writeFile(documents_ / "2026-03-13_08-00.morvainesbackup", "Not a store at all.");
    // Larger than mail carries by a byte: a sparse file, nothing of it written.
    {
        testsupport::writeFile(documents_ / "2026-03-14_08-00.morvainesbackup", "");
        fs::resize_file(documents_ / "2026-03-14_08-00.morvainesbackup", msg::kMaximumAttachmentsSize + 1);
    }
    const std::string notRestorable =
        "Morvaines+ could not restore from this backup, so it was not mailed.\n";
    struct Case {
        const char* name;
        const char* locale;
        const char* language;
        std::string title; // empty: mailed
        std::string message;
        const char* render; // of the alert, when one is kept
    } cases[] = {
        {"2026-03-14_08-00.morvainesbackup", "en_US", "en", "Backup Not Mailed",
         "“2026-03-14_08-00.morvainesbackup” is too large to mail: it has 26 MB, and mail carries at most 25 "
         "MB "
         "of attachments.\n\nThe backup is in the folder ~/Documents: copy it from there to keep it "
         "elsewhere.",
         "backup-too-large.png"},
        {"2026-03-14_08-00.morvainesbackup", "cs_CZ", "cs", "Záloha nebyla odeslána",
         "Soubor „2026-03-14_08-00.morvainesbackup“ je příliš velký na odeslání poštou: má 26 MB a pošta "
         "unese "
         "nejvýše 25 MB příloh.\n\nZáloha je ve složce ~/Documents: odtud ji můžete zkopírovat jinam.",
         "backup-too-large_cs.png"},
        {"2026-03-13_08-00.morvainesbackup", "en_US", "en", "Backup Not Mailed", notRestorable, nullptr},
        {"2026-03-12_08-00.morvainesbackup", "en_US", "en", "Backup Not Mailed",
         notRestorable + "The backup holds no events.", nullptr},
        {"2026-03-12_08-00.morvainesbackup", "cs_CZ", "cs", "Záloha nebyla odeslána",
         "Z této zálohy by Morvaines+ data obnovit nemohl, proto nebyla odeslána.\nZáloha neobsahuje žádné "
         "události.",
         "backup-not-restorable_cs.png"},
        {"2026-03-11_08-00.morvainesbackup", "en_US", "en", "", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.language);
        useLocale(c.locale, c.language);
        auto list = std::make_shared<SettingsRestoreViewController>(services_);
        showPage(list);
        const auto& files = list->files();
        const auto row = std::find(files.begin(), files.end(), c.name);
        ASSERT_NE(row, files.end());
        driver_.tapRow(list->tableView(), {0, static_cast<int>(row - files.begin())});
        ASSERT_TRUE(
            driver_.answerAlert(c.language == std::string("cs") ? "Poslat zálohu e-mailem" : "Email Backup"));
        settle();
        auto composer =
            std::dynamic_pointer_cast<msg::MailComposeViewController>(nav_->presentedViewController());
        if (c.title.empty()) {
            ASSERT_TRUE(composer);
            ASSERT_EQ(composer->message().attachments.size(), 1u);
            EXPECT_EQ(composer->message().attachments[0].fileName, c.name);
            ASSERT_TRUE(driver_.tapTitle("Send"));
            settle();
            EXPECT_EQ(driver_.alertTitles(), std::vector<std::string>{"Message Kept"});
            ASSERT_TRUE(driver_.answerAlert("OK"));
            settle();
            ASSERT_TRUE(composer->sentFile());
            const std::string sent = testsupport::readFile(*composer->sentFile());
            EXPECT_NE(sent.find(c.name), std::string::npos);
            EXPECT_NE(sent.find(fnd::encodeBase64(reinterpret_cast<const std::uint8_t*>(good.data()), 57)),
                      std::string::npos)
                << "the backup's bytes";
            continue;
        }
        EXPECT_FALSE(composer) << "nothing to send";
        EXPECT_EQ(driver_.alertTitles(), std::vector<std::string>{c.title});
        const std::string message = frontAlertMessage();
        EXPECT_EQ(message.substr(0, c.message.size()), c.message);
        if (c.render) {
            EXPECT_TRUE(testsupport::matchesGolden(*ui::renderScreen(1),
                                                   fs::path(MORVAINES_SOURCE_DIR) /
                                                       "tests/screens/settings/renders" / c.render));
        }
        ASSERT_TRUE(driver_.answerAlert("OK"));
        settle();
        EXPECT_FALSE(fs::exists(outbox) && !fs::is_empty(outbox)) << "nothing in the outbox";
    }
    useLocale("en_US", "en");
}

} // namespace settingstest
