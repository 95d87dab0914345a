#pragma once

// Picture files as the image picker offers them: which names it lists and
// how one is read, with a message a person can act on when it cannot be.

#include "platform/foundation/Result.h"
#include "platform/graphics/Image.h"

#include <filesystem>

namespace ui {

// Files larger than this are not read (no picture the picker offers is that large).
constexpr std::uintmax_t kMaximumPictureFileBytes = std::uintmax_t(128) << 20;

// Whether the name ends in an extension of a picture the decoders read
// (.png, .jpg, .jpeg, .gif, in any case).
bool hasPictureExtension(const std::filesystem::path& path);

// Reads and decodes the file. A JPEG may come out smaller as long as it
// still covers `minimumPixelSize` (none: at full size). Fails with a
// message naming the file when it is missing, unreadable, too large or
// not a picture.
fnd::Result<gfx::ImagePtr> readPictureFile(const std::filesystem::path& path,
                                           gfx::Size minimumPixelSize = {});

} // namespace ui
