#pragma once

#include "platform/foundation/Error.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace morvaines {

// A file another application (or the desktop, or a second start of this
// program) hands to the application.
struct OpenedFile {
    enum class Kind {
        OlderEditionExport, // ".mvxport": imported after the user agrees
        Backup,             // ".morvainesbackup": restored after the user agrees
    };
    Kind kind;
    std::filesystem::path path;
    // The file as it was handed, when `path` is its copy in the inbox: what
    // the question names (a copy left by an earlier run is named by its own
    // name).
    std::filesystem::path handedPath;
    // Queued at the start from what an earlier run left in the inbox, and
    // not handed to this run since.
    bool leftInInbox = false;
    // Why the file could not be copied into the inbox: its turn says so
    // instead of asking about it.
    std::optional<fnd::Error> notTaken = std::nullopt;

    // The file as the person knows it, what its question and every word of
    // its refusal name: the file handed, from "~" (FileManager::displayPath);
    // a copy left by an earlier run by its own name.
    std::string shownName() const;
    // An error of the file (of its copy in the inbox, which goes once the
    // person has read it) as the person reads it: naming the file as
    // shownName() does. The log keeps the copy's whole path.
    fnd::Error namedAsHanded(fnd::Error error) const;
};

// The largest file of each kind the application takes in.
inline constexpr std::uint64_t kMaxOpenedExportBytes = 64ull * 1024 * 1024;
inline constexpr std::uint64_t kMaxOpenedBackupBytes = 1024ull * 1024 * 1024;

// The file an opened URL names, when the application takes it as one: only
// a "file:" URL (see net::URL::filePath) whose path's extension is
// ".mvxport" or ".morvainesbackup" (in any case); the text of the URL
// elsewhere (a query, a folder's name) makes nothing a file. nullopt for
// every other URL.
std::optional<OpenedFile> openedFileForURL(std::string_view url);
// The file at `path` as the application takes it, by its extension as above.
std::optional<OpenedFile> openedFileAt(std::filesystem::path path);

} // namespace morvaines
