#pragma once

// The pixel back end: an ARGB32 surface (premultiplied, transparent at start)
// of size*scale pixels, drawn with Cairo. Shadows are drawn by rendering the
// shape off screen, blurring its alpha and compositing both through the clip.

#include "platform/foundation/Result.h"
#include "platform/graphics/Context.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace gfx {

class CairoContext : public Context {
public:
    // A transparent surface of size points at the scale (pixels rounded up).
    explicit CairoContext(Size size, double scale = 1);
    // Draws into pixels the caller owns (an on-screen buffer of premultiplied
    // 0xAARRGGBB rows `strideBytes` apart), which must outlive the context.
    // The size in points is the pixel size over the scale.
    CairoContext(uint32_t* pixels, int pixelWidth, int pixelHeight, int strideBytes, double scale);
    ~CairoContext() override;
    CairoContext(const CairoContext&) = delete;
    CairoContext& operator=(const CairoContext&) = delete;

    int pixelWidth() const;
    int pixelHeight() const;
    // A pixel as premultiplied 0xAARRGGBB (0 outside).
    uint32_t pixel(int x, int y) const;
    // A pixel as a colour with straight alpha.
    Color colorAtPixel(int x, int y) const;
    // The pixel under a point of the base space.
    Color colorAt(Point p) const;

    // A snapshot of the pixels with this context's scale and the given orientation.
    ImagePtr makeImage(Image::Orientation orientation = Image::Orientation::Up) const;
    std::vector<uint8_t> pngData() const;
    fnd::Status writePNG(const std::filesystem::path& path) const;

    // The cairo_t* underneath, for code that draws with Cairo directly.
    void* nativeHandle() const;

    // --- drawing only what changed -----------------------------------------
    // A box holding every device pixel: no bound.
    static constexpr Rect kUnbounded{-1e15, -1e15, 2e15, 2e15};
    // Limits all drawing on this context to the device pixels of `rects`
    // (a frame's changed parts), called before anything is drawn. Unlike
    // clip(), the limit is no part of the clip box.
    void limitToPixels(const std::vector<Rect>& rects);
    // The box, in device pixels, of the clips set so far (clip, clipToRect,
    // clipToMask; kUnbounded without one): nothing drawn reaches beyond it.
    Rect clipBox() const;
    // The device pixels drawing can reach now: the clips, the limit and the surface.
    Rect reachableBox() const;
    // The map from user space to device pixels now.
    AffineTransform deviceTransform() const;
    // Collections of what drawing touches: from beginInk, every drawing
    // call adds a box (device pixels, within the clip box, with its shadow)
    // holding the pixels it may touch, whether the limit lets it through or
    // not. endInk ends the innermost collection, adds it to the one around
    // it and returns it (Rect::null(): nothing drawn). addInk counts a box
    // as drawn (drawing kept from before).
    void beginInk();
    Rect endInk();
    void addInk(const Rect& deviceBox);
    // Replaces the device pixels from (x, y) with an image's pixels, one to
    // one, those that fall in the device rect `only`, through the clip and
    // the limit (what lay beneath is gone); the state's alpha, shadow and
    // blend mode do not apply.
    void copyPixels(const Image& image, int x, int y, const Rect& only);
    // Clips to whole device pixels of `rects` (a clip like clip()).
    void clipToPixels(const std::vector<Rect>& rects);

    Size size() const override;
    double scale() const override;

    void saveGState() override;
    void restoreGState() override;
    void translate(double tx, double ty) override;
    void scaleBy(double sx, double sy) override;
    void rotate(double angle) override;
    void concat(const AffineTransform& transform) override;
    AffineTransform ctm() const override;

    void setFillColor(const Color& color) override;
    void setStrokeColor(const Color& color) override;
    void setFillPattern(const ImagePtr& image) override;
    void setLineWidth(double width) override;
    void setLineDash(double phase, const std::vector<double>& lengths) override;
    void setAlpha(double alpha) override;
    void setBlendMode(BlendMode mode) override;
    using Context::setShadow;
    void setShadow(const std::optional<Shadow>& shadow) override;
    void setShouldAntialias(bool antialias) override;
    void setInterpolationQuality(InterpolationQuality quality) override;

    void beginPath() override;
    void moveTo(Point p) override;
    void addLineTo(Point p) override;
    void addArc(Point center, double radius, double startAngle, double endAngle,
                ArcDirection direction) override;
    void addArcToPoint(Point p1, Point p2, double radius) override;
    void addRect(const Rect& rect) override;
    void addEllipseInRect(const Rect& rect) override;
    void closePath() override;

    void fillPath(FillRule rule = FillRule::NonZero) override;
    void strokePath() override;
    void fillRect(const Rect& rect) override;
    void strokeRect(const Rect& rect) override;
    void clearRect(const Rect& rect) override;

    void clip(FillRule rule = FillRule::NonZero) override;
    void clipToRect(const Rect& rect) override;
    void clipToMask(const Rect& rect, const ImagePtr& mask) override;

    void drawLinearGradient(const Gradient& gradient, Point start, Point end, unsigned options) override;
    void drawRadialGradient(const Gradient& gradient, Point startCenter, double startRadius, Point endCenter,
                            double endRadius, unsigned options) override;

    using Context::drawImage;
    void drawImage(const ImagePtr& image, const Rect& rect) override;
    void drawTextLayout(const TextLayout& layout, Point origin) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace gfx
