#include "platform/system/LoadedImages.h"

#include "platform/foundation/PlatformThread.h"

#include <algorithm>
#include <cstddef>
#include <link.h>

namespace sys {

struct LoadedImages::Snapshot {
    bool withSymbols;
    const std::vector<Key>* known;
    unsigned long long loads, unloads;
    bool first = true;
    bool unchanged = false;
    std::vector<Key> present;
    std::vector<std::pair<Key, std::unique_ptr<LoadedImage>>> added;
};

LoadedImages& LoadedImages::shared() {
    static LoadedImages* images = new LoadedImages; // lives as long as the process
    return *images;
}

LoadedImages::~LoadedImages() {
    {
        std::lock_guard lock(refreshMutex_);
        stopReading_ = true;
    }
    if (reader_.joinable())
        reader_.join();
}

void LoadedImages::startTracking(SymbolReading symbols) {
    bool startReader = false;
    {
        std::lock_guard lock(refreshMutex_);
        if (!tracking_) {
            tracking_ = true;
            withSymbols_ = symbols != SymbolReading::Off;
            readLater_ = startReader = symbols == SymbolReading::InBackground;
            loads_ = unloads_ = ~0ull;
        }
    }
    refresh();
    if (!startReader)
        return;
    std::lock_guard lock(refreshMutex_);
    // From here on refresh() reads what it adds; the reader takes every
    // image still without symbols, also those a refresh added before now.
    readLater_ = false;
    reading_ = true;
    reader_ = fnd::PlatformThread::start([this] { readSymbolsInBackground(); });
}

void LoadedImages::waitForSymbols() {
    std::unique_lock lock(refreshMutex_);
    readingEnded_.wait(lock, [this] { return !reading_; });
}

void LoadedImages::readSymbolsInBackground() {
    struct Reading {
        const Key* key;
        LoadedImage* image;
        void (*hook)(const LoadedImage&);
        bool found = false;
    };
    // Images the loader no longer lists (unloaded, not yet refreshed away).
    std::vector<Key> gone;
    std::unique_lock lock(refreshMutex_);
    while (!stopReading_) {
        std::size_t i = 0;
        while (i < tracked_.size() &&
               (tracked_[i]->hasSymbols() || std::find(gone.begin(), gone.end(), keys_[i]) != gone.end()))
            ++i;
        if (i == tracked_.size())
            break;
        Reading reading{&keys_[i], tracked_[i], readHook_};
        ::dl_iterate_phdr(
            [](dl_phdr_info* info, std::size_t, void* data) -> int {
                auto& r = *static_cast<Reading*>(data);
                if (info->dlpi_addr != r.key->bias || info->dlpi_phdr != r.key->programHeaders ||
                    r.key->name != (info->dlpi_name ? info->dlpi_name : ""))
                    return 0;
                if (r.hook)
                    r.hook(*r.image);
                r.image->readSymbols(*info);
                r.found = true;
                return 1;
            },
            &reading);
        if (!reading.found)
            gone.push_back(keys_[i]);
        // Lets a refresh waiting for the lock in between.
        lock.unlock();
        lock.lock();
    }
    reading_ = false;
    lock.unlock();
    readingEnded_.notify_all();
}

void LoadedImages::refresh() {
    std::lock_guard lock(refreshMutex_);
    if (!tracking_)
        return;
    Snapshot snapshot{withSymbols_ && !readLater_, &keys_, loads_, unloads_, true, false, {}, {}};
    // Images are parsed inside the loader's callback, whose lock keeps each
    // of them loaded while it is read.
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t size, void* data) -> int {
            auto& s = *static_cast<Snapshot*>(data);
            if (s.first) {
                s.first = false;
                if (size >= offsetof(dl_phdr_info, dlpi_subs) + sizeof info->dlpi_subs) {
                    if (info->dlpi_adds == s.loads && info->dlpi_subs == s.unloads) {
                        s.unchanged = true;
                        return 1;
                    }
                    s.loads = info->dlpi_adds;
                    s.unloads = info->dlpi_subs;
                }
            }
            Key key{info->dlpi_addr, info->dlpi_phdr, info->dlpi_name ? info->dlpi_name : ""};
            if (std::find(s.known->begin(), s.known->end(), key) == s.known->end()) {
                if (auto image = LoadedImage::parse(*info, s.withSymbols))
                    s.added.emplace_back(key, std::move(image));
            }
            s.present.push_back(std::move(key));
            return 0;
        },
        &snapshot);
    if (snapshot.unchanged)
        return;
    for (std::size_t i = 0; i < keys_.size();) {
        if (std::find(snapshot.present.begin(), snapshot.present.end(), keys_[i]) != snapshot.present.end()) {
            ++i;
            continue;
        }
        const LoadedImage* gone = tracked_[i];
        list_.remove([gone](const std::unique_ptr<LoadedImage>& image) { return image.get() == gone; });
        keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(i));
        tracked_.erase(tracked_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    for (auto& [key, image] : snapshot.added) {
        keys_.push_back(std::move(key));
        tracked_.push_back(image.get());
        list_.append(std::move(image));
    }
    loads_ = snapshot.loads;
    unloads_ = snapshot.unloads;
}

int LoadedImages::lookupSymbol(std::uint64_t address, SymbolMatch& match) const {
    if (!withSymbols_)
        return kNotFound;
    // Held until the name is copied: an image removed meanwhile is freed
    // only after this reader is done with it.
    List::ReadGuard guard(list_);
    for (const List::Node* node = list_.first(); node; node = List::next(node)) {
        const LoadedImage& image = *node->value;
        if (!image.containsCode(address))
            continue;
        const SymbolTable::Entry* entry = image.symbols().nearest(address);
        if (!entry)
            return kNotFound;
        const long length = image.copySymbolName(*entry, match.name, sizeof match.name);
        if (length < 0)
            return kNotFound;
        match.start = entry->address;
        match.nameLength = static_cast<std::size_t>(length);
        return kSymbolFound;
    }
    return kNoImage;
}

} // namespace sys
