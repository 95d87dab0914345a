#include "kinlink/src/KLGraphObjectArray.h"

#include "kinlink/src/KLGraphObject.h"

#include <stdexcept>

namespace kinlink {

KLGraphObjectArray::KLGraphObjectArray(const fnd::Array& array) : elements_(array.begin(), array.end()) {}

KLGraphItem& KLGraphObjectArray::wrapped(std::size_t index) {
    KLGraphItem& item = elements_.at(index);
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
    return elements_;
}

std::vector<KLGraphItem> KLGraphObjectArray::reverseObjectEnumerator() {
    std::vector<KLGraphItem> items = objectEnumerator();
    return std::vector<KLGraphItem>(items.rbegin(), items.rend());
}

void KLGraphObjectArray::insertObject(KLGraphItem item, std::size_t index) {
    if (index > elements_.size())
        throw std::out_of_range("KLGraphObjectArray: index beyond the end");
    elements_.insert(elements_.begin() + static_cast<std::ptrdiff_t>(index), std::move(item));
}

void KLGraphObjectArray::removeObjectAtIndex(std::size_t index) {
    if (index >= elements_.size())
        throw std::out_of_range("KLGraphObjectArray: index beyond the end");
    elements_.erase(elements_.begin() + static_cast<std::ptrdiff_t>(index));
}

void KLGraphObjectArray::addObject(KLGraphItem item) {
    elements_.push_back(std::move(item));
}

void KLGraphObjectArray::removeLastObject() {
    if (!elements_.empty())
        elements_.pop_back();
}

void KLGraphObjectArray::replaceObjectAtIndex(std::size_t index, KLGraphItem item) {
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
