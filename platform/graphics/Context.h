#pragma once

// The drawing interface every drawn widget uses. Coordinates are points with
// the origin at the top left and y growing downwards; a context's scale maps
// points to pixels. The program draws through CairoContext (pixels); the
// tests' RecordingContext (test support) keeps the calls instead.
//
// As in the phone's drawing model, the current path is not part of the saved
// graphics state, and filling, stroking or clipping consumes it. Text is
// drawn in the fill colour; the shadow, global alpha and blend mode apply to
// every shape, image and text drawn.

#include "platform/graphics/Font.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gfx {

class TextLayout;

enum class FillRule { NonZero, EvenOdd };

enum class BlendMode { Normal, Clear };

enum class InterpolationQuality { Default, None, Low, Medium, High };

// Increasing angles run from +x towards +y, which is clockwise on screen.
enum class ArcDirection { Increasing, Decreasing };

struct Shadow {
    Size offset;
    double blur = 0;
    Color color = Color::black(1.0 / 3);
    bool operator==(const Shadow&) const = default;
};

struct GradientStop {
    double location;
    Color color;
    bool operator==(const GradientStop&) const = default;
};

struct Gradient {
    std::vector<GradientStop> stops;

    // Evenly spaced colours when no locations are given.
    static Gradient make(const std::vector<Color>& colors, const std::vector<double>& locations = {});
    bool operator==(const Gradient&) const = default;
};

// Whether a gradient also paints before its start and after its end (with the
// end colours).
enum GradientOptions : unsigned {
    GradientNoExtend = 0,
    GradientDrawsBeforeStart = 1,
    GradientDrawsAfterEnd = 2,
};

class Context {
public:
    virtual ~Context() = default;

    // Size of the drawing area in points and the pixels per point.
    virtual Size size() const = 0;
    virtual double scale() const = 0;

    // Graphics state --------------------------------------------------------
    virtual void saveGState() = 0;
    virtual void restoreGState() = 0;

    virtual void translate(double tx, double ty) = 0;
    virtual void scaleBy(double sx, double sy) = 0;
    virtual void rotate(double angle) = 0;
    virtual void concat(const AffineTransform& transform) = 0;
    // User space to the base space (points, origin top left of the area).
    virtual AffineTransform ctm() const = 0;

    virtual void setFillColor(const Color& color) = 0;
    virtual void setStrokeColor(const Color& color) = 0;
    // Fill with the image tiled, anchored at the base space origin.
    virtual void setFillPattern(const ImagePtr& image) = 0;
    virtual void setLineWidth(double width) = 0;
    // No lengths (or all zero) turns dashing off.
    virtual void setLineDash(double phase, const std::vector<double>& lengths) = 0;
    virtual void setAlpha(double alpha) = 0;
    virtual void setBlendMode(BlendMode mode) = 0;
    // Offset and blur are in points of the base space, not transformed by the CTM.
    virtual void setShadow(const std::optional<Shadow>& shadow) = 0;
    void setShadow(Size offset, double blur, const Color& color) { setShadow(Shadow{offset, blur, color}); }
    virtual void setShouldAntialias(bool antialias) = 0;
    virtual void setInterpolationQuality(InterpolationQuality quality) = 0;

    // Paths -----------------------------------------------------------------
    virtual void beginPath() = 0;
    virtual void moveTo(Point p) = 0;
    virtual void addLineTo(Point p) = 0;
    virtual void addArc(Point center, double radius, double startAngle, double endAngle,
                        ArcDirection direction) = 0;
    // A line towards p1 ending in an arc of the radius tangent to both p0-p1 and p1-p2.
    virtual void addArcToPoint(Point p1, Point p2, double radius) = 0;
    virtual void addRect(const Rect& rect) = 0;
    virtual void addEllipseInRect(const Rect& rect) = 0;
    virtual void closePath() = 0;

    // Painting --------------------------------------------------------------
    virtual void fillPath(FillRule rule = FillRule::NonZero) = 0;
    virtual void strokePath() = 0;
    // These leave the current path alone.
    virtual void fillRect(const Rect& rect) = 0;
    virtual void strokeRect(const Rect& rect) = 0;
    virtual void clearRect(const Rect& rect) = 0;

    // Clipping (intersects with the current clip) ----------------------------
    virtual void clip(FillRule rule = FillRule::NonZero) = 0;
    virtual void clipToRect(const Rect& rect) = 0;
    // The image drawn into rect masks what follows: its alpha when it has
    // alpha, its brightness when it is opaque.
    virtual void clipToMask(const Rect& rect, const ImagePtr& mask) = 0;

    // Gradients fill the clip region; they leave the current path alone.
    virtual void drawLinearGradient(const Gradient& gradient, Point start, Point end, unsigned options) = 0;
    virtual void drawRadialGradient(const Gradient& gradient, Point startCenter, double startRadius,
                                    Point endCenter, double endRadius, unsigned options) = 0;

    // Images: scaled into the rect, oriented; stretchable images keep their caps.
    virtual void drawImage(const ImagePtr& image, const Rect& rect) = 0;
    void drawImage(const ImagePtr& image, Point at);

    // Text ------------------------------------------------------------------
    // All return the size taken (whole points). The point is the top left of the line.
    Size drawText(std::string_view text, Point at, const Font& font);
    Size drawText(std::string_view text, Point at, double width, const Font& font, LineBreakMode mode);
    // Shrinks the font (not below minimumPointSize) until the text fits the
    // width on one line, then draws it with the mode; reports the size used.
    Size drawText(std::string_view text, Point at, double width, const Font& font, double minimumPointSize,
                  double* actualPointSize, LineBreakMode mode);
    Size drawText(std::string_view text, const Rect& rect, const Font& font,
                  LineBreakMode mode = LineBreakMode::WordWrap,
                  TextAlignment alignment = TextAlignment::Left);
    // Draws a laid-out text with its top left at the point.
    virtual void drawTextLayout(const TextLayout& layout, Point origin) = 0;

    // Conveniences built from the calls above.
    void strokeLine(Point from, Point to);
    void addRoundedRect(const Rect& rect, double radius);
};

} // namespace gfx
