#pragma once

#include "kinlink/src/KLGraphObject.h"

namespace kinlink {

// A typed view of a user's graph object: each property reads the key of its name.
class KLGraphUser {
public:
    explicit KLGraphUser(std::shared_ptr<KLGraphObject> object) : object_(std::move(object)) {}

    const std::shared_ptr<KLGraphObject>& graphObject() const { return object_; }
    std::string id() const { return text("id"); }
    std::string name() const { return text("name"); }
    std::string first_name() const { return text("first_name"); }
    std::string middle_name() const { return text("middle_name"); }
    std::string last_name() const { return text("last_name"); }
    std::string link() const { return text("link"); }
    std::string username() const { return text("username"); }
    std::string birthday() const { return text("birthday"); }

private:
    std::string text(std::string_view key) const { return object_->objectForKey(key).value().asString(); }
    std::shared_ptr<KLGraphObject> object_;
};

} // namespace kinlink
