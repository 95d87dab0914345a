#include "kinlink/src/KLGraphObject.h"

#include "kinlink/src/KLGraphObjectArray.h"
#include "platform/foundation/Check.h"

namespace kinlink {

namespace {

// A plain dictionary or array becomes a proxy; everything else stays.
void wrapInPlace(KLGraphItem& item) {
    if (item.isProxy())
        return;
    if (item.value().isDictionary())
        item = KLGraphItem(std::make_shared<KLGraphObject>(item.value().asDictionary()));
    else if (item.value().isArray())
        item = KLGraphItem(std::make_shared<KLGraphObjectArray>(item.value().asArray()));
}

} // namespace

std::shared_ptr<KLGraphObject> KLGraphObject::graphObject() {
    return std::make_shared<KLGraphObject>(fnd::Dictionary{});
}

std::shared_ptr<KLGraphObject> KLGraphObject::wrappingDictionary(const fnd::Dictionary& dictionary) {
    return std::make_shared<KLGraphObject>(dictionary);
}

KLGraphItem KLGraphObject::graphObjectWrappingObject(const KLGraphItem& item) {
    KLGraphItem wrapped = item;
    wrapInPlace(wrapped);
    return wrapped;
}

bool KLGraphObject::isGraphObjectID(const KLGraphItem& a, const KLGraphItem& b) {
    if (a.isProxy() && a == b)
        return true;
    auto idOf = [](const KLGraphItem& item) -> fnd::Value {
        if (item.isObject())
            return item.object()->objectForKey("id").value();
        return item.value()["id"];
    };
    fnd::Value idA = idOf(a), idB = idOf(b);
    return idA.isString() && idB.isString() && idA.asString() == idB.asString();
}

KLGraphObjectImplType KLGraphObject::inferredImplTypeForSelector(std::string_view selector) {
    std::size_t colons = 0;
    for (char c : selector)
        colons += c == ':';
    // One part (no argument): a getter. Two parts, "set" and at least five
    // characters ("setX:"): a setter.
    if (colons == 0 && !selector.empty())
        return KLGraphObjectImplType::Getter;
    if (colons == 1 && selector.back() == ':' && selector.size() >= 5 && selector.starts_with("set"))
        return KLGraphObjectImplType::Setter;
    return KLGraphObjectImplType::None;
}

std::string KLGraphObject::keyForSelector(std::string_view selector) {
    switch (inferredImplTypeForSelector(selector)) {
    case KLGraphObjectImplType::Getter:
        return std::string(selector);
    case KLGraphObjectImplType::Setter: {
        std::string key(selector.substr(3, selector.size() - 4));
        if (!key.empty() && key[0] >= 'A' && key[0] <= 'Z')
            key[0] = static_cast<char>(key[0] - 'A' + 'a');
        return key;
    }
    case KLGraphObjectImplType::None:
        break;
    }
    return {};
}

KLGraphObject::KLGraphObject(const fnd::Dictionary& dictionary) {
    entries_.reserve(dictionary.size());
    for (const auto& [key, value] : dictionary)
        entries_.emplace_back(key, KLGraphItem(value));
}

KLGraphItem* KLGraphObject::find(std::string_view key) {
    for (auto& entry : entries_)
        if (entry.first == key)
            return &entry.second;
    return nullptr;
}

KLGraphItem KLGraphObject::objectForKey(std::string_view key) {
    KLGraphItem* item = find(key);
    if (!item)
        return {};
    wrapInPlace(*item);
    return *item;
}

std::vector<std::string> KLGraphObject::keyEnumerator() {
    std::vector<std::string> keys;
    keys.reserve(entries_.size());
    for (auto& entry : entries_) {
        wrapInPlace(entry.second);
        keys.push_back(entry.first);
    }
    return keys;
}

void KLGraphObject::setObject(KLGraphItem value, std::string key) {
    if (KLGraphItem* item = find(key))
        *item = std::move(value);
    else
        entries_.emplace_back(std::move(key), std::move(value));
}

void KLGraphObject::removeObjectForKey(std::string_view key) {
    std::erase_if(entries_, [&](const auto& entry) { return entry.first == key; });
}

bool KLGraphObject::respondsToSelector(std::string_view selector) const {
    return inferredImplTypeForSelector(selector) != KLGraphObjectImplType::None;
}

KLGraphItem KLGraphObject::perform(std::string_view selector, KLGraphItem argument) {
    switch (inferredImplTypeForSelector(selector)) {
    case KLGraphObjectImplType::Getter:
        return objectForKey(selector);
    case KLGraphObjectImplType::Setter:
        setObject(std::move(argument), keyForSelector(selector));
        return {};
    case KLGraphObjectImplType::None:
        break;
    }
    fnd::checkFailed("getter or setter",
                     "KLGraphObject: unrecognized selector sent to instance: " + std::string(selector),
                     __PRETTY_FUNCTION__);
}

fnd::Dictionary KLGraphObject::jsonObject() const {
    fnd::Dictionary dictionary;
    dictionary.reserve(entries_.size());
    for (const auto& [key, item] : entries_)
        dictionary.set(key, item.jsonValue());
    return dictionary;
}

} // namespace kinlink
