#include "platform/system/SymbolFile.h"

#include "platform/system/ElfSymbols.h"

#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sys {

using elf::Ehdr;
using elf::Phdr;
using elf::Shdr;
using elf::Sym;

std::unique_ptr<SymbolFile> SymbolFile::open(const std::string& path, std::span<const std::uint8_t> buildId) {
    if (buildId.empty() || path.empty() || path[0] != '/')
        return nullptr;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    void* mapping = MAP_FAILED;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= static_cast<off_t>(sizeof(Ehdr)))
        mapping = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (mapping == MAP_FAILED)
        return nullptr;
    std::unique_ptr<SymbolFile> symbols(new SymbolFile);
    symbols->mapping_ = mapping;
    symbols->size_ = static_cast<std::size_t>(st.st_size);

    const std::size_t fileSize = symbols->size_;
    const auto* file = static_cast<const std::uint8_t*>(mapping);
    // Tables are read in place: each must lie within the file, aligned for its entries.
    auto inFile = [&](std::uint64_t offset, std::uint64_t size, std::size_t alignment = 1) {
        return offset <= fileSize && size <= fileSize - offset && offset % alignment == 0;
    };
    Ehdr header;
    std::memcpy(&header, file, sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_phentsize != sizeof(Phdr) ||
        !inFile(header.e_phoff, std::uint64_t(header.e_phnum) * sizeof(Phdr), alignof(Phdr)))
        return nullptr;
    const auto* segments = reinterpret_cast<const Phdr*>(file + header.e_phoff);
    bool haveHeader = false, identical = false;
    for (int i = 0; i < header.e_phnum; ++i) {
        const Phdr& ph = segments[i];
        if (ph.p_type == PT_LOAD && ph.p_offset == 0 && !haveHeader) {
            haveHeader = true;
            symbols->headerAddress_ = ph.p_vaddr;
        }
        if (ph.p_type == PT_LOAD && (ph.p_flags & PF_X) && symbols->textEnd_ == 0) {
            symbols->textStart_ = ph.p_vaddr;
            symbols->textEnd_ = ph.p_vaddr + ph.p_memsz;
        }
        if (ph.p_type == PT_NOTE && !identical && inFile(ph.p_offset, ph.p_filesz)) {
            // The noted identifier may be cut to the length the process kept.
            const auto id = elf::findBuildId(file + ph.p_offset, ph.p_filesz);
            identical = !id.empty() && id.size() >= buildId.size() &&
                        std::memcmp(id.data(), buildId.data(), buildId.size()) == 0;
        }
    }
    if (!haveHeader || !identical || symbols->textEnd_ <= symbols->textStart_ ||
        header.e_shentsize != sizeof(Shdr) ||
        !inFile(header.e_shoff, std::uint64_t(header.e_shnum) * sizeof(Shdr), alignof(Shdr)))
        return nullptr;

    const auto* sections = reinterpret_cast<const Shdr*>(file + header.e_shoff);
    for (int i = 0; i < header.e_shnum; ++i) {
        const Shdr& table = sections[i];
        const bool dynamic = table.sh_type == SHT_DYNSYM;
        if ((!dynamic && table.sh_type != SHT_SYMTAB) || table.sh_entsize != sizeof(Sym) ||
            table.sh_link >= header.e_shnum)
            continue;
        const Shdr& strings = sections[table.sh_link];
        if (!inFile(table.sh_offset, table.sh_size, alignof(Sym)) ||
            !inFile(strings.sh_offset, strings.sh_size))
            continue;
        const char*& names = dynamic ? symbols->dynamicStrings_ : symbols->fileStrings_;
        if (names)
            continue; // one table of each kind
        names = reinterpret_cast<const char*>(file + strings.sh_offset);
        (dynamic ? symbols->dynamicStringsSize_ : symbols->fileStringsSize_) = strings.sh_size;
        const auto* entries = reinterpret_cast<const Sym*>(file + table.sh_offset);
        const std::size_t count = table.sh_size / sizeof(Sym);
        symbols->table_.reserve(symbols->table_.size() + count);
        for (std::size_t k = 0; k < count; ++k) {
            const Sym& sym = entries[k];
            if (!elf::isCandidate(sym) || sym.st_value < symbols->textStart_ ||
                sym.st_value > symbols->textEnd_ || sym.st_name >= strings.sh_size)
                continue;
            symbols->table_.add({sym.st_value, sym.st_name,
                                 dynamic ? SymbolTable::Strings::Dynamic : SymbolTable::Strings::File,
                                 elf::rankOf(sym, dynamic)});
        }
    }
    symbols->table_.finish();
    return symbols;
}

SymbolFile::~SymbolFile() {
    if (mapping_)
        ::munmap(mapping_, size_);
}

std::optional<SymbolFile::Symbol> SymbolFile::nearest(std::uint64_t offset) const {
    const std::uint64_t address = headerAddress_ + offset;
    if (address < textStart_ || address > textEnd_)
        return std::nullopt;
    const SymbolTable::Entry* entry = table_.nearest(address);
    if (!entry)
        return std::nullopt;
    const bool dynamic = entry->strings == SymbolTable::Strings::Dynamic;
    const char* names = dynamic ? dynamicStrings_ : fileStrings_;
    const std::size_t size = dynamic ? dynamicStringsSize_ : fileStringsSize_;
    const char* name = names + entry->nameOffset;
    return Symbol{std::string(name, strnlen(name, size - entry->nameOffset)),
                  entry->address - headerAddress_};
}

} // namespace sys
