#pragma once

#include "platform/foundation/Value.h"

#include <memory>

namespace kinlink {

class KLGraphObject;
class KLGraphObjectArray;

// What a graph-object proxy holds or hands out: a plain value, or a proxy
// over a JSON object or array. Proxies are shared: reading the same key twice
// gives the same proxy.
class KLGraphItem {
public:
    KLGraphItem() = default;
    KLGraphItem(fnd::Value value) : value_(std::move(value)) {}
    KLGraphItem(std::shared_ptr<KLGraphObject> object) : object_(std::move(object)) {}
    KLGraphItem(std::shared_ptr<KLGraphObjectArray> array) : array_(std::move(array)) {}

    bool isObject() const { return object_ != nullptr; }
    bool isArray() const { return array_ != nullptr; }
    bool isProxy() const { return isObject() || isArray(); }
    const std::shared_ptr<KLGraphObject>& object() const { return object_; }
    const std::shared_ptr<KLGraphObjectArray>& array() const { return array_; }
    // The plain value (null for a proxy).
    const fnd::Value& value() const { return value_; }
    // The value as JSON sees it: a proxy gives the dictionary or array it stands for.
    fnd::Value jsonValue() const;

    // Same proxy, or equal plain values.
    bool operator==(const KLGraphItem& other) const;

private:
    fnd::Value value_;
    std::shared_ptr<KLGraphObject> object_;
    std::shared_ptr<KLGraphObjectArray> array_;
};

} // namespace kinlink
