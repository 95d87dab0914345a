#include "platform/ui/PictureFile.h"

#include "platform/foundation/AsciiText.h"
#include "platform/ui/SystemText.h"

#include <fstream>
#include <system_error>
#include <vector>

namespace ui {

namespace {

// `englishFormat` names the file ("%@") in the user's language.
fnd::Error pictureError(gfx::ImageErrorCode code, std::string_view englishFormat,
                        const std::filesystem::path& path) {
    return fnd::Error(gfx::kImageErrorDomain, static_cast<int64_t>(code),
                      systemFormat(englishFormat, {fnd::Value(path.filename().string())}));
}

} // namespace

bool hasPictureExtension(const std::filesystem::path& path) {
    const std::string ext = path.extension().string();
    for (const char* known : {".png", ".jpg", ".jpeg", ".gif"})
        if (fnd::equalsIgnoringAsciiCase(ext, known))
            return true;
    return false;
}

fnd::Result<gfx::ImagePtr> readPictureFile(const std::filesystem::path& path, gfx::Size minimumPixelSize) {
    std::error_code ec;
    const std::uintmax_t bytes = std::filesystem::file_size(path, ec);
    if (ec || !std::filesystem::is_regular_file(path, ec))
        return pictureError(gfx::ImageErrorCode::NotFound, "\u201c%@\u201d could not be read.", path);
    if (bytes > kMaximumPictureFileBytes)
        return pictureError(gfx::ImageErrorCode::UnsupportedFormat, "\u201c%@\u201d is too large to open.", path);
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> data(static_cast<std::size_t>(bytes));
    if (!in || !in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size())))
        return pictureError(gfx::ImageErrorCode::NotFound, "\u201c%@\u201d could not be read.", path);
    auto image = gfx::Image::decode(data, minimumPixelSize, 1);
    if (!image)
        return pictureError(gfx::ImageErrorCode::Corrupt, "\u201c%@\u201d is not a picture that can be opened.",
                            path);
    return image;
}

} // namespace ui
