#pragma once

// An immutable bitmap image: premultiplied ARGB32 pixels (one uint32_t per
// pixel, 0xAARRGGBB), a scale (pixels per point) and an orientation that is
// applied when the image is drawn. Images are shared as
// std::shared_ptr<const Image> and safe to use from any thread.

#include "platform/foundation/Result.h"
#include "platform/graphics/Geometry.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace gfx {

class Image;
using ImagePtr = std::shared_ptr<const Image>;

extern const char* const kImageErrorDomain;

enum class ImageErrorCode {
    NotFound = 1,
    UnsupportedFormat = 2,
    Corrupt = 3,
    WriteFailed = 4,
};

class Image {
public:
    // How the stored pixels are turned to show the picture upright (the
    // numbering of the app's platform; EXIF values 1..8 map onto these).
    enum class Orientation {
        Up = 0,            // EXIF 1
        Down = 1,          // EXIF 3: turned 180 degrees
        Left = 2,          // EXIF 8: shown turned 90 degrees anticlockwise
        Right = 3,         // EXIF 6: shown turned 90 degrees clockwise
        UpMirrored = 4,    // EXIF 2
        DownMirrored = 5,  // EXIF 4
        LeftMirrored = 6,  // EXIF 5
        RightMirrored = 7, // EXIF 7
    };
    static Orientation orientationFromExif(int exifValue);

    // Pixels are premultiplied 0xAARRGGBB, row after row, width*height of them.
    static ImagePtr create(int pixelWidth, int pixelHeight, std::vector<uint32_t> pixels, double scale = 1,
                           Orientation orientation = Orientation::Up, bool hasAlpha = true);

    // Decodes PNG, JPEG (EXIF orientation kept as the image's orientation) or
    // GIF (first frame). An UnsupportedFormat error for anything else, a
    // Corrupt one for broken data; a good result never holds null.
    static fnd::Result<ImagePtr> decode(const std::vector<uint8_t>& data, double scale = 1);
    // The same, but a large JPEG may come out smaller (by 1/2, 1/4 or 1/8)
    // as long as its upright pixel size still covers minimumPixelSize; this
    // is far cheaper for photos shown as small pictures.
    static fnd::Result<ImagePtr> decode(const std::vector<uint8_t>& data, Size minimumPixelSize,
                                        double scale = 1);
    // By path; a name ending in "@2x" before the extension gives scale 2.
    // NotFound when the file can't be read.
    static fnd::Result<ImagePtr> fromFile(const std::filesystem::path& path);
    // By name from the resource bundle (see ImageResources.h).
    static ImagePtr named(const std::string& name, double scale);

    int pixelWidth() const { return width_; }
    int pixelHeight() const { return height_; }
    double scale() const { return scale_; }
    Orientation orientation() const { return orientation_; }
    bool hasAlpha() const { return hasAlpha_; }
    // The size in points as shown (width and height swap for the quarter turns).
    Size size() const;
    // The pixel size as shown.
    Size orientedPixelSize() const;

    const uint32_t* pixels() const { return pixels_->data(); }
    // A stored pixel (no orientation applied); 0 outside the image.
    uint32_t pixelAt(int x, int y) const;
    // A stored pixel as a colour with straight alpha.
    Color colorAt(int x, int y) const;

    // The name it was loaded by (empty for images made in code).
    const std::string& name() const { return name_; }

    // Stretching: a stretchable image is drawn with its caps kept and the
    // middle stretched. Caps are in points of the upright image.
    bool isStretchable() const { return capInsets_.has_value(); }
    EdgeInsets capInsets() const { return capInsets_.value_or(EdgeInsets{}); }
    // The classic form: the column right after the left cap and the row right
    // after the top cap are stretched; a cap of 0 scales that direction whole.
    ImagePtr stretchable(double leftCapWidth, double topCapHeight) const;
    ImagePtr resizable(const EdgeInsets& capInsets) const;

    // Copies that share the pixels.
    ImagePtr withScale(double scale) const;
    ImagePtr withOrientation(Orientation orientation) const;
    ImagePtr withName(const std::string& name) const;
    // The same picture with the orientation applied to the pixels (orientation Up).
    ImagePtr upright() const;
    // A part of the stored pixels (no orientation applied); the rect is clipped
    // to the image and rounded out to whole pixels. Null when nothing is left.
    ImagePtr cropped(const Rect& pixelRect) const;

    // Encoders write the upright picture. JPEG has no alpha: the colour is
    // written as composited over black. Quality 0..1.
    std::vector<uint8_t> pngData() const;
    std::vector<uint8_t> jpegData(double quality) const;
    // WriteFailed when the file can't be written.
    fnd::Status writePNG(const std::filesystem::path& path) const;

    // The transform from stored pixel coordinates to upright pixel coordinates.
    AffineTransform orientationTransform() const;

    Image(int w, int h, std::shared_ptr<const std::vector<uint32_t>> pixels, double scale, Orientation o,
          bool alpha);

private:
    int width_;
    int height_;
    std::shared_ptr<const std::vector<uint32_t>> pixels_;
    double scale_;
    Orientation orientation_;
    bool hasAlpha_;
    std::string name_;
    std::optional<EdgeInsets> capInsets_;
};

} // namespace gfx
