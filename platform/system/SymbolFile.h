#pragma once

#include "platform/system/SymbolTable.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace sys {

// The symbols of an executable image's file on disk, for naming the
// addresses of a process that has ended (a crash report's frames, named when
// the report is read). The process noted each image's path, load address and
// GNU build identifier; the file now at that path names nothing unless it
// carries the same identifier: a library replaced since (an update) would
// give wrong names. An image without an identifier is never named.
class SymbolFile {
public:
    struct Symbol {
        std::string name;
        // From the image's ELF header as it was loaded.
        std::uint64_t offset = 0;
    };

    // The file at `path` (absolute) when it is the image `buildId`
    // identifies; null otherwise (missing, unreadable, not ELF, another
    // identifier, no identifier given).
    static std::unique_ptr<SymbolFile> open(const std::string& path, std::span<const std::uint8_t> buildId);

    ~SymbolFile();
    SymbolFile(const SymbolFile&) = delete;
    SymbolFile& operator=(const SymbolFile&) = delete;

    // The nearest function or object at or below `offset` (from the image's
    // ELF header) within the image's code; none when no symbol precedes it
    // or the offset lies outside the code.
    std::optional<Symbol> nearest(std::uint64_t offset) const;

private:
    SymbolFile() = default;

    void* mapping_ = nullptr;
    std::size_t size_ = 0;
    // The file's address of its ELF header, and of its code.
    std::uint64_t headerAddress_ = 0;
    std::uint64_t textStart_ = 0;
    std::uint64_t textEnd_ = 0;
    SymbolTable table_; // by the file's addresses
    const char* dynamicStrings_ = nullptr;
    std::size_t dynamicStringsSize_ = 0;
    const char* fileStrings_ = nullptr;
    std::size_t fileStringsSize_ = 0;
};

} // namespace sys
