#pragma once

// Draws the holiday groups' pictures in the background for the holiday
// settings: each request's group picture framed 31 points square, written to
// the Caches folder ("HOLIDAY_GROUP_<key>_31[@2x].png"), kept in the page's
// cache under the group key, and given to the request's view on the main
// queue with a short fade, but only while that view waits for that group
// (its operation ID is the group key).

#include "platform/foundation/OperationQueue.h"
#include "platform/graphics/Image.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ui {
class ImageView;
}

namespace morvaines {

// The drawn pictures by group key; filled from the drawing thread, read on
// the main thread.
class HolidayGroupImageCache {
public:
    gfx::ImagePtr object(const std::string& key) const;
    void setObject(const std::string& key, gfx::ImagePtr image);

private:
    mutable std::mutex mutex_;
    std::map<std::string, gfx::ImagePtr> images_;
};

// One request: a group, and the view that waits for its picture (not owned:
// views are only touched on the main thread).
struct HolidayGroupImageOperationData {
    std::string holidayGroupKey;
    std::weak_ptr<ui::ImageView> imageView;
};

class HolidayGroupImageOperation : public fnd::Operation {
public:
    static constexpr double kFadeDuration = 0.175;

    // The cache is held weakly: once the page is gone, nothing is kept.
    HolidayGroupImageOperation(std::vector<HolidayGroupImageOperationData> imagesToLoad,
                               std::weak_ptr<HolidayGroupImageCache> cacheToAddTo);

    const std::vector<HolidayGroupImageOperationData>& imagesToLoad() const { return imagesToLoad_; }

    // Stops when cancelled, before the first request and before each further one.
    void main() override;

private:
    std::vector<HolidayGroupImageOperationData> imagesToLoad_;
    std::weak_ptr<HolidayGroupImageCache> cacheToAddTo_;
};

} // namespace morvaines
