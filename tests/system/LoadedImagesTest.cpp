#include "platform/system/LoadedImages.h"

#include "platform/system/DynamicLibrary.h"
#include "tests/support/TestSupport.h"
#include "tests/system/SystemTestSupport.h"

#include <atomic>
#include <dlfcn.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

extern "C" __attribute__((noinline)) int imagesTestFunction(int x) {
    asm volatile("" ::: "memory");
    return x + 1;
}

namespace {

__attribute__((noinline)) int localOnlyFunction(int x) {
    asm volatile("" ::: "memory");
    return x * 2;
}

// The image in the tracked list whose path ends with `suffix`, or null (while held for reading).
const sys::LoadedImage* findImage(const sys::LoadedImages& images, const std::string& suffix) {
    sys::LoadedImages::List::ReadGuard guard(images.list());
    for (auto* node = images.list().first(); node; node = sys::LoadedImages::List::next(node)) {
        const std::string& path = node->value->path();
        if (path.size() >= suffix.size() &&
            path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0)
            return node->value.get();
    }
    return nullptr;
}

int lookup(std::uint64_t address, std::string& name, std::uint64_t& start) {
    sys::LoadedImages::SymbolMatch match;
    const int result = systest::trackedImages().lookupSymbol(address, match);
    if (result == sys::LoadedImages::kSymbolFound) {
        name.assign(match.name, match.nameLength);
        start = match.start;
    }
    return result;
}

TEST(LoadedImagesTest, ListsTheProgramFirstAndTheLibrariesWithTheirIdentifiers) {
    auto& images = systest::trackedImages();
    sys::LoadedImages::List::ReadGuard guard(images.list());
    const auto* program = images.list().first();
    ASSERT_TRUE(program);
    EXPECT_EQ(fs::path(program->value->path()).filename(), "system_tests");
    const auto address = reinterpret_cast<std::uint64_t>(&imagesTestFunction);
    EXPECT_TRUE(program->value->containsCode(address));
    EXPECT_LE(program->value->baseAddress(), address);
    EXPECT_LT(address, program->value->baseAddress() + program->value->size());
    EXPECT_FALSE(program->value->buildId().empty());
    EXPECT_EQ(program->value->cpuType(), sys::CpuType::host());
    const auto* libc = findImage(images, "libc.so.6");
    ASSERT_TRUE(libc);
    EXPECT_GE(libc->buildId().size(), 16u);
    EXPECT_NE(libc->ehFrameHeader(), 0u);
}

TEST(LoadedImagesTest, NamesAddressesByTheNearestPrecedingSymbol) {
    std::string name;
    std::uint64_t start = 0;
    const auto exported = reinterpret_cast<std::uint64_t>(&imagesTestFunction);
    ASSERT_EQ(lookup(exported + 2, name, start), sys::LoadedImages::kSymbolFound);
    EXPECT_EQ(name, "imagesTestFunction");
    EXPECT_EQ(start, exported);

    const auto local = reinterpret_cast<std::uint64_t>(&localOnlyFunction);
    ASSERT_EQ(lookup(local + 1, name, start), sys::LoadedImages::kSymbolFound)
        << "a local symbol of the file";
    EXPECT_NE(name.find("localOnlyFunction"), std::string::npos) << name;
    EXPECT_EQ(start, local);

    const auto libcFunction = reinterpret_cast<std::uint64_t>(&::getpid);
    ASSERT_EQ(lookup(libcFunction, name, start), sys::LoadedImages::kSymbolFound)
        << "a library's exported symbol";
    EXPECT_EQ(start, libcFunction);

    int onTheStack = 0;
    EXPECT_EQ(lookup(reinterpret_cast<std::uint64_t>(&onTheStack), name, start), sys::LoadedImages::kNoImage);

    const sys::LoadedImage* program = findImage(systest::trackedImages(), "system_tests");
    ASSERT_TRUE(program);
    EXPECT_NE(lookup(program->textEnd(), name, start), sys::LoadedImages::kNoImage)
        << "the end of the code counts as inside";
}

// Symbols read in the background: while they are read, a lookup finds the
// right name or none (never a half-built table); once they are all
// published, as many as a reading in place finds.
TEST(LoadedImagesTest, SymbolsReadInTheBackgroundAppearWhole) {
    const auto exported = reinterpret_cast<std::uint64_t>(&imagesTestFunction);
    const auto local = reinterpret_cast<std::uint64_t>(&localOnlyFunction);
    const auto libcFunction = reinterpret_cast<std::uint64_t>(&::getpid);
    sys::LoadedImages images;
    images.startTracking(sys::LoadedImages::SymbolReading::InBackground);
    EXPECT_NE(findImage(images, "libc.so.6"), nullptr) << "the images are listed at once";
    int wrong = 0;
    for (int i = 0; i < 2000; ++i) {
        sys::LoadedImages::SymbolMatch match;
        const int result = images.lookupSymbol(exported + 1, match);
        if (result != sys::LoadedImages::kNotFound &&
            (result != sys::LoadedImages::kSymbolFound ||
             std::string(match.name, match.nameLength) != "imagesTestFunction"))
            ++wrong;
    }
    EXPECT_EQ(wrong, 0);
    images.waitForSymbols();
    for (const std::uint64_t address : {exported, local, libcFunction}) {
        sys::LoadedImages::SymbolMatch inBackground, inPlace;
        ASSERT_EQ(images.lookupSymbol(address, inBackground), sys::LoadedImages::kSymbolFound);
        ASSERT_EQ(systest::trackedImages().lookupSymbol(address, inPlace), sys::LoadedImages::kSymbolFound);
        EXPECT_EQ(std::string(inBackground.name, inBackground.nameLength),
                  std::string(inPlace.name, inPlace.nameLength));
    }
    auto symbolCount = [](const sys::LoadedImages& list) {
        std::size_t symbols = 0;
        sys::LoadedImages::List::ReadGuard guard(list.list());
        for (auto* node = list.list().first(); node; node = sys::LoadedImages::List::next(node))
            symbols += node->value->symbols().size();
        return symbols;
    };
    EXPECT_EQ(symbolCount(images), symbolCount(systest::trackedImages()));
}

TEST(LoadedImagesTest, NearestSymbolPrefersTheBetterRankAndNothingBeforeTheFirst) {
    sys::SymbolTable table;
    table.add({0x2000, 1, sys::SymbolTable::Strings::File, sys::SymbolTable::kRankLocal});
    table.add({0x1000, 2, sys::SymbolTable::Strings::Dynamic, sys::SymbolTable::kRankDynamicGlobal});
    table.add({0x2000, 3, sys::SymbolTable::Strings::Dynamic, sys::SymbolTable::kRankDynamicGlobal});
    table.finish();
    EXPECT_EQ(table.nearest(0xFFF), nullptr) << "below the first symbol";
    EXPECT_EQ(table.nearest(0x1000)->nameOffset, 2u);
    EXPECT_EQ(table.nearest(0x1FFF)->nameOffset, 2u);
    EXPECT_EQ(table.nearest(0x2000)->nameOffset, 3u)
        << "an exported symbol beats a local one at the same address";
    EXPECT_EQ(table.nearest(0x9999)->nameOffset, 3u);
}

// Thousands of symbols crowded on few addresses, in the order a library's
// tables give them (not sorted): every lookup finds what the rule says, the
// highest address at or below, the best rank there, the first added among
// equals. Addresses spread over every byte of the key, and some beyond what
// a user-space address can be.
TEST(LoadedImagesTest, NearestSymbolFollowsTheRuleOverManyCrowdedSymbols) {
    struct Case {
        const char* name;
        std::uint64_t base;
        std::uint64_t spread; // addresses base + (0 .. spread) * stride
        std::uint64_t stride;
    };
    const Case cases[] = {
        {"a library's range", 0x7f0012340000, 600, 16},
        {"every byte of the address in use", 0x100, 400, 0x0001010101010101},
        {"beyond user space", 0xC000000000000000, 300, 0x1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint64_t state = 88172645463325252ull;
        auto next = [&state] {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            return state;
        };
        sys::SymbolTable table;
        std::vector<sys::SymbolTable::Entry> added;
        for (std::uint32_t i = 0; i < 3000; ++i) {
            const sys::SymbolTable::Entry entry{c.base + (next() % c.spread) * c.stride, i,
                                                sys::SymbolTable::Strings::File,
                                                static_cast<std::uint8_t>(next() % 3)};
            table.add(entry);
            added.push_back(entry);
        }
        table.finish();
        for (std::uint64_t k = 0; k <= c.spread; ++k) {
            const std::uint64_t address = c.base + k * c.stride + (k % 2 ? c.stride / 2 : 0);
            const sys::SymbolTable::Entry* expected = nullptr;
            for (const auto& e : added) {
                if (e.address > address)
                    continue;
                if (!expected || e.address > expected->address ||
                    (e.address == expected->address && e.rank < expected->rank))
                    expected = &e;
            }
            const sys::SymbolTable::Entry* found = table.nearest(address);
            ASSERT_EQ(found == nullptr, expected == nullptr) << std::hex << address;
            if (expected) {
                ASSERT_EQ(found->address, expected->address) << std::hex << address;
                ASSERT_EQ(found->nameOffset, expected->nameOffset) << std::hex << address;
            }
        }
        EXPECT_EQ(table.nearest(c.base - 1), nullptr);
    }
}

TEST(LoadedImagesTest, ALibraryAppearsWhenLoadedAndDisappearsWhenUnloaded) {
    auto& images = systest::trackedImages();
    void* handle = sys::DynamicLibrary::open(SYSTEM_TEST_IMAGE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(handle) << ::dlerror();
    const sys::LoadedImage* library = findImage(images, "libsystem_test_image.so");
    ASSERT_TRUE(library);
    EXPECT_FALSE(library->buildId().empty());
    EXPECT_EQ(library->path(), SYSTEM_TEST_IMAGE);

    const auto exported = reinterpret_cast<std::uint64_t>(::dlsym(handle, "testImageExported"));
    std::string name;
    std::uint64_t start = 0;
    ASSERT_EQ(lookup(exported + 4, name, start), sys::LoadedImages::kSymbolFound);
    EXPECT_EQ(name, "testImageExported");
    using LocalAddress = void* (*)();
    const auto local = reinterpret_cast<std::uint64_t>(
        reinterpret_cast<LocalAddress>(::dlsym(handle, "testImageLocalAddress"))());
    ASSERT_EQ(lookup(local, name, start), sys::LoadedImages::kSymbolFound);
    EXPECT_NE(name.find("testImageLocalHelper"), std::string::npos) << name;

    EXPECT_EQ(sys::DynamicLibrary::close(handle), 0);
    EXPECT_EQ(findImage(images, "libsystem_test_image.so"), nullptr);
    EXPECT_EQ(lookup(exported + 4, name, start), sys::LoadedImages::kNoImage);
}

// Four threads load and unload copies of a library while four readers walk
// the list and look up symbols in it: readers never see a freed image.
TEST(LoadedImagesTest, LoadingAndUnloadingWhileReadersLookUpSymbols) {
    auto& images = systest::trackedImages();
    testsupport::TempDir dir;
    std::vector<std::string> copies;
    for (int i = 0; i < 4; ++i) {
        copies.push_back((dir / ("libcopy" + std::to_string(i) + ".so")).string());
        fs::copy_file(SYSTEM_TEST_IMAGE, copies.back());
    }
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> lastAddress[4] = {};
    std::atomic<int> loads{0}, found{0}, lookups{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] {
            while (!stop) {
                void* handle = sys::DynamicLibrary::open(copies[i].c_str(), RTLD_NOW | RTLD_LOCAL);
                if (!handle)
                    continue;
                lastAddress[i] = reinterpret_cast<std::uint64_t>(::dlsym(handle, "testImageExported"));
                ++loads;
                std::this_thread::yield();
                sys::DynamicLibrary::close(handle);
            }
        });
    }
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] {
            while (!stop) {
                sys::LoadedImages::SymbolMatch match;
                const std::uint64_t address = lastAddress[i].load();
                if (address && images.lookupSymbol(address + 1, match) == sys::LoadedImages::kSymbolFound) {
                    if (std::string(match.name, match.nameLength) == "testImageExported")
                        ++found;
                }
                ++lookups;
                sys::LoadedImages::List::ReadGuard guard(images.list());
                std::size_t count = 0;
                for (auto* node = images.list().first(); node; node = sys::LoadedImages::List::next(node))
                    count += node->value->path().size() > 0;
                EXPECT_GT(count, 0u);
            }
        });
    }
    // A hundred loads, or as many as a busy machine allows in a few seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (loads < 100 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop = true;
    for (auto& t : threads)
        t.join();
    EXPECT_GT(loads.load(), 4);
    EXPECT_GT(lookups.load(), 0);
    EXPECT_GT(found.load(), 0) << "some lookups found the loaded library's function";
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(findImage(images, "libcopy" + std::to_string(i) + ".so"), nullptr);
}

} // namespace
