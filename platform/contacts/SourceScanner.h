#pragma once

// Where the sources of an address book location are. A location is read in
// place, in whichever of these layouts it has:
// - a folder of .vcf files, one contact per file, with the address book's
//   name in a "displayname" file: the layout Linux contact tools share and
//   CardDAV sync tools keep in step with a server (a CardDAV source);
// - a folder of .vcf files holding several cards each (a local source named
//   after the folder);
// - one .vcf file (a local source named after the file);
// - a folder with "Source.plist" ("Name" string, may be absent; "Type"
//   integer), as the device's own Contacts folders;
// - a folder of such folders (a collection, as a CardDAV sync tool keeps one
//   folder per address book of an account): each sub-folder is a source.
// Card files are named .vcf or .vcard, in any case.

#include "platform/contacts/FileStamp.h"
#include "platform/foundation/Result.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace contacts {

struct SourceSpec {
    std::string key;            // identifies the source for good: its absolute path
    std::filesystem::path path; // the folder, or the file of a one-file source
    // Where the source lives, as the user's choice of sources names it: its
    // absolute path, or for an address book given a place name of its own,
    // that name and the source's path inside it ("sample/Cloud").
    std::string place;
    bool singleFile = false;
    std::optional<std::string> name;
    int type = 0;
    bool readOnly = false;
};

// The key of the source at that absolute path (SourceSpec::key): one line
// of the record id file.
std::string sourceKey(const std::filesystem::path& path);

// A card file of a source, as listed.
struct ListedFile {
    // As plain text: a path object would also split it into its parts as
    // it is made (a listing lists tens of thousands of files).
    std::string path;
    std::uintmax_t size = 0;
    FileStamp stamp;
    // Whether size and stamp were looked up; when not, the folder
    // listed it as a regular file, and its reader takes them from the file
    // it opens.
    bool looked = true;
};

// The sources at `path`; a kContactsErrorNotFound error when the path does
// not exist or can't be read (an empty folder has none, and no error).
// `placeName`: what the address book is known by in place of its path (see
// SourceSpec::place); empty: its path.
fnd::Result<std::vector<SourceSpec>> discoverSources(const std::filesystem::path& path, bool readOnly,
                                                     const std::string& placeName = {});
// Whether any of the sources holds a card: a card file in a folder source, a
// vCard in a one-file source.
bool holdsAnyCard(const std::vector<SourceSpec>& sources);
// The card files of a source, sorted by name; files that vanish meanwhile
// are left out. A large folder's files are looked at on up to `threads`
// threads. A file the folder lists as a regular one is looked at only when
// `lookAt` (given its path) says so: a file to be read anyway is looked at
// by its reader, once open.
std::vector<ListedFile> listCardFiles(const SourceSpec& source, unsigned threads = 1,
                                      const std::function<bool(std::string_view path)>& lookAt = {});
// Whether the process may write the source's files (and its folder).
bool isWritable(const SourceSpec& source);

} // namespace contacts
