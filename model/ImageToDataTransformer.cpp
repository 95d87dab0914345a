#include "model/ImageToDataTransformer.h"

#include "platform/graphics/Image.h"

namespace morvaines {

std::optional<fnd::Data> ImageToDataTransformer::transformedValue(const std::any& value) const {
    const gfx::ImagePtr* image = std::any_cast<gfx::ImagePtr>(&value);
    if (!image || !*image)
        return std::nullopt;
    std::vector<std::uint8_t> jpeg = (*image)->jpegData(kImageJpegQuality);
    if (jpeg.empty())
        return std::nullopt;
    return fnd::Data(jpeg.begin(), jpeg.end());
}

std::any ImageToDataTransformer::reverseTransformedValue(const fnd::Data& data) const {
    auto image = gfx::Image::decode(std::vector<std::uint8_t>(data.begin(), data.end()));
    if (!image)
        return {};
    return *image;
}

} // namespace morvaines
