#pragma once

// Codecs behind Image::decode and the encoders (internal to the graphics layer).

#include "platform/foundation/Result.h"

#include <cstdint>
#include <string>
#include <vector>

namespace gfx::codecs {

struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels; // premultiplied ARGB32
    bool hasAlpha = false;
    int exifOrientation = 1;
};

bool isPNG(const std::vector<uint8_t>& data);
bool isJPEG(const std::vector<uint8_t>& data);
bool isGIF(const std::vector<uint8_t>& data);

// The decoders fail with a kImageErrorDomain Corrupt error whose
// description says what is wrong with the data.
fnd::Result<Bitmap> decodePNG(const std::vector<uint8_t>& data);
// minWidth/minHeight (upright pixels, 0 for none): decode at 1/2, 1/4 or 1/8
// size when the result still covers them (DCT scaling, much faster for photos).
fnd::Result<Bitmap> decodeJPEG(const std::vector<uint8_t>& data, int minWidth = 0, int minHeight = 0);
fnd::Result<Bitmap> decodeGIF(const std::vector<uint8_t>& data);

// The orientation tag (1..8) of a JPEG's EXIF segment, 1 when there is none.
int exifOrientation(const uint8_t* app1, size_t size);

// Without alpha the PNG is written as RGB.
std::vector<uint8_t> encodePNG(const uint32_t* pixels, int width, int height, bool withAlpha);
std::vector<uint8_t> encodeJPEG(const uint32_t* pixels, int width, int height, double quality);

} // namespace gfx::codecs
