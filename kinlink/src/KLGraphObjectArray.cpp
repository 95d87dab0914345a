/*
 * Implements the array proxy over its own vector of items. Reads go through wrapped, which turns a
 * plain nested dictionary or array into a proxy once and stores it in that slot, so later reads
 * return the same proxy and edits to it show in jsonArray. Writes store items as given, without
 * wrapping.
 */
#include "kinlink/src/KLGraphObjectArray.h"

#include "kinlink/src/KLGraphObject.h"
#include "platform/foundation/Check.h"

namespace kinlink {

KLGraphObjectArray::KLGraphObjectArray(const fnd::Array& array) : elements_(array.begin(), array.end()) {}

KLGraphItem& KLGraphObjectArray::wrapped(std::size_t index) {
    FND_CHECK(index < elements_.size(), "KLGraphObjectArray: index beyond the end");
    KLGraphItem& item = elements_[index];
    // Proxies and scalars are left as they are; only a nested dictionary or array is replaced in
    // place by its proxy.
    if (!item.isProxy() && (item.value().isDictionary() || item.value().isArray()))
        item = KLGraphObject::graphObjectWrappingObject(item);
    return item;
}

KLGraphItem KLGraphObjectArray::objectAtIndex(std::size_t index) {
    return wrapped(index);
}

std::vector<KLGraphItem> KLGraphObjectArray::objectEnumerator() {
    for (std::size_t i = 0; i < elements_.size(); ++i)
        wrapped(i);
    // Returns a copy of the vector, but after the loop every nested element in it is already a
    // proxy shared with this array.
    return elements_;
}

std::vector<KLGraphItem> KLGraphObjectArray::reverseObjectEnumerator() {
    std::vector<KLGraphItem> items = objectEnumerator();
    return std::vector<KLGraphItem>(items.rbegin(), items.rend());
}

void KLGraphObjectArray::insertObject(KLGraphItem item, std::size_t index) {
    FND_CHECK(index <= elements_.size(), "KLGraphObjectArray: index beyond the end");
    elements_.insert(elements_.begin() + static_cast<std::ptrdiff_t>(index), std::move(item));
}

void KLGraphObjectArray::removeObjectAtIndex(std::size_t index) {
    FND_CHECK(index < elements_.size(), "KLGraphObjectArray: index beyond the end");
    elements_.erase(elements_.begin() + static_cast<std::ptrdiff_t>(index));
}

void KLGraphObjectArray::addObject(KLGraphItem item) {
    elements_.push_back(std::move(item));
}

void KLGraphObjectArray::removeLastObject() {
    // An empty array is left as it is, whereas a bad index passed to removeObjectAtIndex fails the
    // check and ends the process.
    if (!elements_.empty())
        elements_.pop_back();
}

void KLGraphObjectArray::replaceObjectAtIndex(std::size_t index, KLGraphItem item) {
    // Uses vector::at, so a bad index throws std::out_of_range instead of going through FND_CHECK.
    elements_.at(index) = std::move(item);
}

fnd::Array KLGraphObjectArray::jsonArray() const {
    fnd::Array array;
    array.reserve(elements_.size());
    for (const KLGraphItem& item : elements_)
        array.push_back(item.jsonValue());
    return array;
}

} // namespace kinlink
