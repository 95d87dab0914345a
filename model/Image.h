#pragma once

#include "platform/data/ManagedObject.h"
#include "platform/foundation/Result.h"

#include <memory>

namespace data {
class ManagedObjectContext;
}
namespace gfx {
class Image;
}

namespace morvaines {

class Contact;
class Event;

// A stored picture (entity "Image") of a contact or an event, kept as JPEG
// data through ImageToDataTransformer.
class Image : public data::ManagedObject {
public:
    static fnd::Result<std::shared_ptr<Image>>
    createImageInManagedObjectContext(data::ManagedObjectContext& context);
    // Null for null; otherwise a new Image in `context` with the same picture.
    static fnd::Result<std::shared_ptr<Image>> copyImage(const std::shared_ptr<Image>& image,
                                                         data::ManagedObjectContext& context);

    // The picture, or null.
    std::shared_ptr<const gfx::Image> image();
    void setImage(std::shared_ptr<const gfx::Image> picture);
    // Whether a picture is stored (without decoding it).
    bool hasImage() { return !value("image").isNull(); }

    std::shared_ptr<Contact> contact();
    void setContact(const std::shared_ptr<Contact>& contact);
    std::shared_ptr<Event> event();
    void setEvent(const std::shared_ptr<Event>& event);
};

} // namespace morvaines
