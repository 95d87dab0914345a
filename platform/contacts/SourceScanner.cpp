#include "platform/contacts/SourceScanner.h"

#include "platform/contacts/CardFile.h"
#include "platform/contacts/ContactsDatabase.h"
#include "platform/contacts/Workers.h"
#include "platform/foundation/AsciiText.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Text.h"

#include <algorithm>
#include <atomic>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace contacts {

std::string sourceKey(const fs::path& path) {
    std::string key = "source:" + path.string();
    for (char& c : key)
        if (static_cast<unsigned char>(c) < 0x20)
            c = '?';
    return key;
}

namespace {

constexpr const char* kSourceMetadataFile = "Source.plist";
constexpr const char* kDisplayNameFile = "displayname";

bool hasCardFiles(const fs::path& folder) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (isCardFileName(it->path()) && it->is_regular_file(ec))
            return true;
    return false;
}

// The source of one folder, or nothing when it is no address book.
std::optional<SourceSpec> folderSource(const fs::path& folder, bool readOnly) {
    SourceSpec spec;
    spec.key = sourceKey(folder);
    spec.path = folder;
    spec.readOnly = readOnly;
    std::error_code ec;
    if (fs::is_regular_file(folder / kSourceMetadataFile, ec)) {
        auto value = fnd::PropertyList::readFile(folder / kSourceMetadataFile);
        if (value && value->isDictionary()) {
            const auto& d = value->asDictionary();
            if (d.get("Name").isString())
                spec.name = d.get("Name").asString();
            if (d.get("Type").isInteger())
                spec.type = static_cast<int>(d.get("Type").asInteger());
        } else {
            fnd::logValues(fnd::LogLevel::Warning, "Contacts: ", (folder / kSourceMetadataFile).string(),
                           " can't be read; taken as a local source");
        }
        return spec;
    }
    if (fs::is_regular_file(folder / kDisplayNameFile, ec)) {
        auto bytes = fnd::FileManager::readFile(folder / kDisplayNameFile);
        std::string name = bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
        name = fnd::trimWhitespaceAndNewlines(fnd::makeValidUtf8(name.substr(0, 1024)));
        spec.name = name.empty() ? folder.filename().string() : name;
        spec.type = kSourceTypeCardDAV;
        return spec;
    }
    if (hasCardFiles(folder)) {
        spec.name = folder.filename().string();
        spec.type = kSourceTypeLocal;
        return spec;
    }
    return std::nullopt;
}

} // namespace

FileStamp fileStampOf(const struct stat& st) {
    auto nanoseconds = [](const struct timespec& t) {
        return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
    };
    return {nanoseconds(st.st_mtim), nanoseconds(st.st_ctim), static_cast<std::uint64_t>(st.st_ino)};
}

namespace {

// The sources at the path, their places not set yet.
fnd::Result<std::vector<SourceSpec>> discoverSourcesAt(const fs::path& given, bool readOnly);

// Every source's place: its path, or the place name and its path inside the address book.
std::vector<SourceSpec> placed(std::vector<SourceSpec> sources, const fs::path& path,
                               const std::string& placeName) {
    for (SourceSpec& source : sources) {
        if (placeName.empty()) {
            source.place = source.path.string();
            continue;
        }
        const fs::path inside = source.path.lexically_relative(path);
        source.place =
            inside.empty() || inside == "." ? placeName : placeName + "/" + inside.generic_string();
    }
    return sources;
}

} // namespace

fnd::Result<std::vector<SourceSpec>> discoverSources(const fs::path& given, bool readOnly,
                                                     const std::string& placeName) {
    const fnd::Result<std::vector<SourceSpec>> found = discoverSourcesAt(given, readOnly);
    if (!found)
        return found.error();
    std::error_code ec;
    return placed(*found, fs::absolute(given, ec).lexically_normal(), placeName);
}

bool holdsAnyCard(const std::vector<SourceSpec>& sources) {
    for (const SourceSpec& source : sources) {
        if (!source.singleFile) {
            // The first card file found is enough: a folder of tens of
            // thousands is not looked at file by file.
            if (hasCardFiles(source.path))
                return true;
            continue;
        }
        std::ifstream in(source.path, std::ios::binary);
        std::string line;
        while (std::getline(in, line))
            if (fnd::asciiLowercase(fnd::trimWhitespaceAndNewlines(line)) == "begin:vcard")
                return true;
    }
    return false;
}

namespace {

fnd::Result<std::vector<SourceSpec>> discoverSourcesAt(const fs::path& given, bool readOnly) {
    auto notFound = [&given](const std::string& why) {
        return fnd::Error(kContactsErrorDomain, kContactsErrorNotFound,
                          "the address book " + given.string() + why);
    };
    std::vector<SourceSpec> sources;
    std::error_code ec;
    const fs::path path = fs::absolute(given, ec).lexically_normal();
    const auto status = fs::status(path, ec);
    if (ec || !fs::exists(status))
        return notFound(" does not exist");
    if (fs::is_regular_file(status)) {
        SourceSpec spec;
        spec.key = sourceKey(path);
        spec.path = path;
        spec.singleFile = true;
        spec.name = path.stem().string();
        spec.type = kSourceTypeLocal;
        spec.readOnly = readOnly;
        sources.push_back(std::move(spec));
        return sources;
    }
    if (!fs::is_directory(status))
        return notFound(" is neither a folder nor a .vcf file");
    if (::access(path.c_str(), R_OK | X_OK) != 0)
        return notFound(" can't be read");
    if (auto source = folderSource(path, readOnly)) {
        sources.push_back(std::move(*source));
        return sources;
    }
    // A collection: every sub-folder that is an address book.
    std::vector<fs::path> folders;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code dec;
        if (!name.empty() && name[0] != '.' && it->is_directory(dec))
            folders.push_back(it->path());
    }
    std::sort(folders.begin(), folders.end());
    for (const auto& folder : folders)
        if (auto source = folderSource(folder, readOnly))
            sources.push_back(std::move(*source));
    // A folder without cards yet (a new address book before its first
    // sync) is no error: its cards are read when they come.
    return sources;
}

} // namespace

std::vector<ListedFile> listCardFiles(const SourceSpec& source, unsigned threads,
                                      const std::function<bool(std::string_view path)>& lookAt) {
    std::vector<ListedFile> files;
    struct stat st;
    if (source.singleFile) {
        if (::stat(source.path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            files.push_back({source.path.native(), static_cast<std::uintmax_t>(st.st_size), fileStampOf(st)});
        return files;
    }
    DIR* dir = ::opendir(source.path.c_str());
    if (!dir)
        return files;
    const int dirFd = ::dirfd(dir);
    // The names first, one after another in one buffer (a name is no
    // allocation of its own), with whether the folder says they are regular
    // files; then the size and stamp of those to look at, looked up by name
    // in the open folder.
    struct Name {
        std::uint64_t key = 0; // its first eight bytes after the common start, for sorting
        std::uint32_t offset = 0;
        std::uint32_t size = 0;
        bool regular = false;
    };
    std::string buffer;
    std::vector<Name> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (entry->d_type != DT_REG && entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN)
            continue;
        if (isCardFileName(name)) {
            names.push_back({0, static_cast<std::uint32_t>(buffer.size()),
                             static_cast<std::uint32_t>(name.size()), entry->d_type == DT_REG});
            buffer.append(name).push_back('\0');
        }
    }
    auto nameOf = [&buffer](const Name& name) {
        return std::string_view(buffer.data() + name.offset, name.size);
    };
    // Names often share a long start (a tool's prefix, a generated UUID's
    // fixed part): sorted by the eight bytes after it, read as one number
    // (big-endian, a shorter name's missing bytes taken as zeros: the order
    // of the bytes), and by the rest where those are the same.
    std::size_t common = names.empty() ? 0 : names.front().size;
    for (const Name& name : names) {
        const std::string_view text = nameOf(name), first = nameOf(names.front());
        std::size_t i = 0;
        while (i < common && i < text.size() && text[i] == first[i])
            ++i;
        common = i;
    }
    for (Name& name : names) {
        const std::string_view text = nameOf(name);
        for (std::size_t i = 0; i < 8; ++i)
            name.key = name.key << 8 |
                       (common + i < text.size() ? static_cast<unsigned char>(text[common + i]) : 0u);
    }
    std::sort(names.begin(), names.end(), [&nameOf, common](const Name& a, const Name& b) {
        if (a.key != b.key)
            return a.key < b.key;
        // The same eight bytes: neither name ends within them but where both do.
        const std::string_view restA = nameOf(a).substr(std::min<std::size_t>(a.size, common + 8));
        const std::string_view restB = nameOf(b).substr(std::min<std::size_t>(b.size, common + 8));
        if (const int c = restA.compare(restB))
            return c < 0;
        return a.regular < b.regular;
    });
    std::string folder = source.path.native();
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    files.resize(names.size());
    std::vector<char> keep(names.size(), 0);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string_view name = nameOf(names[i]);
        files[i].path.reserve(folder.size() + name.size());
        files[i].path.append(folder).append(name);
        // A link, or a folder that can't tell, is always looked at.
        files[i].looked = !names[i].regular || !lookAt || lookAt(files[i].path);
        keep[i] = !files[i].looked;
    }
    std::atomic<std::size_t> next{0};
    auto look = [&](bool) {
        constexpr std::size_t kBatch = 256;
        for (std::size_t begin; (begin = next.fetch_add(kBatch)) < names.size();) {
            for (std::size_t i = begin; i < std::min(begin + kBatch, names.size()); ++i) {
                if (!files[i].looked)
                    continue;
                struct stat fileStat;
                // Gone meanwhile, or a folder named .vcf: left out.
                if (::fstatat(dirFd, buffer.data() + names[i].offset, &fileStat, 0) == 0 &&
                    S_ISREG(fileStat.st_mode)) {
                    files[i].size = static_cast<std::uintmax_t>(fileStat.st_size);
                    files[i].stamp = fileStampOf(fileStat);
                    keep[i] = 1;
                }
            }
        }
    };
    const auto toLook = static_cast<std::size_t>(std::count(keep.begin(), keep.end(), 0));
    runOnThreads(static_cast<unsigned>(std::min<std::size_t>(std::max(1u, threads), toLook / 4096 + 1)),
                 look);
    ::closedir(dir);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < files.size(); ++i)
        if (keep[i] && kept++ != i)
            files[kept - 1] = std::move(files[i]);
    files.resize(kept);
    return files;
}

bool isWritable(const SourceSpec& source) {
    if (source.readOnly)
        return false;
    const fs::path folder = source.singleFile ? source.path.parent_path() : source.path;
    return ::access(folder.c_str(), W_OK | X_OK) == 0 &&
           (!source.singleFile || ::access(source.path.c_str(), W_OK) == 0);
}

} // namespace contacts
