#pragma once

// For tests of row pictures loaded in the background: a gate that holds a
// picture queue until the test opens it, and events with pictures of one
// colour each.

#include "CalendarBookHome.h"
#include "model/Image.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/graphics/Image.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace calendartest {

// Holds an operation queue's worker until opened, so a test decides when the
// operations queued behind it run.
class QueueGate {
public:
    // Queues the operation that waits for open().
    void hold(fnd::OperationQueue& queue) {
        queue.addOperation([this] {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [this] { return open_; });
        });
    }
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        cv_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

inline gfx::ImagePtr solidPicture(std::uint32_t argb) {
    return gfx::Image::create(40, 40, std::vector<std::uint32_t>(40 * 40, argb), 1, gfx::Image::Orientation::Up,
                              false);
}

// Gives `event` a picture of one colour (in the book's main context, unsaved).
inline std::shared_ptr<morvaines::Event> withPicture(std::shared_ptr<morvaines::Event> event, std::uint32_t argb) {
    auto image = morvaines::Image::createImageInManagedObjectContext(CalendarBookHome::context()).value();
    image->setImage(solidPicture(argb));
    event->setImage(image);
    return event;
}

// The colour in the middle of a picture ("red", "blue", "none" or the
// colour itself): pictures are stored as JPEG, so near the colour given.
inline std::string pictureColor(const gfx::ImagePtr& image) {
    if (!image) {
        return "none";
    }
    const gfx::Color c = image->colorAt(image->pixelWidth() / 2, image->pixelHeight() / 2);
    if (c.red > 0.7 && c.green < 0.2 && c.blue < 0.2) {
        return "red";
    }
    if (c.blue > 0.7 && c.red < 0.2 && c.green < 0.2) {
        return "blue";
    }
    return c.description();
}

} // namespace calendartest
