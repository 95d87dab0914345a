#include "platform/foundation/FileManager.h"

#include "platform/foundation/ErrorText.h"
#include "platform/foundation/Localization.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace fnd {

namespace {

// The words of the file domain's table.
constexpr const char* kFileTextTable = "System";

std::mutex homeMutex;
AppFolders homeFolders;
std::atomic<std::uint64_t> homeGeneration{0};

// Creates the missing folders of `path` (0700). Folders that exist already
// are left as they are: their modes belong to whoever made them. Something
// else where `path` goes (a file) is no folder made; one where a folder above
// it goes is said by the path asked for (the path leads through a file).
Status makePrivateDirectory(const fs::path& path, bool asked = true) {
    std::error_code ec;
    if (fs::is_directory(path, ec))
        return {};
    if (path.has_parent_path() && path.parent_path() != path)
        FND_TRY(makePrivateDirectory(path.parent_path(), false));
    if (::mkdir(path.c_str(), 0700) != 0) {
        const int error = errno;
        // There already: a folder made meanwhile, else something else.
        if (error != EEXIST || (asked && !fs::is_directory(path, ec)))
            return FileManager::errorFor(error, path, "create the folder");
    }
    return {};
}

bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

fs::path under(const char* sub) {
    std::lock_guard lock(homeMutex);
    return homeFolders.data.empty() ? fs::path() : homeFolders.data / sub;
}

// An XDG variable's folder: its value when that is an absolute path, else
// `fallback` below HOME (empty when HOME is no absolute path either).
fs::path xdgBase(const char* variable, const char* fallback) {
    if (const char* value = std::getenv(variable); value && *value == '/')
        return fs::path(value).lexically_normal();
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return (fs::path(home) / fallback).lexically_normal();
    return {};
}

} // namespace

// --- AppFolders ----------------------------------------------------------------

AppFolders AppFolders::inHome(const fs::path& home) {
    return {home, home / "Library/Preferences", home / "Library/Caches"};
}

Result<AppFolders> AppFolders::xdg(std::string_view name) {
    AppFolders folders{xdgBase("XDG_DATA_HOME", ".local/share"), xdgBase("XDG_CONFIG_HOME", ".config"),
                       xdgBase("XDG_CACHE_HOME", ".cache")};
    for (fs::path* folder : {&folders.data, &folders.preferences, &folders.caches}) {
        if (folder->empty()) {
            constexpr std::string_view noPlace = "HOME is not set to a folder, and no XDG_DATA_HOME, "
                                                 "XDG_CONFIG_HOME and XDG_CACHE_HOME say where the "
                                                 "application's files go";
            return Error(kFileErrorDomain, ENOENT, localizedString(noPlace, noPlace, kFileTextTable));
        }
        *folder /= name;
    }
    return folders;
}

fs::path AppFolders::xdgConfigHome() {
    return xdgBase("XDG_CONFIG_HOME", ".config");
}

// --- AppHome -----------------------------------------------------------------

Status AppHome::setPath(const fs::path& home) {
    return setFolders(AppFolders::inHome(home));
}

Status AppHome::setFolders(const AppFolders& folders) {
    ::umask(077);
    const AppFolders absolute{fs::absolute(folders.data).lexically_normal(),
                              fs::absolute(folders.preferences).lexically_normal(),
                              fs::absolute(folders.caches).lexically_normal()};
    // Folders made here are private (0700); folders that existed keep their
    // modes: they belong to whoever made them.
    for (const char* sub : {"", "Documents", "Library", "tmp"})
        FND_TRY(makePrivateDirectory(*sub ? absolute.data / sub : absolute.data));
    FND_TRY(makePrivateDirectory(absolute.preferences));
    FND_TRY(makePrivateDirectory(absolute.caches));
    {
        std::lock_guard lock(homeMutex);
        homeFolders = absolute;
    }
    ++homeGeneration;
    return {};
}

bool AppHome::isSet() {
    std::lock_guard lock(homeMutex);
    return !homeFolders.data.empty();
}

fs::path AppHome::path() {
    std::lock_guard lock(homeMutex);
    return homeFolders.data;
}

fs::path AppHome::documents() {
    return under("Documents");
}
fs::path AppHome::library() {
    return under("Library");
}
fs::path AppHome::caches() {
    std::lock_guard lock(homeMutex);
    return homeFolders.caches;
}
fs::path AppHome::preferences() {
    std::lock_guard lock(homeMutex);
    return homeFolders.preferences;
}
fs::path AppHome::tmp() {
    return under("tmp");
}
std::uint64_t AppHome::generation() {
    return homeGeneration.load();
}

// --- FileManager ---------------------------------------------------------------

namespace {

// What an operation did, as its words for people tell it.
enum class FileDoing { Reading, Writing, Deleting, MakingFolder, ReadingFolder, Starting };

FileDoing doingOf(std::string_view operation) {
    if (operation == "remove")
        return FileDoing::Deleting;
    if (operation == "create the folder" || operation == "create")
        return FileDoing::MakingFolder;
    if (operation == "list")
        return FileDoing::ReadingFolder;
    if (operation == "start")
        return FileDoing::Starting;
    if (operation.starts_with("read"))
        return FileDoing::Reading;
    return FileDoing::Writing;
}

// The sentence (its English, the key of its table) for an errno met doing
// something to a file or folder: the file's "%@" is the path as the user
// knows it.
std::string_view fileErrorSentence(int error, FileDoing doing) {
    const bool folder = doing == FileDoing::MakingFolder || doing == FileDoing::ReadingFolder;
    if (doing == FileDoing::Starting)
        return error == ENOENT ? "There is no program %@." : "The program %@ could not be started.";
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return folder ? "The disk holding the folder %@ is full." : "The disk holding the file %@ is full.";
    case EACCES:
    case EPERM:
        if (doing == FileDoing::Reading)
            return "The file %@ or its folder may not be read.";
        if (doing == FileDoing::ReadingFolder)
            return "The folder %@ may not be read.";
        return folder ? "The folder %@ may not be written." : "The file %@ or its folder may not be written.";
    case EROFS:
        return folder ? "The folder %@ is on a disk that may only be read."
                      : "The file %@ is on a disk that may only be read.";
    case ENOENT:
        return folder ? "There is no folder %@." : "There is no file %@.";
    case EEXIST:
        return folder ? "%@ is a file, not a folder." : "The file %@ exists already.";
    case ENOTDIR:
        return "The path %@ leads through a file where a folder should be.";
    case EISDIR:
        return "%@ is a folder, not a file.";
    case ELOOP: // a link where a link is never followed
        return "%@ is a link, not a file.";
    case EFBIG:
        return "The file %@ is too large.";
    case ENAMETOOLONG:
        return "The name %@ is too long.";
    case EIO:
        return folder ? "The disk failed to read or write the folder %@."
                      : "The disk failed to read or write the file %@.";
    default:
        break;
    }
    switch (doing) {
    case FileDoing::Reading:
        return "The file %@ could not be read.";
    case FileDoing::ReadingFolder:
        return "The folder %@ could not be read.";
    case FileDoing::Deleting:
        return "The file %@ could not be deleted.";
    case FileDoing::MakingFolder:
        return "The folder %@ could not be made.";
    default:
        return "The file %@ could not be written.";
    }
}

std::optional<std::string> fileErrorText(const Error& error) {
    const Value* path = error.userInfo.find(kFilePathErrorKey);
    const Value* operation = error.userInfo.find(kFileOperationErrorKey);
    if (!path || !path->isString() || path->asString().empty() || !operation || !operation->isString())
        return std::nullopt;
    const std::string_view sentence =
        fileErrorSentence(static_cast<int>(error.code), doingOf(operation->asString()));
    return formatLocalized(sentence, sentence, kFileTextTable, {Value(FileManager::shownName(error))});
}

} // namespace

Error FileManager::errorFor(int errnoValue, const fs::path& path, std::string_view operation) {
    // The domain's words for people are there before its first error is.
    static const bool worded = [] {
        setErrorDomainText(kFileErrorDomain, fileErrorText);
        return true;
    }();
    (void)worded;
    Dictionary info;
    info.set(kDebugDescriptionErrorKey, Value("Could not " + std::string(operation) + " \"" + path.string() +
                                              "\": " + std::strerror(errnoValue) + "."));
    info.set(kFilePathErrorKey, Value(path.string()));
    info.set(kFileOperationErrorKey, Value(std::string(operation)));
    info.set(kPOSIXErrorKey, Value(errnoValue));
    return Error(kFileErrorDomain, errnoValue, std::move(info));
}

namespace {

// The temporary files' names: the prefix and mkstemp's six characters.
constexpr std::string_view kTemporaryPrefix = ".morvaines-";
constexpr std::size_t kTemporaryRandomLength = 6;

// Writes the bytes into a new temporary file beside `path` (a short name,
// so that any legal name of `path` works; created exclusively), with the
// mode, synced; then `place` puts it where it belongs (a rename, or a link
// that fails when the name is taken). The temporary file never stays.
// `fill` writes the contents to the open file: false (with errno set) when
// they could not be written.
Status writeThroughTemporary(const fs::path& path, const std::function<bool(int fd)>& fill, mode_t mode,
                             std::optional<std::pair<uid_t, gid_t>> owner, bool replace) {
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    std::string temp =
        (folder / (std::string(kTemporaryPrefix) + std::string(kTemporaryRandomLength, 'X'))).string();
    const int fd = ::mkstemp(temp.data()); // O_EXCL, 0600
    if (fd < 0)
        return FileManager::errorFor(errno, path, "write");
    bool ok = ::fchmod(fd, mode) == 0 && fill(fd) && ::fsync(fd) == 0;
    int saved = errno;
    if (ok && owner && ::fchown(fd, owner->first, owner->second) != 0) {
        // Only the owner's own files are edited as a rule; another owner
        // (the process runs as root) is kept where the system allows.
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok) {
        if (replace) {
            if (::rename(temp.c_str(), path.c_str()) != 0) {
                ok = false;
                saved = errno;
            }
        } else if (::link(temp.c_str(), path.c_str()) != 0) {
            ok = false;
            saved = errno;
        }
    }
    if (!ok || !replace)
        ::unlink(temp.c_str());
    if (!ok)
        return FileManager::errorFor(saved, path, "write");
    // Make the new name itself durable.
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return {};
}

Status writeThroughTemporary(const fs::path& path, const std::uint8_t* data, std::size_t size, mode_t mode,
                             std::optional<std::pair<uid_t, gid_t>> owner, bool replace) {
    return writeThroughTemporary(
        path, [&](int fd) { return writeAll(fd, data, size); }, mode, owner, replace);
}

} // namespace

Status FileManager::atomicWrite(const fs::path& path, const Data& bytes) {
    return writeThroughTemporary(path, bytes.data(), bytes.size(), 0600, std::nullopt, true);
}

Status FileManager::atomicWriteStream(const fs::path& path,
                                      const std::function<Status(const ByteSink&)>& produce) {
    Status produced;
    int writeError = 0;
    Status written = writeThroughTemporary(
        path,
        [&](int fd) {
            const ByteSink sink = [&](const std::uint8_t* bytes, std::size_t size) {
                if (writeError == 0 && !writeAll(fd, bytes, size))
                    writeError = errno != 0 ? errno : EIO;
                return writeError == 0;
            };
            produced = produce(sink);
            errno = writeError;
            return writeError == 0 && produced.ok();
        },
        0600, std::nullopt, true);
    // The producer's own failure is told as it is; a failed write as the file's.
    if (!produced && writeError == 0)
        return produced;
    return written;
}

Status FileManager::replaceContents(const fs::path& path, std::string_view bytes) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return errorFor(errno, path, "write");
    if (!S_ISREG(st.st_mode))
        return errorFor(EINVAL, path, "write");
    return writeThroughTemporary(path, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                                 st.st_mode & 07777, std::pair{st.st_uid, st.st_gid}, true);
}

Status FileManager::createFile(const fs::path& path, std::string_view bytes) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return writeThroughTemporary(path, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                                 0666 & ~mask, std::nullopt, false);
}

Status FileManager::atomicWrite(const fs::path& path, std::string_view bytes) {
    return writeThroughTemporary(path, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                                 0600, std::nullopt, true);
}

namespace {

// The bytes of the open file (which it closes), at most `maxBytes`.
Result<Data> readOpenFile(int fd, const fs::path& path, const struct stat& st, std::uint64_t maxBytes) {
    Data out;
    if (st.st_size > 0)
        out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(st.st_size, maxBytes)));
    std::uint8_t buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int saved = errno;
            ::close(fd);
            return FileManager::errorFor(saved, path, "read");
        }
        if (n == 0)
            break;
        if (out.size() + static_cast<std::size_t>(n) > maxBytes) {
            ::close(fd);
            return FileManager::errorFor(EFBIG, path, "read");
        }
        out.insert(out.end(), buf, buf + n);
    }
    ::close(fd);
    return out;
}

} // namespace

Result<Data> FileManager::readFile(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errorFor(errno, path, "read");
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return errorFor(EISDIR, path, "read");
    }
    return readOpenFile(fd, path, st, std::numeric_limits<std::uint64_t>::max());
}

Result<Data> FileManager::readRegularFile(const fs::path& path, std::uint64_t maxBytes, Links links) {
    // Non-blocking, so that a pipe put there cannot hold the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY |
                                            (links == Links::Refused ? O_NOFOLLOW : 0));
    if (fd < 0)
        return errorFor(errno, path, "read");
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > maxBytes) {
        const int error = !S_ISREG(st.st_mode) ? EINVAL : EFBIG;
        ::close(fd);
        return errorFor(error, path, "read");
    }
    return readOpenFile(fd, path, st, maxBytes);
}

bool FileManager::exists(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool FileManager::isDirectory(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

Status FileManager::createDirectory(const fs::path& path) {
    return makePrivateDirectory(fs::absolute(path).lexically_normal());
}

Status FileManager::remove(const fs::path& path) {
    if (!exists(path))
        return errorFor(ENOENT, path, "remove");
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec)
        return errorFor(ec.value(), path, "remove");
    return {};
}

Status FileManager::copy(const fs::path& from, const fs::path& to) {
    if (!exists(from))
        return errorFor(ENOENT, from, "copy");
    if (exists(to))
        return errorFor(EEXIST, to, "copy to");
    std::error_code ec;
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec)
        return errorFor(ec.value(), from, "copy");
    return {};
}

Status FileManager::move(const fs::path& from, const fs::path& to) {
    if (!exists(from))
        return errorFor(ENOENT, from, "move");
    if (exists(to))
        return errorFor(EEXIST, to, "move to");
    if (::rename(from.c_str(), to.c_str()) == 0)
        return {};
    if (errno != EXDEV)
        return errorFor(errno, from, "move");
    FND_TRY(copy(from, to));
    return remove(from);
}

Result<std::vector<std::string>> FileManager::contentsOfDirectory(const fs::path& path) {
    std::error_code ec;
    fs::directory_iterator it(path, ec);
    if (ec)
        return errorFor(ec.value(), path, "list");
    std::vector<std::string> names;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    if (ec)
        return errorFor(ec.value(), path, "list");
    std::sort(names.begin(), names.end());
    return names;
}

Result<std::vector<std::string>> FileManager::subpaths(const fs::path& path) {
    std::vector<std::string> top = FND_TRY(contentsOfDirectory(path));
    std::vector<std::string> out;
    // An explicit stack, so deep trees don't recurse.
    std::vector<fs::path> stack;
    for (auto it = top.rbegin(); it != top.rend(); ++it)
        stack.emplace_back(*it);
    while (!stack.empty()) {
        const fs::path rel = std::move(stack.back());
        stack.pop_back();
        out.push_back(rel.string());
        struct stat st {};
        if (::lstat((path / rel).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        // A folder that can't be read (or vanished meanwhile) is listed without contents.
        if (auto names = contentsOfDirectory(path / rel))
            for (auto it = names->rbegin(); it != names->rend(); ++it)
                stack.push_back(rel / *it);
    }
    return out;
}

bool FileManager::isTemporaryFileName(std::string_view name) {
    if (name.size() != kTemporaryPrefix.size() + kTemporaryRandomLength ||
        !name.starts_with(kTemporaryPrefix))
        return false;
    for (char c : name.substr(kTemporaryPrefix.size()))
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return false;
    return true;
}

std::vector<fs::path> FileManager::removeUnfinishedWrites(const fs::path& folder) {
    // Every start walks the whole home: read by descriptor, folder by folder,
    // with a path made only for what is removed (each entry as a path
    // object cost the walk ten times as much).
    std::vector<fs::path> removed;
    std::vector<fs::path> pending{folder};
    while (!pending.empty()) {
        const fs::path current = std::move(pending.back());
        pending.pop_back();
        // Links are not followed, not even one put in a folder's place meanwhile.
        const int fd = ::open(current.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            continue;
        }
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name(entry->d_name);
            if (name == "." || name == "..")
                continue;
            unsigned char type = entry->d_type;
            if (type == DT_UNKNOWN) {
                struct stat st {};
                if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
            }
            if (type == DT_DIR)
                pending.push_back(current / name);
            else if (type == DT_REG && isTemporaryFileName(name) && ::unlinkat(fd, entry->d_name, 0) == 0)
                removed.push_back(current / name);
        }
        ::closedir(dir); // closes fd
    }
    std::sort(removed.begin(), removed.end());
    return removed;
}

Result<std::uint64_t> FileManager::fileSize(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return errorFor(errno, path, "read the size of");
    return static_cast<std::uint64_t>(st.st_size);
}

std::string FileManager::displayPath(const fs::path& path) {
    // Made plain: "docs/../docs/x" is "docs/x", as a person would say it.
    const fs::path plain = path.lexically_normal();
    const char* home = std::getenv("HOME");
    if (!home || *home != '/')
        return plain.string();
    const fs::path relative = plain.lexically_relative(home);
    if (relative.empty() || *relative.begin() == "..")
        return plain.string();
    return relative == "." ? std::string("~") : (fs::path("~") / relative).string();
}

std::string FileManager::shownName(const Error& error) {
    if (const Value* shown = error.userInfo.find(kFileShownNameErrorKey);
        shown && shown->isString() && !shown->asString().empty())
        return shown->asString();
    const Value* path = error.userInfo.find(kFilePathErrorKey);
    return path && path->isString() && !path->asString().empty() ? displayPath(path->asString())
                                                                 : std::string();
}

Error FileManager::namingFileAs(Error error, const fs::path& file, const std::string& shownName) {
    if (const Value* path = error.userInfo.find(kFilePathErrorKey); path && path->isString()) {
        // The store names its file by its whole path, links followed.
        std::error_code ec;
        const fs::path named(path->asString());
        if (named.lexically_normal() == file.lexically_normal() || fs::equivalent(named, file, ec))
            error.userInfo.set(kFileShownNameErrorKey, Value(shownName));
    }
    if (std::optional<Error> under = error.underlyingError())
        error.userInfo.set(kUnderlyingErrorKey, namingFileAs(std::move(*under), file, shownName).asValue());
    return error;
}

Result<Date> FileManager::modificationDate(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return errorFor(errno, path, "read the date of");
    return Date::fromUnixTime(static_cast<double>(st.st_mtim.tv_sec) +
                              static_cast<double>(st.st_mtim.tv_nsec) / 1e9);
}

} // namespace fnd
