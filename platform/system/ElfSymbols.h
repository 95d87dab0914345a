#pragma once

#include "platform/system/SymbolTable.h"

#include <cstddef>
#include <cstdint>
#include <link.h>
#include <span>

// What the symbol readers share: the ELF rules for which symbols name code
// and data, their ranks, and the GNU build identifier in a block of notes.
namespace sys::elf {

using Ehdr = ElfW(Ehdr);
using Phdr = ElfW(Phdr);
using Shdr = ElfW(Shdr);
using Sym = ElfW(Sym);

// Whether a symbol may name an address: a defined function or object.
bool isCandidate(const Sym& sym);
// Its rank among symbols at one address (SymbolTable's ranks).
std::uint8_t rankOf(const Sym& sym, bool dynamic);
// The GNU build identifier in a block of notes; empty when absent.
std::span<const std::uint8_t> findBuildId(const std::uint8_t* notes, std::size_t size);

} // namespace sys::elf
