#include "screens/main/ListLoadImageOperation.h"

#include "model/ZoveVize.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Layer.h"
#include "screens/main/MorvainesImageHandling.h"

#include <exception>
#include <typeinfo>

namespace morvaines {

namespace {

void fadeIn(ui::View& view) {
    ui::Transition fade;
    fade.type = "fade";
    fade.duration = ListLoadImageOperation::kFadeDuration;
    fade.timingFunction = "easeInEaseOut";
    view.layer()->addAnimation(fade, "fade");
}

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
    for (const ListLoadImageOperationData& request : data_) {
        if (isCancelled()) {
            return;
        }
        const std::string id = request.operationID;
        if (!request.button.expired() && carries(request.button, id)) {
            if (book_->changingPersistentStores()) {
                return;
            }
            gfx::ImagePtr image = getImage(request);
            if (isCancelled()) {
                return;
            }
            if (image) {
                fnd::DispatchQueue::main()->async([target = request.button, id, image] {
                    auto button = target.lock();
                    if (button && morvainesOperationID(*button) == id) {
                        button->setImage(image);
                        fadeIn(*button);
                    }
                });
            }
        } else if (!request.imageView.expired() && carries(request.imageView, id)) {
            gfx::ImagePtr image = getImage(request);
            if (isCancelled()) {
                return;
            }
            if (image) {
                fnd::DispatchQueue::main()->async([target = request.imageView, id, image] {
                    auto imageView = target.lock();
                    if (imageView && morvainesOperationID(*imageView) == id) {
                        imageView->setImage(image);
                        fadeIn(*imageView);
                    }
                });
            }
        } else if (allData_ && isCancelled()) {
            return;
        }
    }
}

} // namespace morvaines
