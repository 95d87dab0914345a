#include "screens/settings/HolidayGroupImageOperation.h"

#include "model/EventImages.h"
#include "model/TextHelpers.h"
#include "platform/device/Screen.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/graphics/ImageResources.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Layer.h"
#include "widgets/MorvainesImageHandling.h"

namespace morvaines {

gfx::ImagePtr HolidayGroupImageCache::object(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const auto found = images_.find(key);
    return found == images_.end() ? nullptr : found->second;
}

void HolidayGroupImageCache::setObject(const std::string& key, gfx::ImagePtr image) {
    std::lock_guard lock(mutex_);
    images_[key] = std::move(image);
}

HolidayGroupImageOperation::HolidayGroupImageOperation(
    std::vector<HolidayGroupImageOperationData> imagesToLoad,
    std::weak_ptr<HolidayGroupImageCache> cacheToAddTo)
    : imagesToLoad_(std::move(imagesToLoad)), cacheToAddTo_(std::move(cacheToAddTo)) {}

void HolidayGroupImageOperation::main() {
    const double scale = dev::Screen::main().scale();
    for (const HolidayGroupImageOperationData& request : imagesToLoad_) {
        if (isCancelled())
            return;
        const gfx::ImagePtr picture = framedHolidayGroupPicture(
            holidayGroupSourcePicture(request.holidayGroupKey, scale, gfx::resourceBundlePath()), scale);
        if (!picture)
            continue;
        writeImagePNGToCaches(*picture, holidayGroupPictureName(request.holidayGroupKey, scale));
        if (auto cache = cacheToAddTo_.lock())
            cache->setObject(request.holidayGroupKey, picture);
        fnd::DispatchQueue::main()->async([view = request.imageView, key = request.holidayGroupKey, picture] {
            auto shown = view.lock();
            if (!shown || morvainesOperationID(*shown) != key)
                return;
            shown->setImage(picture);
            if (auto parent = shown->superview())
                ui::addFadeTransition(*parent->layer(), kFadeDuration);
        });
    }
}

} // namespace morvaines
