#include "model/Image.h"

#include "model/Contact.h"
#include "model/Event.h"
#include "model/ModelTypes.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/graphics/Image.h"

namespace morvaines {

fnd::Result<std::shared_ptr<Image>>
Image::createImageInManagedObjectContext(data::ManagedObjectContext& context) {
    return context.insertNewObject<Image>(kImageEntity);
}

fnd::Result<std::shared_ptr<Image>> Image::copyImage(const std::shared_ptr<Image>& image,
                                                     data::ManagedObjectContext& context) {
    if (!image)
        return std::shared_ptr<Image>();
    auto copy = FND_TRY(createImageInManagedObjectContext(context));
    // The stored bytes, not a new encoding: a copy never loses quality.
    copy->setValue("image", image->value("image"));
    return copy;
}

std::shared_ptr<const gfx::Image> Image::image() {
    std::any value = transformableValue("image");
    if (const gfx::ImagePtr* picture = std::any_cast<gfx::ImagePtr>(&value))
        return *picture;
    return nullptr;
}

void Image::setImage(std::shared_ptr<const gfx::Image> picture) {
    if (picture)
        setTransformableValue("image", gfx::ImagePtr(std::move(picture)));
    else
        setTransformableValue("image", std::any());
}

std::shared_ptr<Contact> Image::contact() {
    return object<Contact>("contact");
}
void Image::setContact(const std::shared_ptr<Contact>& contact) {
    setObject("contact", contact);
}
std::shared_ptr<Event> Image::event() {
    return object<Event>("event");
}
void Image::setEvent(const std::shared_ptr<Event>& event) {
    setObject("event", event);
}

} // namespace morvaines
