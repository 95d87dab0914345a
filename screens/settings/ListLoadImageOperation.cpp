#include "screens/settings/ListLoadImageOperation.h"

#include "model/Contact.h"
#include "model/ZoveVize.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Layer.h"
#include "widgets/MorvainesImageHandling.h"

#include <exception>
#include <typeinfo>

namespace morvaines {

namespace {

bool carries(const std::weak_ptr<const ui::View>& view, const std::string& operationID) {
    return morvainesOperationID(view) == operationID;
}

} // namespace

ListLoadImageOperation::ListLoadImageOperation(std::shared_ptr<ZoveVize> book, int size,
                                               std::vector<ListLoadImageOperationData> data)
    : book_(std::move(book)), size_(size), data_(std::move(data)) {}

gfx::ImagePtr ListLoadImageOperation::getImage(const ListLoadImageOperationData& request) {
    try {
        gfx::ImagePtr image =
            book_->cachedImageForEventObjectID(request.eventObjectID, request.contactObjectID, size_);
        if (!image) {
            image = book_->loadImageForEventObjectID(request.eventObjectID, request.contactObjectID, size_);
        }
        return image;
    } catch (const std::exception& e) {
        fnd::log(fnd::LogLevel::Error, std::string("EXCEPTION (") + typeid(e).name() + "): " + e.what());
        return nullptr;
    }
}

void ListLoadImageOperation::main() {
    // Loads the request's picture for a target still carrying its ID and
    // applies it on the main queue if the target still carries it then.
    // False when the operation was cancelled meanwhile.
    auto serve = [this](const ListLoadImageOperationData& request, auto target, auto apply) {
        gfx::ImagePtr image = getImage(request);
        if (isCancelled()) {
            return false;
        }
        if (!image) {
            image = request.blank;
        }
        if (image) {
            fnd::DispatchQueue::main()->async([target, id = request.operationID, image, apply] {
                auto view = target.lock();
                if (view && morvainesOperationID(*view) == id) {
                    apply(*view, image);
                    ui::addFadeTransition(*view->layer(), ListLoadImageOperation::kFadeDuration);
                }
            });
        }
        return true;
    };
    for (const ListLoadImageOperationData& request : data_) {
        if (isCancelled()) {
            return;
        }
        if (!request.button.expired() && carries(request.button, request.operationID)) {
            // Buttons wait while the stores are switched or restored.
            if (book_->changingPersistentStores() ||
                !serve(request, request.button,
                       [](ui::Button& b, const gfx::ImagePtr& i) { b.setImage(i); })) {
                return;
            }
        } else if (!request.imageView.expired() && carries(request.imageView, request.operationID)) {
            if (!serve(request, request.imageView,
                       [](ui::ImageView& v, const gfx::ImagePtr& i) { v.setImage(i); })) {
                return;
            }
        } else if (allData_ && isCancelled()) {
            return;
        }
    }
}

void showContactRowPicture(ui::ImageView& imageView, Contact& contact, const std::shared_ptr<ZoveVize>& book,
                           int size, const gfx::ImagePtr& loading, const gfx::ImagePtr& blank,
                           fnd::OperationQueue& queue) {
    const std::string operationID = contact.objectID().uriRepresentation();
    setMorvainesOperationID(imageView, operationID);
    if (!contact.imageExists()) {
        imageView.setImage(blank);
        return;
    }
    if (gfx::ImagePtr cached =
            book ? book->cachedImageForEventObjectID({}, contact.objectID(), size) : nullptr) {
        imageView.setImage(cached);
        return;
    }
    imageView.setImage(loading);
    ListLoadImageOperationData request;
    request.contactObjectID = contact.objectID();
    request.operationID = operationID;
    request.imageView = std::static_pointer_cast<ui::ImageView>(imageView.shared_from_this());
    request.blank = blank;
    queue.addOperation(std::make_shared<ListLoadImageOperation>(
        book, size, std::vector<ListLoadImageOperationData>{std::move(request)}));
}

} // namespace morvaines
