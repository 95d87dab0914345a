#pragma once

// A context that draws nothing and keeps the calls: every call as a line of
// text, plus structured records of the texts and images drawn, with the state
// in effect (transform, colour, shadow, alpha). Text is laid out with the same
// layout engine as the Cairo back end, so recorded rects are where the text
// would land.

#include "platform/graphics/Context.h"

#include <string>
#include <vector>

namespace gfx {

struct RecordedCall {
    std::string name;      // "fillPath", "setFillColor", ...
    std::string arguments; // the arguments as text, e.g. "evenOdd"
};

struct RecordedText {
    std::string text;          // the text given
    std::string displayedText; // as shown (ellipsis, dropped lines)
    Font font;
    Color color;
    Point origin;           // top left of the layout, user space
    Rect layoutRect;        // the laid-out logical rect, user space
    double layoutWidth = 0; // the width the text was laid out in (0: unbounded)
    LineBreakMode lineBreakMode = LineBreakMode::WordWrap;
    TextAlignment alignment = TextAlignment::Left;
    int lineCount = 1;
    std::vector<std::string> lines; // the text of each line as it was broken (no ellipsis)
    std::optional<Shadow> shadow;
    double alpha = 1;
    BlendMode blendMode = BlendMode::Normal;
    AffineTransform ctm;

    // The laid-out rect in base space (the context's points).
    Rect frameInBase() const { return ctm.apply(layoutRect); }
};

struct RecordedImage {
    ImagePtr image;
    std::string name; // the image's name, empty for images made in code
    Rect rect;        // user space
    bool stretched = false;
    double alpha = 1;
    std::optional<Shadow> shadow;
    AffineTransform ctm;

    Rect frameInBase() const { return ctm.apply(rect); }
};

class RecordingContext : public Context {
public:
    explicit RecordingContext(Size size = {320, 480}, double scale = 1);

    const std::vector<RecordedCall>& calls() const { return calls_; }
    const std::vector<RecordedText>& texts() const { return texts_; }
    const std::vector<RecordedImage>& images() const { return images_; }
    // The calls with the given name, in order.
    std::vector<RecordedCall> callsNamed(const std::string& name) const;
    // Every call as "name(arguments)", one per line.
    std::string transcript() const;
    void clear();

    // Current state, for assertions.
    Color fillColor() const { return state().fill; }
    Color strokeColor() const { return state().stroke; }
    double lineWidth() const { return state().lineWidth; }
    double alpha() const { return state().alpha; }
    const std::optional<Shadow>& shadow() const { return state().shadow; }
    int saveDepth() const { return int(states_.size()) - 1; }

    Size size() const override { return size_; }
    double scale() const override { return scale_; }

    void saveGState() override;
    void restoreGState() override;
    void translate(double tx, double ty) override;
    void scaleBy(double sx, double sy) override;
    void rotate(double angle) override;
    void concat(const AffineTransform& transform) override;
    AffineTransform ctm() const override { return state().ctm; }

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
    struct State {
        AffineTransform ctm;
        Color fill = Color::black();
        Color stroke = Color::black();
        double lineWidth = 1;
        double alpha = 1;
        BlendMode blend = BlendMode::Normal;
        std::optional<Shadow> shadow;
    };
    const State& state() const { return states_.back(); }
    State& state() { return states_.back(); }
    void record(std::string name, std::string arguments = {});

    Size size_;
    double scale_;
    std::vector<State> states_;
    std::vector<RecordedCall> calls_;
    std::vector<RecordedText> texts_;
    std::vector<RecordedImage> images_;
};

} // namespace gfx
