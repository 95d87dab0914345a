#pragma once

#include "platform/system/CpuType.h"
#include "platform/system/SymbolTable.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

struct dl_phdr_info;

namespace sys {

// One executable image (the program, a shared library, the vDSO) as it is
// loaded in this process, parsed once when it was added: what a crash report
// lists about it, where its code and its unwind table are, and its symbols.
// Everything crash-time code reads is here, fixed after parsing; the symbol
// tables may come later (readSymbols(), on another thread) and are published
// whole, so a reader sees either none or all of them.
class LoadedImage {
public:
    // The longest build identifier kept.
    static constexpr std::size_t kMaxBuildIdSize = 64;

    // Parses an image the dynamic loader reports. With `withSymbols` its
    // symbol tables are read as well (readSymbols()). Null when the image has
    // no ELF header in memory.
    static std::unique_ptr<LoadedImage> parse(const dl_phdr_info& info, bool withSymbols);
    // A record of an image that is not parsed from memory (tests,
    // benchmarks): all of it counts as code, and it has no tables.
    static std::unique_ptr<LoadedImage> makeRecord(std::string path, std::uint64_t baseAddress,
                                                   std::uint64_t size, std::span<const std::uint8_t> buildId,
                                                   CpuType cpuType);

    ~LoadedImage();
    LoadedImage(const LoadedImage&) = delete;
    LoadedImage& operator=(const LoadedImage&) = delete;

    // The file the image was loaded from ("/proc/self/exe" resolved for the program).
    const std::string& path() const { return path_; }
    // Run-time address of the ELF header.
    std::uint64_t baseAddress() const { return baseAddress_; }
    // From the header to the end of the executable segment: every code
    // address of the image lies in [baseAddress, baseAddress + size).
    std::uint64_t size() const { return size_; }
    // What the loader added to the file's addresses.
    std::uint64_t loadBias() const { return loadBias_; }
    // The GNU build identifier; empty when the image has none.
    std::span<const std::uint8_t> buildId() const { return {buildId_, buildIdSize_}; }
    CpuType cpuType() const { return cpuType_; }

    // The executable segment: code addresses from textStart() to textEnd(),
    // the end itself counting as inside (a return address may point there).
    std::uint64_t textStart() const { return textStart_; }
    std::uint64_t textEnd() const { return textEnd_; }
    bool containsCode(std::uint64_t address) const {
        return textEnd_ > textStart_ && address >= textStart_ && address <= textEnd_;
    }

    // The unwind table (.eh_frame_hdr, 0 when none) and the loaded segment
    // holding it, within which its data may be read.
    std::uintptr_t ehFrameHeader() const { return ehFrameHeader_; }
    std::uintptr_t readableStart() const { return readableStart_; }
    std::uintptr_t readableEnd() const { return readableEnd_; }
    // Whether this image is still mapped at its address: its identifying
    // bytes, read through the kernel, are unchanged. Async-signal-safe.
    bool stillMapped() const;

    // Reads the dynamic symbol table, and the file's full symbol table where
    // the file on disk is the image that is loaded, and publishes them. Only
    // one thread reads an image's symbols, once; `info` is the loader's
    // record of this image, used while the loader keeps the image loaded.
    void readSymbols(const dl_phdr_info& info);
    // Whether the symbol tables are read and published.
    bool hasSymbols() const { return symbols_.load(std::memory_order_acquire) != nullptr; }
    // The symbols; empty until they are published. Async-signal-safe.
    const SymbolTable& symbols() const;
    // Copies the name of a symbol of this image into `buffer` (cut to
    // capacity - 1 bytes, always terminated); its length, or -1 when it
    // cannot be read. Async-signal-safe.
    long copySymbolName(const SymbolTable::Entry& entry, char* buffer, std::size_t capacity) const;

private:
    // The symbol tables with the string tables their names are in.
    struct Symbols;

    LoadedImage() = default;
    void readDynamicSymbols(const dl_phdr_info& info, Symbols& symbols) const;
    void readFileSymbols(const dl_phdr_info& info, Symbols& symbols) const;

    std::string path_;
    std::uint64_t baseAddress_ = 0;
    std::uint64_t size_ = 0;
    std::uint64_t loadBias_ = 0;
    std::uint8_t buildId_[kMaxBuildIdSize] = {};
    std::size_t buildIdSize_ = 0;
    std::uintptr_t buildIdAddress_ = 0; // where the identifier lies in memory
    CpuType cpuType_;
    std::uint64_t textStart_ = 0;
    std::uint64_t textEnd_ = 0;
    std::uintptr_t ehFrameHeader_ = 0;
    std::uintptr_t readableStart_ = 0;
    std::uintptr_t readableEnd_ = 0;
    std::uint8_t headerBytes_[16] = {}; // e_ident, to check the mapping when there is no identifier

    std::atomic<const Symbols*> symbols_{nullptr};
};

} // namespace sys
