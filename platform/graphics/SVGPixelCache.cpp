#include "platform/graphics/SVGPixelCache.h"

#include "platform/foundation/FileManager.h"
#include "platform/graphics/FontConfiguration.h"
#include "platform/system/ElfSymbols.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <link.h>
#include <span>
#include <sys/stat.h>
#include <unistd.h>

namespace gfx {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMagic = "morvaines svg pixels 1\n";
// The largest side renderSVG draws.
constexpr std::uint32_t kMaxSide = 16384;

template <typename T> void put(std::string& out, const T& value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void putText(std::string& out, std::string_view text) {
    put(out, static_cast<std::uint64_t>(text.size()));
    out.append(text);
}

// A file's identity as its modification time, size and inode ("-" when it
// can't be read: also a state that must match).
void putFileState(std::string& out, const char* path) {
    putText(out, path);
    struct stat st {};
    if (::stat(path, &st) != 0) {
        putText(out, "-");
        return;
    }
    put(out, static_cast<std::int64_t>(st.st_mtim.tv_sec));
    put(out, static_cast<std::int64_t>(st.st_mtim.tv_nsec));
    put(out, static_cast<std::int64_t>(st.st_size));
    put(out, static_cast<std::uint64_t>(st.st_ino));
    put(out, static_cast<std::uint64_t>(st.st_dev));
}

void putFileStates(std::string& out, FcStrList* list) {
    if (!list)
        return;
    std::vector<std::string> paths;
    while (FcChar8* path = FcStrListNext(list))
        paths.emplace_back(reinterpret_cast<const char*>(path));
    FcStrListDone(list);
    std::sort(paths.begin(), paths.end());
    put(out, static_cast<std::uint64_t>(paths.size()));
    for (const std::string& path : paths)
        putFileState(out, path.c_str());
}

// Every ELF object of the process by its path and build identifier, sorted;
// empty when one has no identifier (its code can't be told apart).
std::string loadedCode() {
    struct Walk {
        std::vector<std::string> objects;
        bool unidentified = false;
    } walk;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) -> int {
            auto& w = *static_cast<Walk*>(data);
            std::span<const std::uint8_t> id;
            for (int i = 0; i < info->dlpi_phnum && id.empty(); ++i) {
                const auto& ph = info->dlpi_phdr[i];
                if (ph.p_type == PT_NOTE)
                    id = sys::elf::findBuildId(
                        reinterpret_cast<const std::uint8_t*>(info->dlpi_addr + ph.p_vaddr), ph.p_memsz);
            }
            if (id.empty()) {
                w.unidentified = true;
                return 1;
            }
            std::string entry = info->dlpi_name ? info->dlpi_name : "";
            entry += '\0';
            entry.append(reinterpret_cast<const char*>(id.data()), id.size());
            w.objects.push_back(std::move(entry));
            return 0;
        },
        &walk);
    if (walk.unidentified)
        return {};
    std::sort(walk.objects.begin(), walk.objects.end());
    std::string key;
    for (const std::string& object : walk.objects)
        putText(key, object);
    return key;
}

bool hasText(const std::vector<std::uint8_t>& svg) {
    static constexpr std::string_view kText = "<text";
    const auto* begin = reinterpret_cast<const char*>(svg.data());
    return std::search(begin, begin + svg.size(), kText.begin(), kText.end()) != begin + svg.size();
}

} // namespace

std::string SVGPixelCache::rendererKey(const std::vector<std::uint8_t>& svg) {
    std::string key = loadedCode();
    if (key.empty() || !hasText(svg))
        return key;
    // The fonts text is drawn in: which families match, and their files,
    // follow the language and the font configuration's font folders (the
    // configuration itself is part of the program's code).
    for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_CTYPE", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        putText(key, value ? value : "\x01unset");
    }
    FcConfig* config = programFontConfig();
    putFileStates(key, FcConfigGetConfigFiles(config));
    putFileStates(key, FcConfigGetFontDirs(config));
    return key;
}

std::string SVGPixelCache::entryHeader(const std::vector<std::uint8_t>& svg, std::optional<Size> pointSize,
                                       double scale, const std::string& renderer) {
    std::string header(kMagic);
    putText(header, renderer);
    putText(header, std::string_view(reinterpret_cast<const char*>(svg.data()), svg.size()));
    put(header, pointSize ? pointSize->width : -1.0);
    put(header, pointSize ? pointSize->height : -1.0);
    put(header, scale);
    return header;
}

fs::path SVGPixelCache::fileFor(const std::vector<std::uint8_t>& svg, std::optional<Size> pointSize,
                                double scale) const {
    // FNV-1a over what names the picture: only a file name, every entry
    // holds its whole key.
    std::uint64_t hash = 14695981039346656037ull;
    auto mix = [&](const void* bytes, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            hash ^= static_cast<const std::uint8_t*>(bytes)[i];
            hash *= 1099511628211ull;
        }
    };
    mix(svg.data(), svg.size());
    const double numbers[] = {pointSize ? pointSize->width : -1.0, pointSize ? pointSize->height : -1.0,
                              scale};
    mix(numbers, sizeof numbers);
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.pixels", static_cast<unsigned long long>(hash));
    return folder_ / name;
}

ImagePtr SVGPixelCache::find(const std::vector<std::uint8_t>& svg, std::optional<Size> pointSize,
                             double scale, const std::string& renderer) const {
    if (renderer.empty() || folder_.empty())
        return nullptr;
    const std::string header = entryHeader(svg, pointSize, scale, renderer);
    // Read in place: the pixels go straight into the picture's own memory.
    const int fd = ::open(fileFor(svg, pointSize, scale).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return nullptr;
    auto readAt = [fd](void* into, std::size_t size, std::uint64_t at) {
        auto* bytes = static_cast<char*>(into);
        while (size > 0) {
            const ssize_t n = ::pread(fd, bytes, size, static_cast<off_t>(at));
            if (n <= 0)
                return false;
            bytes += n;
            size -= static_cast<std::size_t>(n);
            at += static_cast<std::uint64_t>(n);
        }
        return true;
    };
    struct stat st {};
    std::string found(header.size(), '\0');
    std::uint32_t side[2] = {0, 0};
    std::vector<std::uint32_t> pixels;
    const bool ok = [&] {
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
            std::uint64_t(st.st_size) < header.size() + sizeof side ||
            !readAt(found.data(), found.size(), 0) || found != header ||
            !readAt(side, sizeof side, header.size()))
            return false;
        if (side[0] == 0 || side[1] == 0 || side[0] > kMaxSide || side[1] > kMaxSide ||
            std::uint64_t(st.st_size) - header.size() - sizeof side != std::uint64_t(side[0]) * side[1] * 4)
            return false;
        pixels.resize(std::size_t(side[0]) * side[1]);
        return readAt(pixels.data(), pixels.size() * 4, header.size() + sizeof side);
    }();
    ::close(fd);
    if (!ok)
        return nullptr;
    return Image::create(int(side[0]), int(side[1]), std::move(pixels), scale, Image::Orientation::Up, true);
}

void SVGPixelCache::keep(const std::vector<std::uint8_t>& svg, std::optional<Size> pointSize, double scale,
                         const std::string& renderer, const Image& image) const {
    if (renderer.empty() || folder_.empty() || image.orientation() != Image::Orientation::Up ||
        !image.hasAlpha())
        return;
    std::string entry = entryHeader(svg, pointSize, scale, renderer);
    const auto width = static_cast<std::uint32_t>(image.pixelWidth());
    const auto height = static_cast<std::uint32_t>(image.pixelHeight());
    put(entry, width);
    put(entry, height);
    entry.append(reinterpret_cast<const char*>(image.pixels()), std::size_t(width) * height * 4);
    if (!fnd::FileManager::createDirectory(folder_))
        return;
    fnd::ignoreResult(fnd::FileManager::atomicWrite(fileFor(svg, pointSize, scale), entry),
                      "a picture not kept is drawn again");
}

} // namespace gfx
