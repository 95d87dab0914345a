#include "platform/ui/ThumbnailCache.h"

#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/PictureFraming.h"
#include "platform/ui/PictureFile.h"

#include <list>
#include <map>

namespace ui {

namespace fs = std::filesystem;

// Everything but the decoding belongs to the main thread; a decode hands its
// result there through the run loop, and finds the cache gone if it went.
struct ThumbnailCache::Shared {
    struct Entry {
        gfx::ImagePtr image; // null: failed
        std::list<fs::path>::iterator use;
    };

    double side;
    double scale;
    std::size_t capacity;
    std::map<fs::path, Entry> entries;
    std::list<fs::path> uses; // most recent first
    std::map<fs::path, std::shared_ptr<fnd::Operation>> pending;
    std::function<void(const fs::path&)> loaded;
    fnd::OperationQueue queue{"ThumbnailCache"};

    void touch(Entry& entry) { uses.splice(uses.begin(), uses, entry.use); }

    void store(const fs::path& file, gfx::ImagePtr image) {
        pending.erase(file);
        uses.push_front(file);
        entries[file] = Entry{std::move(image), uses.begin()};
        while (entries.size() > capacity) {
            entries.erase(uses.back());
            uses.pop_back();
        }
        if (loaded)
            loaded(file);
    }
};

ThumbnailCache::ThumbnailCache(double side, double scale, std::size_t capacity)
    : shared_(std::make_shared<Shared>()) {
    shared_->side = side;
    shared_->scale = scale;
    shared_->capacity = std::max<std::size_t>(capacity, 1);
    // Two decodes at once keep a screenful coming without taking the machine.
    shared_->queue.setMaxConcurrentOperationCount(2);
}

ThumbnailCache::~ThumbnailCache() {
    shared_->queue.cancelAllOperations();
    shared_->queue.waitUntilAllOperationsAreFinished();
}

ThumbnailCache::State ThumbnailCache::state(const fs::path& file) const {
    if (auto it = shared_->entries.find(file); it != shared_->entries.end())
        return it->second.image ? State::Ready : State::Failed;
    return shared_->pending.count(file) ? State::Loading : State::Missing;
}

gfx::ImagePtr ThumbnailCache::thumbnail(const fs::path& file) {
    auto it = shared_->entries.find(file);
    if (it == shared_->entries.end())
        return nullptr;
    shared_->touch(it->second);
    return it->second.image;
}

void ThumbnailCache::request(const fs::path& file) {
    if (state(file) != State::Missing)
        return;
    std::weak_ptr<Shared> weak = shared_;
    const double side = shared_->side, scale = shared_->scale;
    auto op = std::make_shared<fnd::BlockOperation>([weak, file, side, scale] {
        const double pixels = side * scale;
        auto picture = readPictureFile(file, gfx::Size(pixels, pixels));
        gfx::ImagePtr thumbnail =
            picture ? gfx::croppedImage(*picture, gfx::Size(side, side), 0, scale) : nullptr;
        fnd::RunLoop::main().post([weak, file, thumbnail] {
            if (auto shared = weak.lock())
                shared->store(file, thumbnail);
        });
    });
    shared_->pending[file] = op;
    shared_->queue.addOperation(op);
}

void ThumbnailCache::cancel(const fs::path& file) {
    auto it = shared_->pending.find(file);
    if (it == shared_->pending.end() || it->second->isExecuting() || it->second->isFinished())
        return;
    it->second->cancel();
    shared_->pending.erase(it);
}

void ThumbnailCache::setLoadedHandler(std::function<void(const fs::path&)> handler) {
    shared_->loaded = std::move(handler);
}

void ThumbnailCache::waitUntilLoaded() {
    shared_->queue.waitUntilAllOperationsAreFinished();
    fnd::RunLoop::main().runUntil([this] { return shared_->pending.empty(); }, 10);
}

double ThumbnailCache::side() const {
    return shared_->side;
}

std::size_t ThumbnailCache::count() const {
    return shared_->entries.size();
}

} // namespace ui
