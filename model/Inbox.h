#pragma once

#include "platform/foundation/Result.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace morvaines {

// The folder under Documents into which handed-over files are placed.
inline constexpr const char* kInboxDirectoryName = "Inbox";

// The application's inbox: files handed to the application from outside
// (an export to import, a backup to restore) are copied here before
// anything reads them, and only files lying here are ever deleted on the
// application's own account, so an outside path can never make it delete
// anything else.
class Inbox {
public:
    // Why a file could not be placed in the inbox (the error's code).
    enum Failure : int {
        kFailureFileMissing = 1, // no regular file at the path, or it can't be read
        kFailureFileTooLarge = 2,
        kFailureCopyFailed = 3, // the folder can't be made or the copy written
    };
    static constexpr const char* kErrorDomain = "MorvainesInboxError";

    // <AppHome Documents>/Inbox.
    static std::filesystem::path defaultDirectory();

    explicit Inbox(std::filesystem::path directory = defaultDirectory());
    const std::filesystem::path& directory() const { return directory_; }

    struct Placed {
        std::filesystem::path file; // the file to read: in the inbox
        bool copied = false;        // a copy was made (else the file was there already)
    };
    // `file` itself when it already lies in the inbox, else a copy placed
    // there (the folder is made when missing) under the file's name, made
    // unique with "-1", "-2" ... before `extension` (the file's own
    // extension when empty); a copy of the same bytes already waiting under
    // one of those names is taken instead of a new one (not copied). The
    // original is never changed. Fails for
    // anything but a regular file (a link is refused, never followed, also
    // when it points at a file) and for files above `maxBytes`.
    fnd::Result<Placed> place(const std::filesystem::path& file, std::uint64_t maxBytes,
                              const std::string& extension = {}) const;
    // What place() checks of `file` before it copies anything, with the
    // same errors: a regular file (not a link), of at most `maxBytes`.
    static fnd::Status check(const std::filesystem::path& file, std::uint64_t maxBytes);
    // What tells this very file from any other, also from a later copy of
    // the same bytes under the same name: its name, inode, size and times of
    // last modification and change (each copy placed is written anew, and
    // so has new ones). Empty when there is no regular file at `file` (a
    // link is not followed).
    static std::string identity(const std::filesystem::path& file);
    // Whether `file` is a regular file (not a link) directly in the inbox.
    bool contains(const std::filesystem::path& file) const;
    // Deletes `file` when the inbox contains it; false (nothing deleted)
    // for any other path.
    bool remove(const std::filesystem::path& file) const;
    // The regular files directly in the inbox (no links, no folders), the
    // oldest first (by their last change, then by name); none when there is
    // no inbox.
    std::vector<std::filesystem::path> files() const;

private:
    std::filesystem::path directory_;
};

} // namespace morvaines
