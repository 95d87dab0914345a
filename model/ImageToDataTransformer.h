#pragma once

#include "platform/data/ValueTransformer.h"

namespace morvaines {

// The name the data model gives for `image` of Image.
inline constexpr const char* kImageToDataTransformerName = "ImageToDataTransformer";
// The JPEG quality stored pictures are written with.
inline constexpr double kImageJpegQuality = 0.7;

// Stores a picture (gfx::ImagePtr in the std::any) as its JPEG encoding and
// reads it back by decoding the data. Anything that is not a picture stores
// nil; data that does not decode reads back as no picture.
class ImageToDataTransformer : public data::ValueTransformer {
public:
    std::optional<fnd::Data> transformedValue(const std::any& value) const override;
    std::any reverseTransformedValue(const fnd::Data& data) const override;
};

} // namespace morvaines
