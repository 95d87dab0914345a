#pragma once

#include "kinlink/src/KLGraphObject.h"

namespace kinlink {

// A typed view of a place's graph object: each property reads the key of its name.
class KLGraphPlace {
public:
    explicit KLGraphPlace(std::shared_ptr<KLGraphObject> object) : object_(std::move(object)) {}

    const std::shared_ptr<KLGraphObject>& graphObject() const { return object_; }
    std::string id() const { return text("id"); }
    std::string name() const { return text("name"); }
    std::string category() const { return text("category"); }
    // The "location" object (street, city, state, country, zip, latitude, longitude).
    KLGraphItem location() const { return object_->objectForKey("location"); }

private:
    std::string text(std::string_view key) const { return object_->objectForKey(key).value().asString(); }
    std::shared_ptr<KLGraphObject> object_;
};

} // namespace kinlink
