#include "platform/ui/SystemLook.h"

#include "platform/graphics/CairoContext.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/Animation.h"
#include "platform/ui/SystemText.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <numbers>

namespace ui::look {

namespace {
BarFonts gBarFonts;
} // namespace

const BarFonts& barFonts() {
    return gBarFonts;
}

void setBarFonts(BarFonts fonts) {
    gBarFonts = std::move(fonts);
}

namespace {

using gfx::Gradient;
using gfx::Size;

Color mix(const Color& a, const Color& b, double t) {
    return Color(a.red + (b.red - a.red) * t, a.green + (b.green - a.green) * t,
                 a.blue + (b.blue - a.blue) * t, a.alpha + (b.alpha - a.alpha) * t);
}

Color rgb(int r, int g, int b, double a = 1) {
    return Color::fromRGBA255(r, g, b, a);
}

constexpr unsigned kExtend = gfx::GradientDrawsBeforeStart | gfx::GradientDrawsAfterEnd;

void verticalGradient(gfx::Context& ctx, const Rect& r, const std::vector<Color>& colors,
                      const std::vector<double>& locations = {}) {
    ctx.drawLinearGradient(Gradient::make(colors, locations), Point(r.x(), r.minY()), Point(r.x(), r.maxY()),
                           kExtend);
}

void roundedPath(gfx::Context& ctx, const Rect& r, double radius) {
    ctx.beginPath();
    ctx.addRoundedRect(r, radius);
}

// Fills a rounded rect with a top-to-bottom gradient.
void fillRounded(gfx::Context& ctx, const Rect& r, double radius, const std::vector<Color>& colors,
                 const std::vector<double>& locations = {}) {
    ctx.saveGState();
    roundedPath(ctx, r, radius);
    ctx.clip();
    verticalGradient(ctx, r, colors, locations);
    ctx.restoreGState();
}

void strokeRounded(gfx::Context& ctx, const Rect& r, double radius, const Color& color, double width = 1) {
    ctx.saveGState();
    ctx.setStrokeColor(color);
    ctx.setLineWidth(width);
    roundedPath(ctx, r.insetBy(width / 2, width / 2), std::max(0.0, radius - width / 2));
    ctx.strokePath();
    ctx.restoreGState();
}

// A glossy body: the upper half lighter, a hard step at the middle.
std::vector<Color> glossColors(const Color& base) {
    return {mix(base, Color::white(), 0.45), mix(base, Color::white(), 0.18), base, shade(base, 0.92)};
}
const std::vector<double> kGlossStops{0, 0.5, 0.5, 1};

// Images drawn once at scale 2 and kept by their description.
gfx::ImagePtr cachedImage(const std::string& key, Size size, const gfx::EdgeInsets& caps,
                          const std::function<void(gfx::Context&, const Rect&)>& draw) {
    static std::map<std::string, gfx::ImagePtr> cache;
    auto it = cache.find(key);
    if (it != cache.end()) {
        return it->second;
    }
    gfx::CairoContext ctx(size, 2);
    draw(ctx, Rect(0, 0, size.width, size.height));
    auto image = ctx.makeImage()->resizable(caps);
    cache.emplace(key, image);
    return image;
}

std::string colorKey(const Color& c) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f,%.3f,%.3f,%.3f", c.red, c.green, c.blue, c.alpha);
    return buf;
}

void backButtonPath(gfx::Context& ctx, const Rect& r, double radius) {
    const double tip = r.minX() + std::min(11.0, r.width() / 2);
    ctx.beginPath();
    ctx.moveTo(Point(tip, r.minY()));
    ctx.addArcToPoint(Point(r.maxX(), r.minY()), Point(r.maxX(), r.maxY()), radius);
    ctx.addArcToPoint(Point(r.maxX(), r.maxY()), Point(tip, r.maxY()), radius);
    ctx.addLineTo(Point(tip, r.maxY()));
    ctx.addLineTo(Point(r.minX(), r.midY()));
    ctx.closePath();
}

} // namespace

Color defaultBarTint() {
    return rgb(109, 132, 162);
}

Color defaultSearchBarTint() {
    return rgb(176, 188, 205);
}

Color shade(const Color& c, double f) {
    return Color(std::clamp(c.red * f, 0.0, 1.0), std::clamp(c.green * f, 0.0, 1.0),
                 std::clamp(c.blue * f, 0.0, 1.0), c.alpha);
}

void drawBarBackground(gfx::Context& ctx, const Rect& r, const Color& tint, bool edgeAtBottom) {
    ctx.saveGState();
    ctx.clipToRect(r);
    verticalGradient(ctx, r,
                     {mix(tint, Color::white(), 0.42), mix(tint, Color::white(), 0.2), shade(tint, 1.04),
                      shade(tint, 0.94)},
                     kGlossStops);
    // A light line along the top, a dark edge where the bar meets the content.
    ctx.setFillColor(Color::white(1, 0.35));
    ctx.fillRect(Rect(r.minX(), edgeAtBottom ? r.minY() : r.minY() + 1, r.width(), 1));
    ctx.setFillColor(shade(tint, 0.45));
    ctx.fillRect(Rect(r.minX(), edgeAtBottom ? r.maxY() - 1 : r.minY(), r.width(), 1));
    ctx.restoreGState();
}

gfx::ImagePtr barButtonImage(const Color& tint, BarButtonShape shape, bool done, bool highlighted) {
    const bool back = shape == BarButtonShape::Back;
    const std::string key =
        "bar:" + colorKey(tint) + (back ? ":back" : "") + (done ? ":done" : "") + (highlighted ? ":hi" : "");
    const gfx::EdgeInsets caps(14, back ? 14 : 6, 14, 6);
    return cachedImage(key, Size(back ? 30 : 20, 30), caps, [&](gfx::Context& ctx, const Rect& b) {
        Color base = done ? rgb(38, 94, 212) : shade(tint, 0.8);
        if (highlighted) {
            base = shade(base, 0.72);
        }
        const Rect body = b.insetBy(0.5, 0.5).offsetBy(0, -0.5);
        auto path = [&](const Rect& r) {
            if (back) {
                backButtonPath(ctx, r, 5);
            } else {
                roundedPath(ctx, r, 5);
            }
        };
        // A faint light line under the button, as if pressed into the bar.
        ctx.saveGState();
        ctx.setFillColor(Color::white(1, 0.25));
        path(body.offsetBy(0, 1));
        ctx.fillPath();
        ctx.restoreGState();
        ctx.saveGState();
        path(body);
        ctx.clip();
        verticalGradient(ctx, body, glossColors(base), kGlossStops);
        ctx.restoreGState();
        ctx.saveGState();
        ctx.setStrokeColor(shade(base, 0.45));
        ctx.setLineWidth(1);
        path(body);
        ctx.strokePath();
        ctx.restoreGState();
    });
}

void drawAlertPanel(gfx::Context& ctx, const Rect& r) {
    const Rect panel = r.insetBy(1, 1);
    ctx.saveGState();
    ctx.setShadow(gfx::Size(0, 4), 12, Color::black(0.6));
    ctx.setFillColor(rgb(22, 38, 88, 0.88));
    roundedPath(ctx, panel, 10);
    ctx.fillPath();
    ctx.restoreGState();
    fillRounded(ctx, panel, 10, {rgb(62, 84, 146, 0.9), rgb(22, 38, 88, 0.9)});
    // The gloss: a wide light curve over the top.
    ctx.saveGState();
    roundedPath(ctx, panel, 10);
    ctx.clip();
    ctx.beginPath();
    ctx.addEllipseInRect(Rect(panel.minX() - panel.width() * 0.5, panel.minY() - 90, panel.width() * 2, 130));
    ctx.clip();
    verticalGradient(ctx, Rect(panel.x(), panel.minY(), panel.width(), 40),
                     {Color::white(1, 0.32), Color::white(1, 0.1)});
    ctx.restoreGState();
    strokeRounded(ctx, panel, 10, Color::white(0.95, 0.9), 2);
}

gfx::ImagePtr alertButtonImage(PanelButtonKind kind, bool highlighted) {
    const std::string key = std::string("alert:") + (kind == PanelButtonKind::Cancel ? "cancel" : "default") +
                            (highlighted ? ":hi" : "");
    return cachedImage(
        key, Size(20, 43), gfx::EdgeInsets(20, 8, 20, 8), [&](gfx::Context& ctx, const Rect& b) {
            Color base = kind == PanelButtonKind::Cancel ? rgb(46, 60, 104, 0.95) : rgb(88, 108, 160, 0.95);
            if (highlighted) {
                base = shade(base, 0.65);
            }
            const Rect body = b.insetBy(0.5, 0.5);
            fillRounded(ctx, body, 6, glossColors(base), kGlossStops);
            strokeRounded(ctx, body, 6, rgb(8, 16, 44, 0.9));
            ctx.saveGState();
            ctx.setFillColor(Color::white(1, 0.35));
            ctx.fillRect(Rect(body.minX() + 5, body.minY() + 1, body.width() - 10, 1));
            ctx.restoreGState();
        });
}

void drawSheetPanel(gfx::Context& ctx, const Rect& r) {
    ctx.saveGState();
    ctx.clipToRect(r);
    verticalGradient(ctx, r, {rgb(84, 90, 108, 0.92), rgb(32, 36, 48, 0.94)});
    ctx.setFillColor(Color::white(1, 0.35));
    ctx.fillRect(Rect(r.minX(), r.minY(), r.width(), 1));
    ctx.setFillColor(Color::black(0.6));
    ctx.fillRect(Rect(r.minX(), r.minY() + 1, r.width(), 1));
    ctx.restoreGState();
}

gfx::ImagePtr sheetButtonImage(PanelButtonKind kind, bool highlighted) {
    const char* name = kind == PanelButtonKind::Cancel        ? "cancel"
                       : kind == PanelButtonKind::Destructive ? "red"
                                                              : "plain";
    const std::string key = std::string("sheet:") + name + (highlighted ? ":hi" : "");
    return cachedImage(
        key, Size(24, 44), gfx::EdgeInsets(20, 10, 20, 10), [&](gfx::Context& ctx, const Rect& b) {
            std::vector<Color> colors;
            Color border;
            switch (kind) {
            case PanelButtonKind::Default:
                colors = {Color::white(), rgb(238, 239, 242), rgb(222, 224, 229), rgb(206, 209, 216)};
                border = rgb(70, 72, 82);
                break;
            case PanelButtonKind::Destructive:
                colors = glossColors(rgb(204, 28, 28));
                border = rgb(90, 10, 10);
                break;
            case PanelButtonKind::Cancel:
                colors = glossColors(rgb(58, 60, 68));
                border = rgb(16, 16, 20);
                break;
            }
            if (highlighted) {
                colors = glossColors(rgb(30, 100, 220));
            }
            const Rect body = b.insetBy(0.5, 0.5);
            fillRounded(ctx, body, 8, colors, kGlossStops);
            strokeRounded(ctx, body, 8, border);
        });
}

void drawAlertDimming(gfx::Context& ctx, const Rect& r) {
    const Point c = r.center();
    ctx.saveGState();
    ctx.clipToRect(r);
    ctx.drawRadialGradient(Gradient::make({Color::black(0.25), Color::black(0.65)}), c, 0, c,
                           std::hypot(r.width(), r.height()) / 2, kExtend);
    ctx.restoreGState();
}

void drawSwitch(gfx::Context& ctx, const Rect& r, double position, const Color& onTint, bool enabled) {
    const Rect track = r.insetBy(0.5, 0.5);
    const double radius = track.height() / 2;
    const double knob = track.height();
    const double knobX = track.minX() + std::clamp(position, 0.0, 1.0) * (track.width() - knob);
    const double travel = track.width() - knob;
    ctx.saveGState();
    if (!enabled) {
        ctx.setAlpha(0.5);
    }
    roundedPath(ctx, track, radius);
    ctx.clip();
    // ON to the left of the knob, OFF to its right; the words ride along.
    const Rect onPart(track.minX(), track.minY(), knobX - track.minX() + knob / 2, track.height());
    ctx.saveGState();
    ctx.clipToRect(onPart);
    verticalGradient(ctx, track, {shade(onTint, 0.85), onTint, mix(onTint, Color::white(), 0.25)});
    const gfx::Font font = gfx::Font::boldSystem(16);
    ctx.setFillColor(Color::white());
    ctx.drawText(systemText("ON"),
                 Rect(knobX - travel, track.midY() - font.lineHeight() / 2, travel, font.lineHeight() + 1),
                 font, gfx::LineBreakMode::Clip, gfx::TextAlignment::Center);
    ctx.restoreGState();
    ctx.saveGState();
    ctx.clipToRect(Rect(onPart.maxX(), track.minY(), track.maxX() - onPart.maxX(), track.height()));
    verticalGradient(ctx, track, {rgb(226, 226, 226), rgb(250, 250, 250)});
    ctx.setFillColor(rgb(122, 122, 122));
    ctx.drawText(systemText("OFF"),
                 Rect(knobX + knob, track.midY() - font.lineHeight() / 2, travel, font.lineHeight() + 1),
                 font, gfx::LineBreakMode::Clip, gfx::TextAlignment::Center);
    ctx.restoreGState();
    // A soft shadow inside the top of the track.
    verticalGradient(ctx, Rect(track.x(), track.minY(), track.width(), 6),
                     {Color::black(0.28), Color::black(0)});
    ctx.restoreGState();
    strokeRounded(ctx, track, radius, rgb(150, 150, 150, enabled ? 1 : 0.5));
    // The knob.
    const Rect k(knobX, track.minY(), knob, knob);
    ctx.saveGState();
    if (!enabled) {
        ctx.setAlpha(0.5);
    }
    ctx.setShadow(gfx::Size(0, 1), 2, Color::black(0.35));
    ctx.setFillColor(rgb(245, 245, 245));
    ctx.beginPath();
    ctx.addEllipseInRect(k);
    ctx.fillPath();
    ctx.restoreGState();
    ctx.saveGState();
    ctx.beginPath();
    ctx.addEllipseInRect(k);
    ctx.clip();
    verticalGradient(ctx, k, {rgb(212, 212, 212), Color::white()});
    ctx.restoreGState();
    ctx.saveGState();
    ctx.setStrokeColor(rgb(148, 148, 148));
    ctx.setLineWidth(1);
    ctx.beginPath();
    ctx.addEllipseInRect(k.insetBy(0.5, 0.5));
    ctx.strokePath();
    ctx.restoreGState();
}

void drawSegmentBackground(gfx::Context& ctx, const Rect& bounds, const Rect& segment, bool selected,
                           bool first, bool last, const Color* tint) {
    const Rect outline = bounds.insetBy(0.5, 0.5);
    ctx.saveGState();
    roundedPath(ctx, outline, 8);
    ctx.clip();
    ctx.clipToRect(segment);
    if (selected) {
        const Color base = tint ? shade(*tint, 0.8) : rgb(44, 110, 220);
        // Pressed in: darker at the top.
        verticalGradient(ctx, segment, {shade(base, 0.78), base, mix(base, Color::white(), 0.15)});
        verticalGradient(ctx, Rect(segment.x(), segment.minY(), segment.width(), 4),
                         {Color::black(0.25), Color::black(0)});
    } else if (tint) {
        verticalGradient(ctx, segment, glossColors(*tint), kGlossStops);
    } else {
        verticalGradient(ctx, segment, {Color::white(), rgb(236, 237, 240), rgb(218, 220, 225)});
    }
    ctx.restoreGState();
    if (!first) {
        ctx.saveGState();
        ctx.setFillColor(rgb(150, 152, 160));
        ctx.fillRect(Rect(segment.minX() - 0.5, outline.minY(), 1, outline.height()));
        ctx.restoreGState();
    }
    (void)last;
}

void drawSearchBarBackground(gfx::Context& ctx, const Rect& r, const Color& tint) {
    ctx.saveGState();
    ctx.clipToRect(r);
    verticalGradient(ctx, r, {mix(tint, Color::white(), 0.35), tint, shade(tint, 0.93)});
    ctx.setFillColor(Color::white(1, 0.4));
    ctx.fillRect(Rect(r.minX(), r.minY(), r.width(), 1));
    ctx.setFillColor(shade(tint, 0.6));
    ctx.fillRect(Rect(r.minX(), r.maxY() - 1, r.width(), 1));
    ctx.restoreGState();
}

void drawSearchField(gfx::Context& ctx, const Rect& r) {
    const Rect field = r.insetBy(0.5, 0.5);
    const double radius = field.height() / 2;
    ctx.saveGState();
    ctx.setFillColor(Color::white());
    roundedPath(ctx, field, radius);
    ctx.fillPath();
    roundedPath(ctx, field, radius);
    ctx.clip();
    verticalGradient(ctx, Rect(field.x(), field.minY(), field.width(), 5),
                     {Color::black(0.22), Color::black(0)});
    ctx.restoreGState();
    strokeRounded(ctx, field, radius, rgb(120, 130, 148));
}

void drawMagnifier(gfx::Context& ctx, const Point& c, double size, const Color& color) {
    const double lens = size * 0.62;
    ctx.saveGState();
    ctx.setStrokeColor(color);
    ctx.setLineWidth(std::max(1.5, size / 8));
    ctx.beginPath();
    ctx.addEllipseInRect(Rect(c.x - size / 2, c.y - size / 2, lens, lens));
    ctx.strokePath();
    ctx.setLineWidth(std::max(2.0, size / 5.5));
    ctx.strokeLine(Point(c.x - size / 2 + lens * 0.85, c.y - size / 2 + lens * 0.85),
                   Point(c.x + size / 2, c.y + size / 2));
    ctx.restoreGState();
}

void drawRoundedTextFieldBorder(gfx::Context& ctx, const Rect& r) {
    const Rect field = r.insetBy(0.5, 0.5);
    ctx.saveGState();
    ctx.setFillColor(Color::white());
    roundedPath(ctx, field, 7);
    ctx.fillPath();
    roundedPath(ctx, field, 7);
    ctx.clip();
    verticalGradient(ctx, Rect(field.x(), field.minY(), field.width(), 4),
                     {Color::black(0.18), Color::black(0)});
    ctx.restoreGState();
    strokeRounded(ctx, field, 7, rgb(150, 152, 158));
}

void drawBezelTextFieldBorder(gfx::Context& ctx, const Rect& r) {
    ctx.saveGState();
    ctx.setFillColor(Color::white());
    ctx.fillRect(r);
    ctx.setFillColor(rgb(96, 96, 96));
    ctx.fillRect(Rect(r.minX(), r.minY(), r.width(), 1));
    ctx.fillRect(Rect(r.minX(), r.minY(), 1, r.height()));
    ctx.setFillColor(rgb(200, 200, 200));
    ctx.fillRect(Rect(r.minX(), r.maxY() - 1, r.width(), 1));
    ctx.fillRect(Rect(r.maxX() - 1, r.minY(), 1, r.height()));
    ctx.restoreGState();
}

void drawPickerFrame(gfx::Context& ctx, const Rect& r) {
    ctx.saveGState();
    ctx.clipToRect(r);
    verticalGradient(ctx, r, {rgb(92, 96, 112), rgb(52, 55, 68), rgb(34, 36, 46)});
    ctx.restoreGState();
}

void drawWheel(gfx::Context& ctx, const Rect& r) {
    ctx.saveGState();
    ctx.setFillColor(Color::white());
    ctx.fillRect(r);
    ctx.restoreGState();
}

void drawWheelShading(gfx::Context& ctx, const Rect& r) {
    // Dark where the cylinder turns away at the top and the bottom.
    const double h = r.height() * 0.42;
    ctx.saveGState();
    ctx.clipToRect(r);
    verticalGradient(ctx, Rect(r.x(), r.minY(), r.width(), h),
                     {Color::black(0.62), Color::black(0.18), Color::black(0)}, {0, 0.55, 1});
    verticalGradient(ctx, Rect(r.x(), r.maxY() - h, r.width(), h),
                     {Color::black(0), Color::black(0.18), Color::black(0.62)}, {0, 0.45, 1});
    // The wheel's sides.
    ctx.setFillColor(Color::black(0.45));
    ctx.fillRect(Rect(r.minX(), r.minY(), 1, r.height()));
    ctx.fillRect(Rect(r.maxX() - 1, r.minY(), 1, r.height()));
    ctx.restoreGState();
}

void drawPickerSelectionBar(gfx::Context& ctx, const Rect& r) {
    ctx.saveGState();
    ctx.clipToRect(r);
    verticalGradient(ctx, r,
                     {rgb(236, 240, 255, 0.4), rgb(190, 200, 236, 0.28), rgb(128, 144, 206, 0.22),
                      rgb(150, 164, 220, 0.3)},
                     kGlossStops);
    ctx.setFillColor(rgb(64, 74, 120, 0.75));
    ctx.fillRect(Rect(r.minX(), r.minY(), r.width(), 1));
    ctx.fillRect(Rect(r.minX(), r.maxY() - 1, r.width(), 1));
    ctx.restoreGState();
}

void drawWheelRows(gfx::Context& ctx, const Rect& wheel, double spin, int count, double rowHeight,
                   const std::function<std::string(int)>& title, gfx::TextAlignment alignment) {
    drawWheelRows(ctx, wheel, spin, count, rowHeight, [&](gfx::Context& c, int row, const Rect& r) {
        drawWheelRowTitle(c, title(row), r, alignment);
    });
}

void drawWheelRowTitle(gfx::Context& ctx, const std::string& title, const Rect& r,
                       gfx::TextAlignment alignment) {
    static const gfx::Font font = gfx::Font::boldSystem(20);
    ctx.setFillColor(Color::black());
    ctx.drawText(title, Rect(r.minX() + 10, r.midY() - font.lineHeight() / 2, r.width() - 20, font.lineHeight() + 1),
                 font, gfx::LineBreakMode::TailTruncation, alignment);
}

void drawWheelRows(gfx::Context& ctx, const Rect& wheel, double spin, int count, double rowHeight,
                   const std::function<void(gfx::Context&, int row, const Rect& rowRect)>& drawRow) {
    const double radius = wheel.height() / 2;
    ctx.saveGState();
    ctx.clipToRect(wheel);
    // Only the rows on the visible half of the cylinder are drawn, however
    // many the wheel has.
    const int first = std::max(0, int(std::floor(spin)) - 5),
              last = std::min(count - 1, int(std::ceil(spin)) + 5);
    for (int row = first; row <= last; ++row) {
        // The row's angle on the cylinder, from its distance along the surface.
        const double angle = (row - spin) * rowHeight / radius;
        if (std::fabs(angle) >= M_PI / 2) {
            continue;
        }
        const double y = wheel.midY() + radius * std::sin(angle);
        ctx.saveGState();
        ctx.translate(wheel.minX(), y);
        ctx.scaleBy(1, std::cos(angle));
        ctx.translate(0, -rowHeight / 2);
        drawRow(ctx, row, Rect(0, 0, wheel.width(), rowHeight));
        ctx.restoreGState();
    }
    ctx.restoreGState();
}

void drawSpinner(gfx::Context& ctx, Point center, double radius, const Color& color, int step) {
    constexpr int kSpokes = 12;
    const double spokeWidth = radius * 0.25;
    const Rect spoke(radius * 0.45, -spokeWidth / 2, radius * 0.53, spokeWidth);
    step = ((step % kSpokes) + kSpokes) % kSpokes;
    for (int i = 0; i < kSpokes; ++i) {
        // How far behind the brightest spoke this one is (0: the faintest).
        const int fade = (i - step + kSpokes) % kSpokes;
        ctx.saveGState();
        ctx.translate(center.x, center.y);
        ctx.rotate(i * std::numbers::pi / 6);
        ctx.setFillColor(color.withAlpha(color.alpha * (0.25 + 0.75 * fade / (kSpokes - 1.0))));
        ctx.beginPath();
        ctx.addRoundedRect(spoke, spokeWidth / 2);
        ctx.fillPath();
        ctx.restoreGState();
    }
}

int turningSpinnerStep() {
    constexpr double kStepsPerSecond = 12;
    const auto time = Animations::presentationTime();
    if (!time) {
        return 0;
    }
    const double steps = std::floor(*time * kStepsPerSecond);
    Animations::noteRedrawAt((steps + 1) / kStepsPerSecond);
    return static_cast<int>(std::fmod(steps, 12));
}

void drawStatusBar(gfx::Context& ctx, const Rect& r, bool dark, const std::string& time,
                   bool networkActivity) {
    ctx.saveGState();
    ctx.clipToRect(r);
    if (dark) {
        ctx.setFillColor(Color::black());
        ctx.fillRect(r);
    } else {
        verticalGradient(ctx, r, {rgb(238, 238, 238), rgb(206, 206, 206), rgb(168, 168, 168)});
        ctx.setFillColor(rgb(110, 110, 110));
        ctx.fillRect(Rect(r.minX(), r.maxY() - 1, r.width(), 1));
    }
    const Color ink = dark ? Color::white() : rgb(36, 36, 36);
    const Color glow = dark ? Color::black(0) : Color::white(1, 0.7);
    const gfx::Font font = gfx::Font::boldSystem(14);
    const double textY = r.midY() - font.lineHeight() / 2;
    auto text = [&](const std::string& s, const Rect& box, gfx::TextAlignment align) {
        ctx.setFillColor(glow);
        ctx.drawText(s, box.offsetBy(0, 1), font, gfx::LineBreakMode::Clip, align);
        ctx.setFillColor(ink);
        ctx.drawText(s, box, font, gfx::LineBreakMode::Clip, align);
    };
    // Signal: five bars rising to the right.
    ctx.setFillColor(ink);
    for (int i = 0; i < 5; ++i) {
        const double h = 3 + 2 * i;
        ctx.fillRect(Rect(r.minX() + 5 + i * 4, r.midY() + 5 - h, 3, h));
    }
    text("Carrier", Rect(r.minX() + 27, textY, 100, font.lineHeight() + 1), gfx::TextAlignment::Left);
    if (networkActivity) {
        // The network activity spinner turns after the carrier's name.
        const double carrierWidth = gfx::measureText("Carrier", font).width;
        const Point center(r.minX() + 27 + carrierWidth + 11, r.midY());
        const int step = turningSpinnerStep();
        drawSpinner(ctx, Point(center.x, center.y + 1), 6.5, glow, step);
        drawSpinner(ctx, center, 6.5, ink, step);
    }
    text(time, Rect(r.minX(), textY, r.width(), font.lineHeight() + 1), gfx::TextAlignment::Center);
    // A full battery.
    const Rect battery(r.maxX() - 31, r.midY() - 5.5, 24, 11);
    ctx.setStrokeColor(ink);
    ctx.setLineWidth(1);
    ctx.beginPath();
    ctx.addRoundedRect(battery.insetBy(0.5, 0.5), 2);
    ctx.strokePath();
    ctx.setFillColor(ink);
    ctx.fillRect(Rect(battery.maxX(), battery.midY() - 2.5, 2, 5));
    ctx.fillRect(battery.insetBy(2, 2));
    ctx.restoreGState();
}

void drawRowEditingDisc(gfx::Context& ctx, Point center, bool insert) {
    const double r = kRowEditingControlDiameter / 2;
    const Rect outer(center.x - r, center.y - r, 2 * r, 2 * r);
    // The white rim, lifted off the row by a soft shadow below it.
    ctx.saveGState();
    ctx.setShadow(gfx::Size(0, 1), 1.5, Color::black(0.45));
    ctx.setFillColor(Color::white());
    ctx.beginPath();
    ctx.addEllipseInRect(outer);
    ctx.fillPath();
    ctx.restoreGState();
    // The disc: lighter at its top, as if lit from above.
    const Rect inner = outer.insetBy(2, 2);
    const Color base = insert ? rgb(46, 160, 40) : rgb(214, 24, 24);
    ctx.saveGState();
    ctx.beginPath();
    ctx.addEllipseInRect(inner);
    ctx.clip();
    verticalGradient(ctx, inner, {mix(base, Color::white(), 0.5), base, shade(base, 0.85)}, {0, 0.55, 1});
    ctx.restoreGState();
}

void drawRowEditingMark(gfx::Context& ctx, const Rect& bar) {
    ctx.saveGState();
    ctx.setShadow(gfx::Size(0, -1), 0, Color::black(0.35));
    ctx.setFillColor(Color::white());
    ctx.beginPath();
    ctx.addRoundedRect(bar, std::min(bar.width(), bar.height()) / 2);
    ctx.fillPath();
    ctx.restoreGState();
}

gfx::ImagePtr deleteConfirmationButtonImage(bool highlighted) {
    return cachedImage(highlighted ? "delete:hi" : "delete", Size(20, 30), gfx::EdgeInsets(14, 8, 14, 8),
                       [&](gfx::Context& ctx, const Rect& b) {
                           const Color base = highlighted ? rgb(150, 10, 10) : rgb(206, 18, 18);
                           const Rect body = b.insetBy(0.5, 0.5);
                           fillRounded(ctx, body, 6, glossColors(base), kGlossStops);
                           strokeRounded(ctx, body, 6, rgb(96, 6, 6));
                       });
}

void drawPinstripes(gfx::Context& ctx, const Rect& r) {
    ctx.saveGState();
    ctx.clipToRect(r);
    ctx.setFillColor(rgb(197, 204, 212));
    ctx.fillRect(r);
    ctx.setFillColor(rgb(203, 210, 218));
    const double period = 7;
    for (double x = std::floor(r.minX() / period) * period; x < r.maxX(); x += period) {
        ctx.fillRect(Rect(x, r.minY(), 4, r.height()));
    }
    ctx.restoreGState();
}

} // namespace ui::look
