#pragma once

// Loads row pictures in the background, one request after another: each is
// looked up in the book's picture cache, else built (and cached) by the book,
// and applied on the main queue with a short fade, but only to a view that
// still carries the request's operation ID (see MorvainesImageHandling).
//
// A screen's use: on the main thread tag the view with the event's object ID
// URI, try the cache, and on a miss show a placeholder and add an operation
// with one request to the screen's own queue of one operation at a time.

#include "platform/data/ManagedObjectID.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/graphics/Image.h"

#include <memory>
#include <string>
#include <vector>

namespace ui {
class Button;
class ImageView;
} // namespace ui

namespace morvaines {

class Contact;
class ZoveVize;

// One picture request.
struct ListLoadImageOperationData {
    data::ManagedObjectID contactObjectID; // may be null
    data::ManagedObjectID eventObjectID;
    // The ID the target view must still carry (the event's object ID URI).
    std::string operationID;
    // The target: an image view or a button (not owned: a view is only ever
    // touched, and let go of, on the main thread).
    std::weak_ptr<ui::ImageView> imageView;
    std::weak_ptr<ui::Button> button;
    // Shown instead when the picture can't be had (its data does not decode,
    // the book failed): the row's picture for none, never the placeholder
    // shown while loading.
    gfx::ImagePtr blank;
};

class ListLoadImageOperation : public fnd::Operation {
public:
    // How long a loaded picture fades in.
    static constexpr double kFadeDuration = 0.175;

    ListLoadImageOperation(std::shared_ptr<ZoveVize> book, int size,
                           std::vector<ListLoadImageOperationData> data);

    int size() const { return size_; }
    const std::vector<ListLoadImageOperationData>& data() const { return data_; }
    // Marks an operation that covers a whole list (none does so far).
    bool allData() const { return allData_; }
    void setAllData(bool allData) { allData_ = allData; }

    // The picture of a request: from the book's cache, else built by the
    // book; nothing when there is none or the book failed (logged).
    gfx::ImagePtr getImage(const ListLoadImageOperationData& request);

    void main() override;

private:
    std::shared_ptr<ZoveVize> book_;
    int size_;
    std::vector<ListLoadImageOperationData> data_;
    bool allData_ = false;
};

// A contact's row picture in `imageView`: the view is tagged with the
// contact's object ID URI; a contact without a picture shows `blank`; a
// cached framed picture of `size` shows at once; otherwise `loading` shows
// while a ListLoadImageOperation on `queue` brings the picture.
void showContactRowPicture(ui::ImageView& imageView, Contact& contact, const std::shared_ptr<ZoveVize>& book,
                           int size, const gfx::ImagePtr& loading, const gfx::ImagePtr& blank,
                           fnd::OperationQueue& queue);

} // namespace morvaines
