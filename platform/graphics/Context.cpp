#include "platform/graphics/Context.h"

#include "platform/graphics/TextLayout.h"

#include <algorithm>

namespace gfx {

Gradient Gradient::make(const std::vector<Color>& colors, const std::vector<double>& locations) {
    Gradient g;
    size_t n = colors.size();
    for (size_t i = 0; i < n; ++i) {
        double loc = i < locations.size() ? locations[i] : (n > 1 ? double(i) / double(n - 1) : 0);
        g.stops.push_back({loc, colors[i]});
    }
    return g;
}

void Context::drawImage(const ImagePtr& image, Point at) {
    if (image)
        drawImage(image, Rect(at, image->size()));
}

Size Context::drawText(std::string_view text, Point at, const Font& font) {
    TextLayout layout = TextLayout::singleLine(text, font);
    drawTextLayout(layout, at);
    return layout.size();
}

Size Context::drawText(std::string_view text, Point at, double width, const Font& font, LineBreakMode mode) {
    TextLayout layout = TextLayout::singleLine(text, font, width, mode);
    drawTextLayout(layout, at);
    return layout.size();
}

Size Context::drawText(std::string_view text, Point at, double width, const Font& font,
                       double minimumPointSize, double* actualPointSize, LineBreakMode mode) {
    double size = fittingPointSize(text, font, width, minimumPointSize);
    if (actualPointSize)
        *actualPointSize = size;
    return drawText(text, at, width, font.withSize(size), mode);
}

Size Context::drawText(std::string_view text, const Rect& rect, const Font& font, LineBreakMode mode,
                       TextAlignment alignment) {
    Rect r = rect.standardized();
    TextLayout layout = TextLayout::box(text, font, r.size, mode, alignment);
    drawTextLayout(layout, r.origin);
    return layout.size();
}

void Context::strokeLine(Point from, Point to) {
    beginPath();
    moveTo(from);
    addLineTo(to);
    strokePath();
}

void Context::addRoundedRect(const Rect& rect, double radius) {
    Rect r = rect.standardized();
    radius = std::clamp(radius, 0.0, std::min(r.width(), r.height()) / 2);
    if (radius <= 0) {
        addRect(r);
        return;
    }
    moveTo({r.minX(), r.midY()});
    addArcToPoint({r.minX(), r.minY()}, {r.midX(), r.minY()}, radius);
    addArcToPoint({r.maxX(), r.minY()}, {r.maxX(), r.midY()}, radius);
    addArcToPoint({r.maxX(), r.maxY()}, {r.midX(), r.maxY()}, radius);
    addArcToPoint({r.minX(), r.maxY()}, {r.minX(), r.midY()}, radius);
    closePath();
}

} // namespace gfx
