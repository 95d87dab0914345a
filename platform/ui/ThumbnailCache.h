#pragma once

// Small square pictures of picture files, for a list of many of them: each
// is decoded on worker threads when first asked for (a JPEG at the smallest
// size that still fills the square) and kept, the most recently used ones
// up to a count, so scrolling never waits on a decode and going back over
// rows seen shows them at once. Used on the main thread; a finished
// thumbnail is announced there.

#include "platform/graphics/Image.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>

namespace ui {

class ThumbnailCache {
public:
    // Thumbnails `side` points square at `scale` pixels per point, at most
    // `capacity` of them kept.
    ThumbnailCache(double side, double scale, std::size_t capacity = 240);
    ~ThumbnailCache();
    ThumbnailCache(const ThumbnailCache&) = delete;
    ThumbnailCache& operator=(const ThumbnailCache&) = delete;

    enum class State { Missing, Loading, Ready, Failed };
    State state(const std::filesystem::path& file) const;
    // The thumbnail if it is made (null otherwise). Counts as a use.
    gfx::ImagePtr thumbnail(const std::filesystem::path& file);
    // Starts making the thumbnail unless it is made, on its way or failed.
    void request(const std::filesystem::path& file);
    // Gives up a requested thumbnail that has not started decoding.
    void cancel(const std::filesystem::path& file);
    // Called on the main thread each time a requested thumbnail is made or
    // has failed.
    void setLoadedHandler(std::function<void(const std::filesystem::path&)> handler);
    // Blocks until no request is left (tests and benchmarks).
    void waitUntilLoaded();

    double side() const;
    std::size_t count() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

} // namespace ui
