#include "platform/system/LoadedImage.h"

#include "platform/system/ElfSymbols.h"
#include "platform/system/SafeMemory.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace sys {

struct LoadedImage::Symbols {
    SymbolTable table;
    std::uintptr_t dynamicStrings = 0; // in the image's memory
    std::size_t dynamicStringsSize = 0;
    void* fileMapping = nullptr; // the image's file, mapped to read its full symbol table
    std::size_t fileMappingSize = 0;
    const char* fileStrings = nullptr;
    std::size_t fileStringsSize = 0;

    ~Symbols() {
        if (fileMapping)
            ::munmap(fileMapping, fileMappingSize);
    }
};

namespace {

const SymbolTable kNoSymbols;

using elf::Ehdr;
using elf::findBuildId;
using elf::isCandidate;
using elf::Phdr;
using elf::rankOf;
using elf::Shdr;
using elf::Sym;
using Dyn = ElfW(Dyn);

// A dynamic-section address: the loader has usually relocated it, but not
// in every image (the vDSO keeps the file's addresses).
std::uintptr_t dynamicAddress(ElfW(Addr) value, std::uintptr_t bias) {
    return value < bias ? value + bias : value;
}

// The number of entries of the dynamic symbol table, from its hash table.
std::size_t dynamicSymbolCount(const std::uint32_t* hash, const std::uint32_t* gnuHash) {
    if (hash)
        return hash[1]; // nchain
    if (!gnuHash)
        return 0;
    const std::uint32_t buckets = gnuHash[0];
    const std::uint32_t symbolOffset = gnuHash[1];
    const std::uint32_t bloomWords = gnuHash[2];
    const auto* bucket =
        reinterpret_cast<const std::uint32_t*>(reinterpret_cast<const ElfW(Addr)*>(gnuHash + 4) + bloomWords);
    const std::uint32_t* chain = bucket + buckets;
    std::uint32_t last = 0;
    for (std::uint32_t i = 0; i < buckets; ++i)
        last = std::max(last, bucket[i]);
    if (last < symbolOffset)
        return symbolOffset;
    while (!(chain[last - symbolOffset] & 1))
        ++last;
    return last + 1;
}

std::string executablePath() {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

} // namespace

std::unique_ptr<LoadedImage> LoadedImage::parse(const dl_phdr_info& info, bool withSymbols) {
    const Phdr* headerSegment = nullptr;
    for (int i = 0; i < info.dlpi_phnum; ++i) {
        if (info.dlpi_phdr[i].p_type == PT_LOAD && info.dlpi_phdr[i].p_offset == 0) {
            headerSegment = &info.dlpi_phdr[i];
            break;
        }
    }
    if (!headerSegment)
        return nullptr;
    std::unique_ptr<LoadedImage> image(new LoadedImage);
    image->loadBias_ = info.dlpi_addr;
    image->baseAddress_ = info.dlpi_addr + headerSegment->p_vaddr;
    const auto* header = reinterpret_cast<const Ehdr*>(image->baseAddress_);
    if (std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0)
        return nullptr;
    std::memcpy(image->headerBytes_, header->e_ident, sizeof image->headerBytes_);
    image->cpuType_ = CpuType::fromElfMachine(header->e_machine);

    const char* name = info.dlpi_name;
    if (!name || !*name)
        image->path_ = executablePath(); // the program itself
    else
        image->path_ = name;

    std::uint64_t end = image->baseAddress_;
    const Phdr* unwind = nullptr;
    for (int i = 0; i < info.dlpi_phnum; ++i) {
        const Phdr& ph = info.dlpi_phdr[i];
        const std::uint64_t start = info.dlpi_addr + ph.p_vaddr;
        if (ph.p_type == PT_LOAD) {
            end = std::max<std::uint64_t>(end, start + ph.p_memsz);
            if ((ph.p_flags & PF_X) && image->textEnd_ == 0) {
                image->textStart_ = start;
                image->textEnd_ = start + ph.p_memsz;
            }
        } else if (ph.p_type == PT_NOTE && image->buildIdSize_ == 0) {
            const auto id = findBuildId(reinterpret_cast<const std::uint8_t*>(start), ph.p_memsz);
            if (!id.empty()) {
                image->buildIdSize_ = std::min(id.size(), kMaxBuildIdSize);
                std::memcpy(image->buildId_, id.data(), image->buildIdSize_);
                image->buildIdAddress_ = reinterpret_cast<std::uintptr_t>(id.data());
            }
        } else if (ph.p_type == PT_GNU_EH_FRAME) {
            unwind = &ph;
        }
    }
    image->size_ = (image->textEnd_ > image->textStart_ ? image->textEnd_ : end) - image->baseAddress_;
    if (unwind) {
        const std::uintptr_t at = info.dlpi_addr + unwind->p_vaddr;
        for (int i = 0; i < info.dlpi_phnum; ++i) {
            const Phdr& ph = info.dlpi_phdr[i];
            const std::uintptr_t start = info.dlpi_addr + ph.p_vaddr;
            if (ph.p_type == PT_LOAD && at >= start && at < start + ph.p_filesz) {
                image->ehFrameHeader_ = at;
                image->readableStart_ = start;
                image->readableEnd_ = start + ph.p_filesz;
                break;
            }
        }
    }
    if (withSymbols)
        image->readSymbols(info);
    return image;
}

void LoadedImage::readSymbols(const dl_phdr_info& info) {
    if (hasSymbols())
        return;
    auto symbols = std::make_unique<Symbols>();
    readDynamicSymbols(info, *symbols);
    readFileSymbols(info, *symbols);
    symbols->table.finish();
    symbols_.store(symbols.release(), std::memory_order_release);
}

const SymbolTable& LoadedImage::symbols() const {
    const Symbols* symbols = symbols_.load(std::memory_order_acquire);
    return symbols ? symbols->table : kNoSymbols;
}

void LoadedImage::readDynamicSymbols(const dl_phdr_info& info, Symbols& out) const {
    const Dyn* dynamic = nullptr;
    for (int i = 0; i < info.dlpi_phnum; ++i) {
        if (info.dlpi_phdr[i].p_type == PT_DYNAMIC)
            dynamic = reinterpret_cast<const Dyn*>(info.dlpi_addr + info.dlpi_phdr[i].p_vaddr);
    }
    if (!dynamic)
        return;
    const std::uintptr_t bias = info.dlpi_addr;
    const Sym* symbols = nullptr;
    const std::uint32_t* hash = nullptr;
    const std::uint32_t* gnuHash = nullptr;
    std::size_t entrySize = sizeof(Sym);
    for (const Dyn* d = dynamic; d->d_tag != DT_NULL; ++d) {
        switch (d->d_tag) {
        case DT_SYMTAB:
            symbols = reinterpret_cast<const Sym*>(dynamicAddress(d->d_un.d_ptr, bias));
            break;
        case DT_STRTAB:
            out.dynamicStrings = dynamicAddress(d->d_un.d_ptr, bias);
            break;
        case DT_STRSZ:
            out.dynamicStringsSize = d->d_un.d_val;
            break;
        case DT_SYMENT:
            entrySize = d->d_un.d_val;
            break;
        case DT_HASH:
            hash = reinterpret_cast<const std::uint32_t*>(dynamicAddress(d->d_un.d_ptr, bias));
            break;
        case DT_GNU_HASH:
            gnuHash = reinterpret_cast<const std::uint32_t*>(dynamicAddress(d->d_un.d_ptr, bias));
            break;
        default:
            break;
        }
    }
    if (!symbols || !out.dynamicStrings || entrySize != sizeof(Sym))
        return;
    const std::size_t count = dynamicSymbolCount(hash, gnuHash);
    out.table.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const Sym& sym = symbols[i];
        const std::uint64_t address = bias + sym.st_value;
        if (!isCandidate(sym) || !containsCode(address) || sym.st_name >= out.dynamicStringsSize)
            continue;
        out.table.add({address, sym.st_name, SymbolTable::Strings::Dynamic, rankOf(sym, true)});
    }
}

namespace {

// False when the file's section headers, read as they are, hold no full
// symbol table: the file need not be mapped (most system libraries are
// stripped, and unmapping a file costs every thread of the process a flush
// of its address translations). True when they do or cannot be read, so
// that the caller looks at the mapped file as it would without this test.
bool mayHaveSymbolTable(int fd) {
    Ehdr header;
    if (::pread(fd, &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header) ||
        header.e_shentsize != sizeof(Shdr) || header.e_shnum == 0)
        return true;
    std::vector<Shdr> sections(header.e_shnum);
    const auto bytes = static_cast<ssize_t>(sections.size() * sizeof(Shdr));
    if (::pread(fd, sections.data(), static_cast<std::size_t>(bytes), static_cast<off_t>(header.e_shoff)) !=
        bytes)
        return true;
    return std::any_of(sections.begin(), sections.end(),
                       [](const Shdr& s) { return s.sh_type == SHT_SYMTAB; });
}

} // namespace

void LoadedImage::readFileSymbols(const dl_phdr_info& info, Symbols& out) const {
    if (path_.empty() || path_[0] != '/')
        return; // no file (the vDSO)
    const int fd =
        ::open(info.dlpi_name && *info.dlpi_name ? path_.c_str() : "/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st {};
    void* mapping = MAP_FAILED;
    if (::fstat(fd, &st) == 0 && st.st_size >= static_cast<off_t>(sizeof(Ehdr)) && mayHaveSymbolTable(fd))
        mapping = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (mapping == MAP_FAILED)
        return;
    const std::size_t fileSize = static_cast<std::size_t>(st.st_size);
    const auto* file = static_cast<const std::uint8_t*>(mapping);
    const auto* header = reinterpret_cast<const Ehdr*>(file);
    bool keep = false;
    auto inFile = [&](std::uint64_t offset, std::uint64_t size) {
        return offset <= fileSize && size <= fileSize - offset;
    };
    // The file must be the image that is loaded: the same program headers,
    // and the same build identifier when the image has one.
    const bool sameImage =
        std::memcmp(header->e_ident, headerBytes_, sizeof headerBytes_) == 0 &&
        header->e_phnum == info.dlpi_phnum && header->e_phentsize == sizeof(Phdr) &&
        inFile(header->e_phoff, std::uint64_t(header->e_phnum) * sizeof(Phdr)) &&
        std::memcmp(file + header->e_phoff, info.dlpi_phdr, header->e_phnum * sizeof(Phdr)) == 0;
    if (sameImage && header->e_shentsize == sizeof(Shdr) &&
        inFile(header->e_shoff, std::uint64_t(header->e_shnum) * sizeof(Shdr))) {
        const auto* sections = reinterpret_cast<const Shdr*>(file + header->e_shoff);
        bool identical = buildIdSize_ == 0;
        for (int i = 0; i < header->e_shnum && !identical; ++i) {
            const Shdr& s = sections[i];
            if (s.sh_type == SHT_NOTE && inFile(s.sh_offset, s.sh_size)) {
                const auto id = findBuildId(file + s.sh_offset, s.sh_size);
                if (!id.empty())
                    identical =
                        id.size() >= buildIdSize_ && std::memcmp(id.data(), buildId_, buildIdSize_) == 0;
            }
        }
        for (int i = 0; i < header->e_shnum && identical; ++i) {
            const Shdr& table = sections[i];
            if (table.sh_type != SHT_SYMTAB || table.sh_entsize != sizeof(Sym) ||
                table.sh_link >= header->e_shnum)
                continue;
            const Shdr& strings = sections[table.sh_link];
            if (!inFile(table.sh_offset, table.sh_size) || !inFile(strings.sh_offset, strings.sh_size))
                continue;
            const auto* symbols = reinterpret_cast<const Sym*>(file + table.sh_offset);
            const std::size_t count = table.sh_size / sizeof(Sym);
            const std::size_t before = out.table.size();
            out.table.reserve(before + count);
            for (std::size_t k = 0; k < count; ++k) {
                const Sym& sym = symbols[k];
                const std::uint64_t address = loadBias_ + sym.st_value;
                if (!isCandidate(sym) || !containsCode(address) || sym.st_name >= strings.sh_size)
                    continue;
                out.table.add({address, sym.st_name, SymbolTable::Strings::File, rankOf(sym, false)});
            }
            if (out.table.size() > before) {
                out.fileStrings = reinterpret_cast<const char*>(file + strings.sh_offset);
                out.fileStringsSize = strings.sh_size;
                keep = true;
            }
            break;
        }
    }
    if (keep) {
        out.fileMapping = mapping;
        out.fileMappingSize = fileSize;
    } else {
        ::munmap(mapping, fileSize);
    }
}

std::unique_ptr<LoadedImage> LoadedImage::makeRecord(std::string path, std::uint64_t baseAddress,
                                                     std::uint64_t size,
                                                     std::span<const std::uint8_t> buildId, CpuType cpuType) {
    std::unique_ptr<LoadedImage> image(new LoadedImage);
    image->path_ = std::move(path);
    image->baseAddress_ = baseAddress;
    image->size_ = size;
    image->buildIdSize_ = std::min(buildId.size(), kMaxBuildIdSize);
    std::copy_n(buildId.begin(), image->buildIdSize_, image->buildId_); // an empty span may have no data
    image->cpuType_ = cpuType;
    image->textStart_ = baseAddress;
    image->textEnd_ = baseAddress + size;
    return image;
}

LoadedImage::~LoadedImage() {
    delete symbols_.load(std::memory_order_acquire);
}

bool LoadedImage::stillMapped() const {
    std::uint8_t bytes[kMaxBuildIdSize];
    if (buildIdSize_ > 0 && buildIdAddress_ != 0)
        return SafeMemory::read(bytes, buildIdAddress_, buildIdSize_) &&
               std::memcmp(bytes, buildId_, buildIdSize_) == 0;
    return SafeMemory::read(bytes, baseAddress_, sizeof headerBytes_) &&
           std::memcmp(bytes, headerBytes_, sizeof headerBytes_) == 0;
}

long LoadedImage::copySymbolName(const SymbolTable::Entry& entry, char* buffer, std::size_t capacity) const {
    const Symbols* symbols = symbols_.load(std::memory_order_acquire);
    if (capacity == 0 || !symbols)
        return -1;
    if (entry.strings == SymbolTable::Strings::File) {
        if (!symbols->fileStrings || entry.nameOffset >= symbols->fileStringsSize)
            return -1;
        const char* name = symbols->fileStrings + entry.nameOffset;
        const std::size_t limit = std::min(capacity - 1, symbols->fileStringsSize - entry.nameOffset);
        std::size_t length = 0;
        while (length < limit && name[length] != '\0')
            ++length;
        std::memcpy(buffer, name, length);
        buffer[length] = '\0';
        return static_cast<long>(length);
    }
    if (!symbols->dynamicStrings || entry.nameOffset >= symbols->dynamicStringsSize)
        return -1;
    const std::size_t room = std::min(capacity, symbols->dynamicStringsSize - entry.nameOffset + 1);
    return SafeMemory::copyString(buffer, room, symbols->dynamicStrings + entry.nameOffset);
}

} // namespace sys
