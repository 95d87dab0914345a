/*
 * Keeps a device folder a copy of a folder of per-source vCard subfolders. mirrorContactsFolder
 * gathers the source names, then for each source it copies the files that isContactsFile accepts,
 * skipping any whose bytes readBytes finds unchanged, and removes accepted files that are gone
 * from the source. Last, it deletes device subfolders that have no source. The first read or write
 * failure stops the run with a one-line error, and the counts already made stay in the result.
 */
#include "app/ContactsMirror.h"

#include "platform/foundation/Error.h"
#include "platform/foundation/FileManager.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace app {

namespace {

// Links are refused even when they point at a regular file. A name needs more than the four
// characters of ".vcf" and no leading dot, so "a.vcf" passes while ".vcf" and ".x.vcf" do not.
bool isContactsFile(const fs::directory_entry& entry) {
    std::error_code ec;
    if (!entry.is_regular_file(ec) || entry.is_symlink(ec))
        return false;
    const std::string name = entry.path().filename().string();
    if (name == "Source.plist")
        return true;
    return name.size() > 4 && name[0] != '.' && name.compare(name.size() - 4, 4, ".vcf") == 0;
}

// Returns false when the file cannot be opened, as for a copy not yet in the device folder, or
// when the read breaks off.
bool readBytes(const fs::path& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

} // namespace

bool mirrorContactsFolder(const fs::path& from, const fs::path& device, MirrorResult& result,
                          std::string& error) {
    std::error_code ec;
    if (!fs::is_directory(from, ec)) {
        error = "the Contacts folder " + from.string() + " does not exist or is not a folder";
        return false;
    }
    fs::create_directories(device, ec);
    if (ec) {
        error = "cannot create " + device.string() + ": " + ec.message();
        return false;
    }
    // Gives the device folder owner-only access. The outcome goes unchecked, since the directory
    // scan below sets ec afresh.
    fs::permissions(device, fs::perms::owner_all, fs::perm_options::replace, ec);

    // This is a sorted set, so sources are mirrored in name order, and its names also decide which
    // device subfolders survive at the end.
    std::set<std::string> sources;
    for (const auto& entry : fs::directory_iterator(from, ec)) {
        std::error_code e2;
        if (!entry.is_directory(e2) || entry.is_symlink(e2))
            continue;
        const std::string name = entry.path().filename().string();
        if (name.empty() || name[0] == '.')
            continue;
        sources.insert(name);
    }
    if (ec) {
        error = "cannot read the Contacts folder " + from.string() + ": " + ec.message();
        return false;
    }

    for (const std::string& source : sources) {
        const fs::path src = from / source;
        const fs::path dst = device / source;
        fs::create_directories(dst, ec);
        if (ec) {
            error = "cannot create " + dst.string() + ": " + ec.message();
            return false;
        }
        std::set<std::string> wanted;
        for (const auto& entry : fs::directory_iterator(src, ec)) {
            if (!isContactsFile(entry))
                continue;
            const std::string name = entry.path().filename().string();
            wanted.insert(name);
            std::string bytes, current;
            if (!readBytes(entry.path(), bytes)) {
                error = "cannot read " + entry.path().string();
                return false;
            }
            // Unchanged files keep their times, so the database re-reads
            // only what really changed.
            if (readBytes(dst / name, current) && current == bytes)
                continue;
            fnd::Error writeError;
            if (!fnd::FileManager::atomicWrite(dst / name, fnd::Data(bytes.begin(), bytes.end()), &writeError)) {
                error = "cannot write " + (dst / name).string() + ": " + writeError.localizedDescription();
                return false;
            }
            ++result.filesWritten;
        }
        if (ec) {
            error = "cannot read " + src.string() + ": " + ec.message();
            return false;
        }
        // Stale files are gathered first and removed after the scan, so the folder is not changed
        // while it is being iterated.
        std::vector<fs::path> stale;
        for (const auto& entry : fs::directory_iterator(dst, ec))
            if (isContactsFile(entry) && !wanted.count(entry.path().filename().string()))
                stale.push_back(entry.path());
        for (const auto& path : stale) {
            if (fs::remove(path, ec))
                ++result.filesRemoved;
        }
        ++result.sources;
    }

    // Source folders that are gone from the vCard folder.
    std::vector<fs::path> staleSources;
    for (const auto& entry : fs::directory_iterator(device, ec)) {
        std::error_code e2;
        if (entry.is_directory(e2) && !entry.is_symlink(e2) && !sources.count(entry.path().filename().string()))
            staleSources.push_back(entry.path());
    }
    // Each removed source folder adds one to filesRemoved, however many files it held.
    for (const auto& path : staleSources) {
        if (fs::remove_all(path, ec) > 0)
            ++result.filesRemoved;
    }
    return true;
}

} // namespace app
