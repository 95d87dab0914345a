#include "platform/data/RecentStrings.h"

#include <functional>

namespace data {

void RecentStrings::share(fnd::Value& value) {
    if (!value.isString() || value.stringView().size() > kMaxLength)
        return;
    const std::string_view text = value.stringView();
    fnd::Value& slot = slots_[std::hash<std::string_view>{}(text) & (kSlots - 1)];
    if (slot.isString() && slot.stringView() == text)
        value = slot;
    else
        slot = value;
}

} // namespace data
