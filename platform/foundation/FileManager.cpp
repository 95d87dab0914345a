#include "platform/foundation/FileManager.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace fnd {

namespace {

std::mutex homeMutex;
fs::path homePath;
std::atomic<std::uint64_t> homeGeneration{0};

// Creates the missing folders of `path` (0700). Folders that exist already
// are left as they are: their modes belong to whoever made them.
bool makePrivateDirectory(const fs::path& path, Error* error) {
    std::error_code ec;
    if (fs::is_directory(path, ec))
        return true;
    if (path.has_parent_path() && path.parent_path() != path &&
        !makePrivateDirectory(path.parent_path(), error))
        return false;
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        setError(error, FileManager::errorFor(errno, path, "create the folder"));
        return false;
    }
    return true;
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
    return homePath.empty() ? fs::path() : homePath / sub;
}

} // namespace

// --- AppHome -----------------------------------------------------------------

bool AppHome::setPath(const fs::path& home, Error* error) {
    ::umask(077);
    const fs::path absolute = fs::absolute(home).lexically_normal();
    // Folders made here are private (0700); folders that existed keep their
    // modes: they belong to whoever made them.
    for (const char* sub : {"", "Documents", "Library", "Library/Caches", "Library/Preferences", "tmp"}) {
        const fs::path p = *sub ? absolute / sub : absolute;
        if (!makePrivateDirectory(p, error))
            return false;
    }
    {
        std::lock_guard lock(homeMutex);
        homePath = absolute;
    }
    ++homeGeneration;
    return true;
}

bool AppHome::isSet() {
    std::lock_guard lock(homeMutex);
    return !homePath.empty();
}

fs::path AppHome::path() {
    std::lock_guard lock(homeMutex);
    return homePath;
}

fs::path AppHome::documents() {
    return under("Documents");
}
fs::path AppHome::library() {
    return under("Library");
}
fs::path AppHome::caches() {
    return under("Library/Caches");
}
fs::path AppHome::preferences() {
    return under("Library/Preferences");
}
fs::path AppHome::tmp() {
    return under("tmp");
}
std::uint64_t AppHome::generation() {
    return homeGeneration.load();
}

// --- FileManager ---------------------------------------------------------------

Error FileManager::errorFor(int errnoValue, const fs::path& path, std::string_view operation) {
    Dictionary info;
    info.set(kLocalizedDescriptionKey, Value("Could not " + std::string(operation) + " \"" + path.string() +
                                             "\": " + std::strerror(errnoValue) + "."));
    info.set(kFilePathErrorKey, Value(path.string()));
    info.set(kPOSIXErrorKey, Value(errnoValue));
    return Error(kFileErrorDomain, errnoValue, std::move(info));
}

namespace {

// Writes the bytes into a new temporary file beside `path` (a short name,
// so that any legal name of `path` works; created exclusively), with the
// mode, synced; then `place` puts it where it belongs (a rename, or a link
// that fails when the name is taken). The temporary file never stays.
bool writeThroughTemporary(const fs::path& path, const std::uint8_t* data, std::size_t size, mode_t mode,
                           std::optional<std::pair<uid_t, gid_t>> owner, bool replace, Error* error) {
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    std::string temp = (folder / ".morvaines-XXXXXX").string();
    const int fd = ::mkstemp(temp.data()); // O_EXCL, 0600
    if (fd < 0) {
        setError(error, FileManager::errorFor(errno, path, "write"));
        return false;
    }
    bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, data, size) && ::fsync(fd) == 0;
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
    if (!ok) {
        setError(error, FileManager::errorFor(saved, path, "write"));
        return false;
    }
    // Make the new name itself durable.
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

} // namespace

bool FileManager::atomicWrite(const fs::path& path, const Data& bytes, Error* error) {
    return writeThroughTemporary(path, bytes.data(), bytes.size(), 0600, std::nullopt, true, error);
}

bool FileManager::replaceContents(const fs::path& path, std::string_view bytes, Error* error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        setError(error, errorFor(errno, path, "write"));
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        setError(error, errorFor(EINVAL, path, "write"));
        return false;
    }
    return writeThroughTemporary(path, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                                 st.st_mode & 07777, std::pair{st.st_uid, st.st_gid}, true, error);
}

bool FileManager::createFile(const fs::path& path, std::string_view bytes, Error* error) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return writeThroughTemporary(path, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                                 0666 & ~mask, std::nullopt, false, error);
}

bool FileManager::atomicWrite(const fs::path& path, std::string_view bytes, Error* error) {
    return atomicWrite(path, Data(bytes.begin(), bytes.end()), error);
}

std::optional<Data> FileManager::readFile(const fs::path& path, Error* error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        setError(error, errorFor(errno, path, "read"));
        return std::nullopt;
    }
    Data out;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        setError(error, errorFor(EISDIR, path, "read"));
        return std::nullopt;
    }
    if (st.st_size > 0)
        out.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int saved = errno;
            ::close(fd);
            setError(error, errorFor(saved, path, "read"));
            return std::nullopt;
        }
        if (n == 0)
            break;
        out.insert(out.end(), buf, buf + n);
    }
    ::close(fd);
    return out;
}

bool FileManager::exists(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool FileManager::isDirectory(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool FileManager::createDirectory(const fs::path& path, Error* error) {
    return makePrivateDirectory(fs::absolute(path).lexically_normal(), error);
}

bool FileManager::remove(const fs::path& path, Error* error) {
    if (!exists(path)) {
        setError(error, errorFor(ENOENT, path, "remove"));
        return false;
    }
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec) {
        setError(error, errorFor(ec.value(), path, "remove"));
        return false;
    }
    return true;
}

bool FileManager::copy(const fs::path& from, const fs::path& to, Error* error) {
    if (!exists(from)) {
        setError(error, errorFor(ENOENT, from, "copy"));
        return false;
    }
    if (exists(to)) {
        setError(error, errorFor(EEXIST, to, "copy to"));
        return false;
    }
    std::error_code ec;
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) {
        setError(error, errorFor(ec.value(), from, "copy"));
        return false;
    }
    return true;
}

bool FileManager::move(const fs::path& from, const fs::path& to, Error* error) {
    if (!exists(from)) {
        setError(error, errorFor(ENOENT, from, "move"));
        return false;
    }
    if (exists(to)) {
        setError(error, errorFor(EEXIST, to, "move to"));
        return false;
    }
    if (::rename(from.c_str(), to.c_str()) == 0)
        return true;
    if (errno != EXDEV) {
        setError(error, errorFor(errno, from, "move"));
        return false;
    }
    return copy(from, to, error) && remove(from, error);
}

std::optional<std::vector<std::string>> FileManager::contentsOfDirectory(const fs::path& path, Error* error) {
    std::error_code ec;
    fs::directory_iterator it(path, ec);
    if (ec) {
        setError(error, errorFor(ec.value(), path, "list"));
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    if (ec) {
        setError(error, errorFor(ec.value(), path, "list"));
        return std::nullopt;
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::vector<std::string>> FileManager::subpaths(const fs::path& path, Error* error) {
    auto top = contentsOfDirectory(path, error);
    if (!top)
        return std::nullopt;
    std::vector<std::string> out;
    // An explicit stack, so deep trees don't recurse.
    std::vector<fs::path> stack;
    for (auto it = top->rbegin(); it != top->rend(); ++it)
        stack.emplace_back(*it);
    while (!stack.empty()) {
        const fs::path rel = std::move(stack.back());
        stack.pop_back();
        out.push_back(rel.string());
        struct stat st {};
        if (::lstat((path / rel).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        // A folder that can't be read (or vanished meanwhile) is listed without contents.
        if (auto names = contentsOfDirectory(path / rel, nullptr))
            for (auto it = names->rbegin(); it != names->rend(); ++it)
                stack.push_back(rel / *it);
    }
    return out;
}

std::optional<std::uint64_t> FileManager::fileSize(const fs::path& path, Error* error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        setError(error, errorFor(errno, path, "read the size of"));
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(st.st_size);
}

std::optional<Date> FileManager::modificationDate(const fs::path& path, Error* error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        setError(error, errorFor(errno, path, "read the date of"));
        return std::nullopt;
    }
    return Date::fromUnixTime(static_cast<double>(st.st_mtim.tv_sec) +
                              static_cast<double>(st.st_mtim.tv_nsec) / 1e9);
}

} // namespace fnd
