#pragma once

#include "platform/system/AsyncSafeList.h"
#include "platform/system/LoadedImage.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sys {

// The executable images loaded in this process, oldest first, readable from
// signal handlers while other threads load and unload libraries. The shared
// list is filled from the dynamic loader when tracking starts and brought up
// to date by refresh(), which DynamicLibrary calls after each dlopen and
// dlclose; readers never lock (AsyncSafeList).
class LoadedImages {
public:
    using List = AsyncSafeList<std::unique_ptr<LoadedImage>>;

    // Whether and when the images' symbol tables are read.
    enum class SymbolReading {
        Off,
        // As each image is added.
        Now,
        // The images present when tracking starts on a thread of their own
        // (reading them all takes tens of milliseconds with a hundred
        // libraries); until an image's tables are published, lookups in it
        // find nothing. Images added later are read as they are added.
        InBackground,
    };

    // Results of lookupSymbol().
    static constexpr int kSymbolFound = 0;
    static constexpr int kNoImage = -6545;
    static constexpr int kNotFound = -6549;

    // The longest symbol name lookupSymbol() returns (longer ones are cut).
    static constexpr std::size_t kMaxSymbolName = 1024;

    struct SymbolMatch {
        std::uint64_t start = 0;
        char name[kMaxSymbolName];
        std::size_t nameLength = 0;
    };

    // The process's images.
    static LoadedImages& shared();

    LoadedImages() = default;
    // Stops the background reading of symbols and waits for its thread.
    ~LoadedImages();
    LoadedImages(const LoadedImages&) = delete;
    LoadedImages& operator=(const LoadedImages&) = delete;

    // Fills the list with every loaded image and follows the loader from
    // then on; unless `symbols` is Off the images' symbol tables are read
    // and lookupSymbol() answers. Later calls only refresh.
    void startTracking(SymbolReading symbols);
    bool tracking() const { return tracking_; }
    bool symbolLookupEnabled() const { return withSymbols_; }
    // Returns once the symbols read in the background are all published
    // (at once when none are being read).
    void waitForSymbols();
    // Called on the background reader's thread before it reads an image,
    // while the dynamic loader keeps that image loaded (tests stop or
    // crash the reader there). Set it before tracking starts.
    void setSymbolReadHook(void (*hook)(const LoadedImage&)) { readHook_ = hook; }
    // Adds the images loaded since the last look and removes the unloaded ones.
    void refresh();
    // Adds an image record that is not tracked (tests and benchmarks).
    void add(std::unique_ptr<LoadedImage> image) { list_.append(std::move(image)); }

    // The list, for readers (AsyncSafeList::ReadGuard around the walk).
    const List& list() const { return list_; }

    // The nearest symbol at or below `address` in the image whose code holds
    // it: kSymbolFound with the match filled, kNoImage, or kNotFound (lookup
    // off, no symbols, or none precedes the address). The image stays
    // registered as read until the name is copied. Async-signal-safe.
    int lookupSymbol(std::uint64_t address, SymbolMatch& match) const;

    // Runs `use(image)` on the image whose code holds `address`, while the
    // list is held for reading; false when no image holds it.
    template <typename Use> bool withImageContaining(std::uint64_t address, Use&& use) const {
        List::ReadGuard guard(list_);
        for (const List::Node* node = list_.first(); node; node = List::next(node)) {
            if (node->value->containsCode(address)) {
                use(*node->value);
                return true;
            }
        }
        return false;
    }

private:
    // What identifies a loaded object between two looks at the loader's list.
    struct Key {
        std::uintptr_t bias;
        const void* programHeaders;
        std::string name;
        bool operator==(const Key&) const = default;
    };
    struct Snapshot;

    // The background reader: reads the tracked images that have no symbols
    // yet, one at a time, each under refreshMutex_ so none is removed meanwhile.
    void readSymbolsInBackground();

    List list_;
    // Guarded by refreshMutex_: the key of every tracked image in the list.
    std::mutex refreshMutex_;
    std::vector<Key> keys_;
    std::vector<LoadedImage*> tracked_;
    bool tracking_ = false;
    bool withSymbols_ = false;
    bool readLater_ = false; // new images are left to the background reader
    unsigned long long loads_ = 0, unloads_ = 0;
    // The background reader, its end (guarded by refreshMutex_) and its hook.
    std::thread reader_;
    bool reading_ = false;
    bool stopReading_ = false;
    std::condition_variable readingEnded_;
    void (*readHook_)(const LoadedImage&) = nullptr;
};

} // namespace sys
