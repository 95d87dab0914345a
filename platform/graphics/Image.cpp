/*
 * Builds images held as premultiplied 0xAARRGGBB pixels in their stored, unrotated order, with an
 * EXIF-style orientation, a point scale and cap insets carried alongside. decode feeds create,
 * which checks the pixel count. The with... and resizable methods copy the image with one field
 * changed, while upright and cropped make new pixel buffers. Point sizes are the oriented pixel
 * size divided by the scale, and both encoders go through upright, so the orientation is baked
 * into the output.
 */
#include "platform/graphics/Image.h"

#include "platform/graphics/ImageCodecs.h"
#include "platform/graphics/ImageResources.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

namespace gfx {

const char* const kImageErrorDomain = "gfx.Image";

namespace {

fnd::Error imageError(ImageErrorCode code, std::string text) {
    return fnd::Error(kImageErrorDomain, int(code), std::move(text));
}

// These four orientations swap the displayed width and height.
bool quarterTurned(Image::Orientation o) {
    return o == Image::Orientation::Left || o == Image::Orientation::Right ||
           o == Image::Orientation::LeftMirrored || o == Image::Orientation::RightMirrored;
}

} // namespace

// Tags 1 and any value outside 2..8 map to Up.
Image::Orientation Image::orientationFromExif(int v) {
    switch (v) {
    case 2:
        return Orientation::UpMirrored;
    case 3:
        return Orientation::Down;
    case 4:
        return Orientation::DownMirrored;
    case 5:
        return Orientation::LeftMirrored;
    case 6:
        return Orientation::Right;
    case 7:
        return Orientation::RightMirrored;
    case 8:
        return Orientation::Left;
    default:
        return Orientation::Up;
    }
}

// A scale of zero or below becomes 1, so size() never divides by zero.
Image::Image(int w, int h, std::shared_ptr<const std::vector<uint32_t>> pixels, double scale, Orientation o,
             bool alpha)
    : width_(w), height_(h), pixels_(std::move(pixels)), scale_(scale > 0 ? scale : 1), orientation_(o),
      hasAlpha_(alpha) {}

// Returns null unless both sides are positive and the vector holds exactly w × h pixels, stored
// row by row from the top left.
ImagePtr Image::create(int w, int h, std::vector<uint32_t> pixels, double scale, Orientation o,
                       bool hasAlpha) {
    if (w <= 0 || h <= 0 || pixels.size() != size_t(w) * size_t(h))
        return nullptr;
    return std::make_shared<const Image>(
        w, h, std::make_shared<const std::vector<uint32_t>>(std::move(pixels)), scale, o, hasAlpha);
}

fnd::Result<ImagePtr> Image::decode(const std::vector<uint8_t>& data, double scale) {
    return decode(data, Size{0, 0}, scale);
}

// Sniffs the bytes, trying PNG and GIF before JPEG. Only the JPEG decoder gets the minimum size,
// rounded up with negatives clamped, so {99.5, -3} asks for 100 by 0.
fnd::Result<ImagePtr> Image::decode(const std::vector<uint8_t>& data, Size minimumPixelSize, double scale) {
    if (!codecs::isPNG(data) && !codecs::isJPEG(data) && !codecs::isGIF(data))
        return imageError(ImageErrorCode::UnsupportedFormat, "not a PNG, JPEG or GIF image");
    fnd::Result<codecs::Bitmap> bitmap = [&] {
        if (codecs::isPNG(data))
            return codecs::decodePNG(data);
        if (codecs::isGIF(data))
            return codecs::decodeGIF(data);
        return codecs::decodeJPEG(data, int(std::ceil(std::max(0.0, minimumPixelSize.width))),
                                  int(std::ceil(std::max(0.0, minimumPixelSize.height))));
    }();
    if (!bitmap)
        return imageError(ImageErrorCode::Corrupt,
                          "cannot decode image: " + bitmap.error().localizedDescription());
    // create can still refuse a bitmap whose pixel count does not match its sides.
    ImagePtr image = create(bitmap->width, bitmap->height, std::move(bitmap->pixels), scale,
                            orientationFromExif(bitmap->exifOrientation), bitmap->hasAlpha);
    if (!image)
        return imageError(ImageErrorCode::Corrupt, "cannot decode image: no pixels");
    return image;
}

fnd::Result<ImagePtr> Image::fromFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return imageError(ImageErrorCode::NotFound, "cannot read " + path.string());
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string stem = path.stem().string();
    double scale = stem.size() > 3 && stem.compare(stem.size() - 3, 3, "@2x") == 0 ? 2 : 1;
    if (path.extension() == ".svg") {
        auto size = svgIntrinsicSize(data);
        if (!size)
            return imageError(ImageErrorCode::UnsupportedFormat, "SVG without a size: " + path.string());
        return renderSVG(data, *size, scale);
    }
    return decode(data, scale);
}

ImagePtr Image::named(const std::string& name, double scale) {
    return loadImageResource(name, scale);
}

// A 200 × 100 stored image turned Right is 100 × 200 here, and 50 × 100 points at scale 2.
Size Image::orientedPixelSize() const {
    if (quarterTurned(orientation_))
        return {double(height_), double(width_)};
    return {double(width_), double(height_)};
}

Size Image::size() const {
    Size px = orientedPixelSize();
    return {px.width / scale_, px.height / scale_};
}

// Indexes stored, unoriented pixels, and anything outside the bitmap gives 0, a transparent pixel.
uint32_t Image::pixelAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return 0;
    return (*pixels_)[size_t(y) * size_t(width_) + size_t(x)];
}

// Divides the premultiplied components by alpha; alpha 0 returns clear instead of dividing by
// zero. 0x80400000 gives alpha 128/255 and red (64/255)/(128/255) = 0.5.
Color Image::colorAt(int x, int y) const {
    uint32_t p = pixelAt(x, y);
    double a = (p >> 24) / 255.0;
    if (a == 0)
        return Color::clear();
    return {(p >> 16 & 255) / 255.0 / a, (p >> 8 & 255) / 255.0 / a, (p & 255) / 255.0 / a, a};
}

// Maps stored pixel coordinates into the upright image: for Right, x' = h − y and y' = x, so the
// stored top-left corner lands at the upright top-right.
AffineTransform Image::orientationTransform() const {
    double w = width_, h = height_;
    switch (orientation_) {
    case Orientation::Up:
        return {1, 0, 0, 1, 0, 0};
    case Orientation::UpMirrored:
        return {-1, 0, 0, 1, w, 0};
    case Orientation::Down:
        return {-1, 0, 0, -1, w, h};
    case Orientation::DownMirrored:
        return {1, 0, 0, -1, 0, h};
    case Orientation::LeftMirrored:
        return {0, 1, 1, 0, 0, 0};
    case Orientation::Right:
        return {0, 1, -1, 0, h, 0};
    case Orientation::RightMirrored:
        return {0, -1, -1, 0, h, w};
    case Orientation::Left:
        return {0, -1, 1, 0, 0, w};
    }
    return {};
}

// A positive cap sets the far cap to what remains after it and one stretchable point, so width 21
// with left cap 10 gives right cap 10. A cap of zero or less leaves that axis uncapped.
ImagePtr Image::stretchable(double leftCapWidth, double topCapHeight) const {
    Size s = size();
    EdgeInsets caps;
    if (leftCapWidth > 0) {
        caps.left = leftCapWidth;
        caps.right = std::max(0.0, s.width - leftCapWidth - 1);
    }
    if (topCapHeight > 0) {
        caps.top = topCapHeight;
        caps.bottom = std::max(0.0, s.height - topCapHeight - 1);
    }
    return resizable(caps);
}

ImagePtr Image::resizable(const EdgeInsets& capInsets) const {
    auto copy = std::make_shared<Image>(*this);
    copy->capInsets_ = capInsets;
    return copy;
}

ImagePtr Image::withScale(double scale) const {
    auto copy = std::make_shared<Image>(*this);
    copy->scale_ = scale > 0 ? scale : 1;
    return copy;
}

ImagePtr Image::withOrientation(Orientation orientation) const {
    auto copy = std::make_shared<Image>(*this);
    copy->orientation_ = orientation;
    return copy;
}

ImagePtr Image::withName(const std::string& name) const {
    auto copy = std::make_shared<Image>(*this);
    copy->name_ = name;
    return copy;
}

// Up needs no resampling, so the image is only copied.
ImagePtr Image::upright() const {
    if (orientation_ == Orientation::Up)
        return std::make_shared<const Image>(*this);
    Size os = orientedPixelSize();
    int W = int(os.width), H = int(os.height);
    std::vector<uint32_t> out(size_t(W) * size_t(H));
    // Each upright pixel centre maps back to a stored pixel centre.
    AffineTransform back = orientationTransform().inverted();
    for (int v = 0; v < H; ++v)
        for (int u = 0; u < W; ++u) {
            // For Right with 4 × 2 stored pixels, upright centre (0.5, 0.5) comes back as (0.5,
            // 1.5), which is stored pixel (0, 1).
            Point p = back.apply(Point{u + 0.5, v + 0.5});
            out[size_t(v) * size_t(W) + size_t(u)] = pixelAt(int(std::floor(p.x)), int(std::floor(p.y)));
        }
    // Marking the result Up sends any later call down the copy path, while scale, alpha, name and
    // cap insets carry over.
    auto img = std::make_shared<Image>(W, H, std::make_shared<const std::vector<uint32_t>>(std::move(out)),
                                       scale_, Orientation::Up, hasAlpha_);
    img->name_ = name_;
    img->capInsets_ = capInsets_;
    return img;
}

// The rect is in stored pixel coordinates, rounded outwards and clipped, so {1.5, 0, 2, 2} copies
// columns 1 to 3. Returns null when nothing is left; the result loses the name and cap insets.
ImagePtr Image::cropped(const Rect& pixelRect) const {
    Rect r = pixelRect.integral().intersection(Rect(0, 0, width_, height_));
    if (r.isNull() || r.isEmpty())
        return nullptr;
    int x0 = int(r.x()), y0 = int(r.y()), w = int(r.width()), h = int(r.height());
    std::vector<uint32_t> out(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        std::copy_n(pixels_->data() + size_t(y0 + y) * size_t(width_) + size_t(x0), w,
                    out.data() + size_t(y) * size_t(w));
    return create(w, h, std::move(out), scale_, orientation_, hasAlpha_);
}

// Encodes the upright copy, so the file has no orientation left to undo.
std::vector<uint8_t> Image::pngData() const {
    ImagePtr up = upright();
    return codecs::encodePNG(up->pixels(), up->width_, up->height_, hasAlpha_);
}

std::vector<uint8_t> Image::jpegData(double quality) const {
    ImagePtr up = upright();
    return codecs::encodeJPEG(up->pixels(), up->width_, up->height_, quality);
}

fnd::Status Image::writePNG(const std::filesystem::path& path) const {
    std::vector<uint8_t> data = pngData();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // An empty encoding fails the same way as an open or write error.
    if (data.empty() || !out ||
        !out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size())))
        return imageError(ImageErrorCode::WriteFailed, "cannot write " + path.string());
    return {};
}

} // namespace gfx
