#pragma once

#include "kinlink/src/JSON/KLJsonWriter.h"
#include "kinlink/src/KLGraphItem.h"

#include <memory>
#include <vector>

namespace kinlink {

// A proxy over a JSON array that behaves as a mutable array: its own shallow
// copy of the wrapped array, elements wrapped on first read and kept wrapped.
class KLGraphObjectArray : public KLJsonProxy, public std::enable_shared_from_this<KLGraphObjectArray> {
public:
    explicit KLGraphObjectArray(const fnd::Array& array);

    std::size_t count() const { return elements_.size(); }
    // An index out of range ends the process.
    KLGraphItem objectAtIndex(std::size_t index);
    // Every element, wrapped first; in order and reversed.
    std::vector<KLGraphItem> objectEnumerator();
    std::vector<KLGraphItem> reverseObjectEnumerator();
    void insertObject(KLGraphItem item, std::size_t index);
    void removeObjectAtIndex(std::size_t index);
    void addObject(KLGraphItem item);
    void removeLastObject();
    void replaceObjectAtIndex(std::size_t index, KLGraphItem item);

    fnd::Array jsonArray() const;
    fnd::Value proxyForJson() const override { return jsonArray(); }

private:
    KLGraphItem& wrapped(std::size_t index);

    std::vector<KLGraphItem> elements_;
};

} // namespace kinlink
