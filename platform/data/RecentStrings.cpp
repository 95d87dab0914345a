#include "platform/data/RecentStrings.h"

#include <functional>

namespace data {

void RecentStrings::share(fnd::Value& value) {
    if (!value.isString() || value.asString().size() > kMaxLength)
        return;
    const std::string& text = value.asString();
    fnd::Value& slot = slots_[std::hash<std::string_view>{}(text) & (kSlots - 1)];
    if (slot.isString() && slot.asString() == text)
        value = slot;
    else
        slot = value;
}

} // namespace data
