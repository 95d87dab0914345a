#pragma once

#include "platform/foundation/Cancellation.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Result.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace data {
class ManagedObjectContext;
}

namespace morvaines {

class ZoveVize;

// Posted on the main queue (object: the book) when a restore has replaced
// the user data; every holder of main-context objects fetches afresh.
inline constexpr const char* kMOCResetNotification = "MOCReset";
// Posted around a change of much of the data at once (a restore): lists
// stop following single changes until the end and then fetch afresh.
inline constexpr const char* kMorvainesBigChangeWillBeginNotification =
    "MorvainesBigChangeWillBeginNotification";
inline constexpr const char* kMorvainesBigChangeDidEndNotification = "MorvainesBigChangeDidEndNotification";
// The backup files' extension and the marker of automatic backups.
inline constexpr const char* kBackupFileExtension = ".morvainesbackup";
inline constexpr const char* kAutomaticBackupMarker = "_AUTO";
// The user default of the automatic backups (a device-only switch).
inline constexpr const char* kAutoBackupDefaultsKey = "AutoBackup";
// The key of the user store's metadata under which a restore writes the
// origin it was given (see Backups::restoreWithFile).
inline constexpr const char* kRestoredFromMetadataKey = "restoredFrom";
// The error domain of backup and restore failures.
inline constexpr const char* kBackupErrorDomain = "MorvainesBackupErrorDomain";
enum BackupErrorCode : int {
    BackupErrorRenameFailed = 3,
    BackupErrorException = 4,
    // A restore refused (the user's data is kept): the backup holds no
    // events, or not all of what it holds could be read.
    BackupErrorEmpty = 5,
    BackupErrorDamaged = 6,
    BackupErrorBookGone = 10,
    // A backup abandoned by an application that ended before it was
    // written: no backup file was made or replaced.
    BackupErrorAbandoned = 11,
};

// Where a backup that may be abandoned stands between its steps, each a
// place where it stops once abandoned: before each object its copy copies,
// before its save into its own file (which the abandonment interrupts), and
// before its file is put in place.
enum class BackupStep { NextObject, Save, PutInPlace };

// What a restore put in place.
struct RestoreReport {
    std::size_t contacts = 0;
    std::size_t events = 0;
    // Names, labels and notes longer than the store keeps, cut to that length.
    std::size_t textsShortened = 0;
};

// The sentence added to a restore's or an import's message when texts
// were cut ("\n\n" and the sentence): empty when none were.
std::string shortenedTextsNote(std::size_t shortened);

// What a backup came to: the file written, none when there was nothing to
// back up (an automatic backup of an empty store), or the error that
// stopped it.
using BackupResult = fnd::Result<std::optional<std::filesystem::path>>;

// Backup files of the user data (contacts, events, list rows, pictures) in
// the book's Documents folder, the pruning of automatic backups and the
// restore that replaces all user data with a backup's content.
//
// A backup file is one self-contained SQLite store (rollback journal) of
// configuration "UserData", named "yyyy-MM-dd_HH-mm[_AUTO].morvainesbackup"
// after the local time of writing. A new file is written under a temporary
// name and renamed over a same-minute file only once complete.
class Backups {
public:
    explicit Backups(ZoveVize& book) : book_(book) {}

    // "2013-03-03_09-05.morvainesbackup" / "..._AUTO.morvainesbackup" for
    // the local time of `date`.
    static std::string backupFileName(fnd::Date date, bool automatic);

    // Writes one backup on a global queue inside a background task; the
    // completion (may be empty) runs on the main queue. The task's expiry
    // (an application that ends and waits for it no longer) abandons the
    // backup as backupWorker() says.
    using BackupCompletion = std::function<void(const BackupResult&)>;
    void backup(bool automatic, BackupCompletion completion);
    // The same, synchronously on the calling thread. Prunes first. Once
    // `abandonment` is cancelled the backup stops where it stands (between
    // two objects of its copy, or in its save, whose transaction rolls
    // back) and ends with BackupErrorAbandoned: its partial file is
    // removed, and never put in place after the cancellation (one not yet
    // begun is not begun).
    BackupResult backupWorker(bool automatic, std::shared_ptr<const fnd::Cancellation> abandonment = {});

    // Deletes what backups that never finished left in Documents (the
    // process was killed while writing one): their partial files and
    // SQLite's side files of them. Call it at the start, before any backup.
    void removeUnfinishedBackups();
    // Whether `name` is such a file: "." UUID ".partial", or that with
    // "-journal", "-wal" or "-shm".
    static bool isUnfinishedBackupName(std::string_view name);

    // Deletes automatic backups: of the days 29 or more days before today
    // all, of each of the 28 days before today all but the newest; today's
    // and manual backups stay. Failures are logged per file.
    void cleanoutOldBackups();

    // Replaces all user data with the backup's content. The file is opened
    // read-only through the store's checked path for outside files and never
    // changed. Updates are stopped at once; the restore itself runs on the
    // main queue once the update queue is empty, posts "MOCReset" and then
    // calls the completion (success, or the error: the previous data is
    // kept) on the main queue.
    //
    // Nothing is replaced before the copy is checked: a backup that holds no
    // events, or whose contacts, events or rows could not all be copied (an
    // event of a contact that is not there), is refused with an error that
    // says the user's data was kept (BackupErrorEmpty, BackupErrorDamaged).
    // Texts longer than the store keeps are cut (kMaximumNameLength,
    // kMaximumNotesLength) and counted in the report.
    //
    // `origin`, when not empty, says where the file came from (the
    // application names the very inbox copy it restores): it is written
    // into the user store's metadata in the restore's one save, so the
    // store holds it exactly when it holds the restored data, also after a
    // process killed at any moment; restoredFrom() reads it.
    using RestoreReportCompletion = std::function<void(const fnd::Result<RestoreReport>& restored)>;
    void restoreWithFile(const std::filesystem::path& file, RestoreReportCompletion completion,
                         const std::string& origin = {});
    using RestoreCompletion = std::function<void(const fnd::Status& restored)>;
    void restoreWithFile(const std::filesystem::path& file, RestoreCompletion completion);
    // The origin of the last restore given one that committed into the
    // loaded user store; none when there was none (or the store can't be read).
    std::optional<std::string> restoredFrom() const;

    // Whether a restore would take the backup: the same opening, count and
    // copy (into a scratch context that is dropped), nothing of the user's
    // data touched. The refusal as restore finds it (BackupErrorEmpty,
    // BackupErrorDamaged or the store's error for a file that is no backup),
    // without restore's word that the data was kept.
    static fnd::Status checkBackupFile(const std::filesystem::path& file);

    // Copies every contact (with its events, rows and pictures) and every
    // event without contact from `source` into `destination` and saves the
    // destination. Run it where both contexts may be used (their locks are
    // taken). A copy given a cancellation stops before its next object once
    // that is cancelled (BackupErrorAbandoned), and saves nothing.
    static fnd::Status migrateDataFromContext(data::ManagedObjectContext& source,
                                              data::ManagedObjectContext& destination,
                                              const fnd::Cancellation* cancellation = nullptr);
    // Deletes every Contact, Event, EventView and Image of the context
    // (without saving); stops at the first failed fetch with its error.
    static fnd::Status deleteAllObjectsInContext(data::ManagedObjectContext& context);

    // The newest backup file, automatic or manual, directly in `folder` (by
    // the date and time its name begins with); none when there is none.
    static std::optional<std::filesystem::path> newestBackup(const std::filesystem::path& folder);

    // The calendar day of a backup name's first 16 characters
    // ("yyyy-MM-dd_HH-mm"), as days since 1970-01-01; none when they do not
    // read as such.
    static std::optional<long> backupDayNumber(std::string_view name);

    // The backup files of `folder` as the backup pages list them, by their
    // paths relative to it (at least 32 characters: the date part and the
    // extension): regular files whose names end with ".morvainesbackup", in
    // the folder and its subfolders. Links (to files or folders) are never
    // followed or listed, and neither are folders or SQLite's side files of
    // a backup ("-wal", "-shm", "-journal"). Newest first by the date and
    // time their names begin with; names of the same minute keep the order
    // of the walk.
    static std::vector<std::string> backupFiles(const std::filesystem::path& folder);

private:
    friend class BackupsTestApi; // tests hold a backup between its steps
    // What runs as a backup that may be abandoned (or a copy that may be
    // stopped) comes to each of its steps, given its cancellation: nothing
    // unless a test holds it.
    using StepHold = std::function<void(BackupStep, const fnd::Cancellation&)>;
    static void setStepHold(StepHold hold);

    ZoveVize& book_;
};

} // namespace morvaines
