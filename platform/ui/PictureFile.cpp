#include "platform/ui/PictureFile.h"

#include "platform/foundation/AsciiText.h"

#include <fstream>
#include <system_error>
#include <vector>

namespace ui {

namespace {

fnd::Error pictureError(gfx::ImageErrorCode code, std::string message) {
    return fnd::Error(gfx::kImageErrorDomain, static_cast<int64_t>(code), std::move(message));
}

std::string quoted(const std::filesystem::path& path) {
    return "\u201c" + path.filename().string() + "\u201d";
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
        return pictureError(gfx::ImageErrorCode::NotFound, quoted(path) + " could not be read.");
    if (bytes > kMaximumPictureFileBytes)
        return pictureError(gfx::ImageErrorCode::UnsupportedFormat, quoted(path) + " is too large to open.");
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> data(static_cast<std::size_t>(bytes));
    if (!in || !in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size())))
        return pictureError(gfx::ImageErrorCode::NotFound, quoted(path) + " could not be read.");
    auto image = gfx::Image::decode(data, minimumPixelSize, 1);
    if (!image)
        return pictureError(gfx::ImageErrorCode::Corrupt,
                            quoted(path) + " is not a picture that can be opened.");
    return image;
}

} // namespace ui
