#include "kinlink/src/KLGraphItem.h"

#include "kinlink/src/KLGraphObject.h"
#include "kinlink/src/KLGraphObjectArray.h"

namespace kinlink {

fnd::Value KLGraphItem::jsonValue() const {
    if (object_)
        return object_->jsonObject();
    if (array_)
        return array_->jsonArray();
    return value_;
}

bool KLGraphItem::operator==(const KLGraphItem& other) const {
    if (isProxy() || other.isProxy())
        return object_ == other.object_ && array_ == other.array_;
    return value_ == other.value_;
}

} // namespace kinlink
