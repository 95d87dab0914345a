#pragma once

#include "platform/foundation/Value.h"

#include <any>
#include <optional>
#include <memory>
#include <string>
#include <string_view>

namespace data {

// Turns the value of a transformable attribute into the bytes the store keeps
// and back. Register one under a name; the model's attribute names it.
class ValueTransformer {
public:
    virtual ~ValueTransformer() = default;
    // The value to store; an empty std::any stores nil.
    virtual std::optional<fnd::Data> transformedValue(const std::any& value) const = 0;
    // The value back from stored bytes; an empty std::any when they do not decode.
    virtual std::any reverseTransformedValue(const fnd::Data& data) const = 0;

    // The process-wide registry (thread-safe). Registering a name again replaces it.
    static void setValueTransformer(std::string name, std::shared_ptr<const ValueTransformer> transformer);
    static std::shared_ptr<const ValueTransformer> valueTransformerForName(std::string_view name);
};

} // namespace data
