/*
 * Decides from the extension alone whether a path or a file URL names a file the application
 * takes, and gives the name that is shown for it.
 */
#include "composition/OpenedFile.h"

#include "model/Backups.h"
#include "model/OlderEditionImport.h"
#include "platform/foundation/AsciiText.h"
#include "platform/foundation/FileManager.h"
#include "platform/net/URL.h"

namespace morvaines {

std::string OpenedFile::shownName() const {
    // With no handed path, the copy's own file name is shown, e.g. "a.mvxport" for
    // "/inbox/a.mvxport".
    return handedPath.empty() ? path.filename().string() : fnd::FileManager::displayPath(handedPath);
}

fnd::Error OpenedFile::namedAsHanded(fnd::Error error) const {
    return fnd::FileManager::namingFileAs(std::move(error), path, shownName());
}

std::optional<OpenedFile> openedFileAt(std::filesystem::path path) {
    // An empty path or one ending in a separator has no file name, so it is never taken.
    if (!path.has_filename())
        return std::nullopt;
    const std::string extension = path.extension().string();
    // The comparison ignores ASCII case, so an upper-case extension is taken too.
    if (fnd::equalsIgnoringAsciiCase(extension, kOlderEditionFileExtension))
        return OpenedFile{OpenedFile::Kind::OlderEditionExport, std::move(path), {}};
    if (fnd::equalsIgnoringAsciiCase(extension, kBackupFileExtension))
        return OpenedFile{OpenedFile::Kind::Backup, std::move(path), {}};
    return std::nullopt;
}

std::optional<OpenedFile> openedFileForURL(std::string_view url) {
    const auto parsed = net::URL::parse(url);
    if (!parsed)
        return std::nullopt;
    // A URL that gives no file path yields nullopt here, as an unparsable one does.
    auto path = parsed->filePath();
    return path ? openedFileAt(std::move(*path)) : std::nullopt;
}

} // namespace morvaines
