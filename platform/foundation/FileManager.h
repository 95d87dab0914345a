#pragma once

#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace fnd {

inline constexpr const char* kFileErrorDomain = "FileError";
// User-info keys of file errors.
inline constexpr const char* kFilePathErrorKey = "NSFilePath";
inline constexpr const char* kPOSIXErrorKey = "NSPOSIXErrorCode";
// What was being done to the file ("write", "create the folder" ...).
inline constexpr const char* kFileOperationErrorKey = "FileOperation";
// The name a person knows the file of an error (kFilePathErrorKey) by,
// where it is not its path as FileManager::displayPath() shows it: the
// application's copy of a file handed to it is named as the file handed
// (FileManager::namingFileAs).
inline constexpr const char* kFileShownNameErrorKey = "FileShownName";

// Where the application keeps its files: its data (the home folder with
// Documents, Library and tmp), its settings (the user defaults) and its
// caches.
struct AppFolders {
    std::filesystem::path data;
    std::filesystem::path preferences;
    std::filesystem::path caches;

    // Everything in one folder, laid out as on the phone: <home>/Library/Preferences
    // and <home>/Library/Caches.
    static AppFolders inHome(const std::filesystem::path& home);
    // The user's XDG base folders, each with a folder `name` of its own:
    // $XDG_DATA_HOME/<name>, $XDG_CONFIG_HOME/<name> and $XDG_CACHE_HOME/<name>,
    // by default ~/.local/share/<name>, ~/.config/<name> and ~/.cache/<name>.
    // A variable that is not an absolute path counts as unset. Fails when a
    // default is needed and HOME is not an absolute path.
    static Result<AppFolders> xdg(std::string_view name);
    // The user's XDG configuration folder: $XDG_CONFIG_HOME, else ~/.config
    // (empty when neither can be told).
    static std::filesystem::path xdgConfigHome();
};

// The application's folders, set once at start (tests point them at a
// temporary folder). Folders are created 0700 and setting them also sets the
// process umask to 077, so everything the application writes is private to
// the user.
class AppHome {
public:
    // Creates <home>, Documents, Library, Library/Caches, Library/Preferences
    // and tmp where missing (0700); folders that exist keep their modes.
    // Fails with a "FileError" when one can't be made.
    static Status setPath(const std::filesystem::path& home);
    // The same for folders apart: <data>, its Documents, Library and tmp,
    // and the preferences and caches folders.
    static Status setFolders(const AppFolders& folders);
    // Whether a home has been set.
    static bool isSet();
    // The home folder (empty until set): the application's data.
    static std::filesystem::path path();
    static std::filesystem::path documents();
    static std::filesystem::path library();
    static std::filesystem::path caches();
    static std::filesystem::path preferences();
    static std::filesystem::path tmp();
    // Increases with every setPath, so holders of derived paths can rebind.
    static std::uint64_t generation();
};

// File operations. Every failure is a "FileError" whose code is the errno and
// whose user info holds the path (kFilePathErrorKey), the operation and, for
// the log only, the whole path and the C library's words. A person reads it
// (errorText) in their language, the file named as they know it ("~/...").
class FileManager {
public:
    // Writes through a temporary file in the same folder (created
    // exclusively, fsync, rename), so a reader sees the old or the new
    // contents, never a part. Mode 0600.
    static Status atomicWrite(const std::filesystem::path& path, const Data& bytes);
    static Status atomicWrite(const std::filesystem::path& path, std::string_view bytes);
    // Takes the bytes of a file piece by piece; false once they could not
    // be written (the rest is then passed over).
    using ByteSink = std::function<bool(const std::uint8_t* bytes, std::size_t size)>;
    // The same, the bytes handed to the sink by `produce` in turn, never held
    // whole. The file is put in place only when `produce` succeeds; its
    // failure is returned as it is, a failed write as the file's error.
    static Status atomicWriteStream(const std::filesystem::path& path,
                                    const std::function<Status(const ByteSink&)>& produce);
    // The same for a file that exists and belongs to someone else's folder
    // (the user's own documents): it keeps its mode (and its owner where the
    // system allows). Fails when the file does not exist.
    static Status replaceContents(const std::filesystem::path& path, std::string_view bytes);
    // A new file with the bytes (mode 0666 less the umask), through a
    // temporary file; fails (EEXIST) when the name is taken, never replacing
    // a file.
    static Status createFile(const std::filesystem::path& path, std::string_view bytes);
    static Result<Data> readFile(const std::filesystem::path& path);
    // Whether a link at a path read stands for the file it leads to.
    enum class Links { Refused, Followed };
    // The bytes of a regular file named by `path` itself, never through a
    // link unless `links` follows them (ELOOP for a link, EINVAL for a folder
    // or anything but a regular file), of at most `maxBytes` (EFBIG when
    // larger). The checks and the read are of the one file opened, so
    // nothing can be put in its place between them; a pipe or a device there
    // is never waited for.
    static Result<Data> readRegularFile(const std::filesystem::path& path, std::uint64_t maxBytes,
                                        Links links = Links::Refused);

    static bool exists(const std::filesystem::path& path);
    static bool isDirectory(const std::filesystem::path& path);
    // Creates the folder and missing parents (0700); true when it exists
    // already. Existing folders keep their modes.
    static Status createDirectory(const std::filesystem::path& path);
    // Removes a file or a whole folder tree; a missing path is an error.
    static Status remove(const std::filesystem::path& path);
    // Copies a file or a folder tree; the destination must not exist.
    static Status copy(const std::filesystem::path& from, const std::filesystem::path& to);
    // Renames, or copies and removes across file systems; the destination must not exist.
    static Status move(const std::filesystem::path& from, const std::filesystem::path& to);
    // The names in a folder, sorted.
    static Result<std::vector<std::string>> contentsOfDirectory(const std::filesystem::path& path);
    // Every file and folder below `path`, as paths relative to it, depth first
    // in sorted order (a folder before its contents). Symbolic links are
    // listed but not followed.
    static Result<std::vector<std::string>> subpaths(const std::filesystem::path& path);
    // Size and modification date of a file.
    static Result<std::uint64_t> fileSize(const std::filesystem::path& path);
    static Result<Date> modificationDate(const std::filesystem::path& path);
    // A path as its user knows it, made plain ("a/./b/../c" is "a/c"): under
    // the home folder ($HOME) from "~" ("~/.local/share/x"), else whole.
    static std::string displayPath(const std::filesystem::path& path);
    // The file an error names (kFilePathErrorKey) as a person knows it: its
    // shown name (kFileShownNameErrorKey) when it has one, else its path as
    // displayPath() shows it; empty when the error names no file. The words
    // of every error that names a file for people name it so.
    static std::string shownName(const Error& error);
    // `error`, and the errors under it, that name `file` (the same file,
    // also by another path) name it `shownName` for people; their paths and
    // their words for the log stay as they are.
    static Error namingFileAs(Error error, const std::filesystem::path& file, const std::string& shownName);

    // Whether `name` is the name of the temporary file a write of this class
    // makes beside its target (".morvaines-" and six characters): one left
    // behind is a write that never finished (the process was killed).
    static bool isTemporaryFileName(std::string_view name);
    // Removes such files in `folder` and below (links are not followed);
    // the paths removed. Call it only while no write can be running there
    // (the application's home, under its lock).
    static std::vector<std::filesystem::path> removeUnfinishedWrites(const std::filesystem::path& folder);

    // The "FileError" for an errno and a path.
    static Error errorFor(int errnoValue, const std::filesystem::path& path, std::string_view operation);
};

} // namespace fnd
