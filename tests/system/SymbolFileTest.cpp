#include "platform/system/SymbolFile.h"

#include "platform/system/LoadedImages.h"
#include "tests/support/TestSupport.h"
#include "tests/system/SystemTestSupport.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

extern "C" __attribute__((noinline)) int symbolFileTestFunction(int x) {
    asm volatile("" ::: "memory");
    return x + 3;
}

namespace {

__attribute__((noinline)) int symbolFileLocalFunction(int x) {
    asm volatile("" ::: "memory");
    return x * 3;
}

struct Image {
    std::string path;
    std::uint64_t base = 0;
    std::vector<std::uint8_t> buildId;
};

// The tracked image whose code holds `address`.
Image imageOf(std::uint64_t address) {
    Image image;
    systest::trackedImages().withImageContaining(address, [&](const sys::LoadedImage& i) {
        image = {i.path(), i.baseAddress(), {i.buildId().begin(), i.buildId().end()}};
    });
    return image;
}

// The file reader names what the process's own reader names: the program's
// global and local functions (its full symbol table) and the libraries'
// exported functions (their dynamic tables), at the same starts, for the
// interrupted instruction and for a return address just past a call.
TEST(SymbolFileTest, NamesWhatTheLoadedImagesName) {
    void* sqrtAddress = ::dlsym(RTLD_DEFAULT, "sqrt");
    void* mallocAddress = ::dlsym(RTLD_DEFAULT, "malloc");
    ASSERT_TRUE(sqrtAddress && mallocAddress);
    const std::uint64_t addresses[] = {
        reinterpret_cast<std::uint64_t>(&symbolFileTestFunction) + 4,
        reinterpret_cast<std::uint64_t>(&symbolFileLocalFunction),
        reinterpret_cast<std::uint64_t>(mallocAddress) + 16,
        reinterpret_cast<std::uint64_t>(sqrtAddress) + 1,
        reinterpret_cast<std::uint64_t>(&std::strlen),
    };
    for (const std::uint64_t address : addresses) {
        SCOPED_TRACE(address);
        sys::LoadedImages::SymbolMatch match;
        ASSERT_EQ(systest::trackedImages().lookupSymbol(address, match), sys::LoadedImages::kSymbolFound);
        const Image image = imageOf(address);
        ASSERT_FALSE(image.buildId.empty()) << image.path;
        const auto file = sys::SymbolFile::open(image.path, image.buildId);
        ASSERT_TRUE(file) << image.path;
        const auto symbol = file->nearest(address - image.base);
        ASSERT_TRUE(symbol) << image.path;
        EXPECT_EQ(symbol->name, std::string(match.name, match.nameLength)) << image.path;
        EXPECT_EQ(image.base + symbol->offset, match.start) << image.path;
    }
    const Image program = imageOf(reinterpret_cast<std::uint64_t>(&symbolFileTestFunction));
    EXPECT_EQ(sys::SymbolFile::open(program.path, program.buildId)
                  ->nearest(reinterpret_cast<std::uint64_t>(&symbolFileTestFunction) - program.base)
                  ->name,
              "symbolFileTestFunction");
    (void)symbolFileLocalFunction(1);
}

// A file is read only when it carries the noted build identifier; an
// address outside the code names nothing.
TEST(SymbolFileTest, OnlyTheNotedBuildIsRead) {
    const Image program = imageOf(reinterpret_cast<std::uint64_t>(&symbolFileTestFunction));
    ASSERT_FALSE(program.buildId.empty());
    std::vector<std::uint8_t> other = program.buildId;
    other[0] ^= 0x80;
    const std::vector<std::uint8_t> longer = [&] {
        auto v = program.buildId;
        v.push_back(0);
        return v;
    }();
    testsupport::TempDir dir;
    testsupport::writeFile(dir / "not-elf", std::string(4096, 'x'));
    struct Case {
        const char* what;
        std::string path;
        std::vector<std::uint8_t> buildId;
    } cases[] = {
        {"another build", program.path, other},
        {"a longer identifier", program.path, longer},
        {"no identifier", program.path, {}},
        {"a relative path", std::filesystem::path(program.path).filename().string(), program.buildId},
        {"no file", (dir / "gone").string(), program.buildId},
        {"not ELF", (dir / "not-elf").string(), program.buildId},
        {"a folder", dir.path().string(), program.buildId},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(sys::SymbolFile::open(c.path, c.buildId));
    }
    // The noted identifier may be a cut of the file's (the process keeps
    // at most LoadedImage::kMaxBuildIdSize bytes).
    const std::vector<std::uint8_t> cut(program.buildId.begin(), program.buildId.end() - 1);
    const auto file = sys::SymbolFile::open(program.path, cut);
    ASSERT_TRUE(file);
    EXPECT_FALSE(file->nearest(0)) << "the ELF header is not code";
    EXPECT_FALSE(file->nearest(std::uint64_t(1) << 40));
}

} // namespace
