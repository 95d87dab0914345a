#pragma once

#include <filesystem>
#include <string>

namespace app {

// What one mirror run changed.
struct MirrorResult {
    int sources = 0;
    int filesWritten = 0;
    int filesRemoved = 0;
};

// Brings the device's Contacts folder `device` in step with the vCard folder
// `from` (one subfolder per source, each with Source.plist and *.vcf files):
// new and changed files are copied (atomically), files and source folders
// gone from `from` are removed. What the Contacts database keeps beside the
// sources (RecordIDs.txt, AddressBook.plist) stays, so record ids and the
// authorisation survive between runs; `from` itself is never written.
// Only regular files named *.vcf or Source.plist are taken; links and
// other files are ignored. False with a one-line `error` when `from` is not
// a readable folder or a file cannot be written.
bool mirrorContactsFolder(const std::filesystem::path& from, const std::filesystem::path& device,
                          MirrorResult& result, std::string& error);

} // namespace app
