#include "platform/system/ElfSymbols.h"

#include <cstring>

namespace sys::elf {

namespace {

constexpr std::uint32_t kGnuBuildId = 3; // NT_GNU_BUILD_ID

} // namespace

bool isCandidate(const Sym& sym) {
    if (sym.st_shndx == SHN_UNDEF || sym.st_value == 0)
        return false;
    const unsigned type = sym.st_info & 0xF;
    return type == STT_FUNC || type == STT_GNU_IFUNC || type == STT_OBJECT;
}

std::uint8_t rankOf(const Sym& sym, bool dynamic) {
    const unsigned binding = sym.st_info >> 4;
    if (binding == STB_LOCAL)
        return SymbolTable::kRankLocal;
    return dynamic ? SymbolTable::kRankDynamicGlobal : SymbolTable::kRankFileGlobal;
}

std::span<const std::uint8_t> findBuildId(const std::uint8_t* notes, std::size_t size) {
    std::size_t at = 0;
    while (at + 12 <= size) {
        std::uint32_t nameSize, descSize, type;
        std::memcpy(&nameSize, notes + at, 4);
        std::memcpy(&descSize, notes + at + 4, 4);
        std::memcpy(&type, notes + at + 8, 4);
        const std::size_t name = at + 12;
        const std::size_t desc = name + ((nameSize + 3u) & ~3u);
        const std::size_t next = desc + ((descSize + 3u) & ~3u);
        if (desc > size || next > size || desc + descSize > size)
            break;
        if (type == kGnuBuildId && nameSize == 4 && std::memcmp(notes + name, "GNU", 4) == 0)
            return {notes + desc, descSize};
        at = next;
    }
    return {};
}

} // namespace sys::elf
