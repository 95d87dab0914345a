#include "model/Inbox.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/StringFormat.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace morvaines {

namespace fs = std::filesystem;

namespace {

fnd::Error inboxError(int code, std::string description, const fnd::Error* underlying = nullptr) {
    fnd::Dictionary info;
    info.set(fnd::kLocalizedDescriptionKey, fnd::Value(std::move(description)));
    if (underlying)
        info.set(fnd::kUnderlyingErrorKey, underlying->asValue());
    return fnd::Error(Inbox::kErrorDomain, code, std::move(info));
}

// A text of the tables with one argument.
std::string text(const char* key, const char* english, const std::string& argument) {
    return fnd::formatLocalized(key, english, fnd::kDefaultStringsTable, {fnd::Value(argument)});
}

fnd::Error tooLargeError(const fs::path& file) {
    return inboxError(Inbox::kFailureFileTooLarge, text("Inbox_TooLarge", "The file %@ is too large.",
                                                        fnd::FileManager::displayPath(file)));
}

// What a name that is no regular file is, in words.
std::string kindOf(const fs::file_status& status) {
    switch (status.type()) {
    case fs::file_type::directory:
        return fnd::localizedString("Inbox_KindFolder", "a folder");
    case fs::file_type::fifo:
        return fnd::localizedString("Inbox_KindPipe", "a named pipe (FIFO)");
    case fs::file_type::block:
    case fs::file_type::character:
        return fnd::localizedString("Inbox_KindDevice", "a device");
    case fs::file_type::socket:
        return fnd::localizedString("Inbox_KindSocket", "a socket");
    default:
        return fnd::localizedString("Inbox_KindOther", "something else");
    }
}

} // namespace

fs::path Inbox::defaultDirectory() {
    return fnd::AppHome::documents() / kInboxDirectoryName;
}

Inbox::Inbox(fs::path directory) : directory_(std::move(directory)) {}

bool Inbox::contains(const fs::path& file) const {
    std::error_code ec;
    const auto inbox = fs::weakly_canonical(directory_, ec);
    if (ec)
        return false;
    // The file itself must not be a link: a link is never followed for deletion.
    const auto status = fs::symlink_status(file, ec);
    if (ec || !fs::is_regular_file(status))
        return false;
    const auto parent = fs::canonical(fs::absolute(file, ec).parent_path(), ec);
    return !ec && parent == inbox;
}

std::string Inbox::identity(const fs::path& file) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    auto time = [](const struct timespec& t) {
        return std::to_string(t.tv_sec) + "." + std::to_string(t.tv_nsec);
    };
    return file.filename().string() + "|" + std::to_string(st.st_ino) + "|" + std::to_string(st.st_size) +
           "|" + time(st.st_mtim) + "|" + time(st.st_ctim);
}

bool Inbox::remove(const fs::path& file) const {
    return contains(file) && fnd::FileManager::remove(file);
}

fnd::Status Inbox::check(const fs::path& file, std::uint64_t maxBytes) {
    std::error_code ec;
    const std::string shown = fnd::FileManager::displayPath(file);
    // The name itself must be a file: a link is never followed, whatever it points at.
    const auto status = fs::symlink_status(file, ec);
    if (ec || !fs::exists(status))
        return inboxError(kFailureFileMissing, text("Inbox_NoFile", "There is no file at %@.", shown));
    if (fs::is_symlink(status))
        return inboxError(kFailureFileMissing, text("Inbox_Link", "%@ is a link, not a file.", shown));
    if (!fs::is_regular_file(status))
        return inboxError(kFailureFileMissing,
                          fnd::formatString(fnd::localizedString("Inbox_NotRegularFile",
                                                                 "%@ is not a regular file: it is %@."),
                                            {fnd::Value(shown), fnd::Value(kindOf(status))}));
    const auto size = fs::file_size(file, ec);
    if (ec || size > maxBytes)
        return tooLargeError(file);
    return {};
}

fnd::Result<Inbox::Placed> Inbox::place(const fs::path& file, std::uint64_t maxBytes,
                                        const std::string& extension) const {
    FND_TRY(check(file, maxBytes));
    if (contains(file))
        return Placed{file, false};

    if (fnd::Status made = fnd::FileManager::createDirectory(directory_); !made)
        return inboxError(kFailureCopyFailed,
                          fnd::localizedString("Inbox_NoFolder", "The inbox folder can't be made."),
                          &made.error());
    // Read through the name itself once more: what was checked above may
    // have been swapped for a link or a larger file since.
    fnd::Result<fnd::Data> bytes = fnd::FileManager::readRegularFile(file, maxBytes);
    if (!bytes)
        return bytes.error().code == EFBIG
                   ? tooLargeError(file)
                   // The read's own words name the file and what kept it.
                   : fnd::Error::wrapping(kErrorDomain, kFailureFileMissing, bytes.error());
    const std::string suffix = extension.empty() ? file.extension().string() : extension;
    const std::string stem = file.stem().string();
    fs::path target;
    std::error_code ec;
    for (int n = 0;; ++n) {
        target = directory_ / ((n == 0 ? stem : stem + "-" + std::to_string(n)) + suffix);
        const fs::file_status status = fs::symlink_status(target, ec);
        if (!fs::exists(status))
            break;
        // The same file handed again while its copy waits: that copy.
        if (fs::is_regular_file(status) && fs::file_size(target, ec) == bytes->size() && !ec) {
            const fnd::Result<fnd::Data> waiting = fnd::FileManager::readRegularFile(target, maxBytes);
            if (waiting && *waiting == *bytes)
                return Placed{target, false};
        }
    }
    if (fnd::Status written = fnd::FileManager::atomicWrite(target, *bytes); !written)
        return inboxError(
            kFailureCopyFailed,
            fnd::localizedString("Inbox_CopyFailed", "The file can't be copied into the inbox."),
            &written.error());
    return Placed{target, true};
}

std::vector<fs::path> Inbox::files() const {
    std::vector<std::pair<fs::file_time_type, fs::path>> found;
    std::error_code ec;
    for (fs::directory_iterator it(directory_, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (!it->is_regular_file(typeError) || it->is_symlink(typeError))
            continue;
        const fs::file_time_type changed = it->last_write_time(typeError);
        found.emplace_back(typeError ? fs::file_time_type::min() : changed, it->path());
    }
    std::sort(found.begin(), found.end());
    std::vector<fs::path> files;
    for (auto& [changed, file] : found)
        files.push_back(std::move(file));
    return files;
}

} // namespace morvaines
