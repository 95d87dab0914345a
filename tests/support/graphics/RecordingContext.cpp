/*
 * Implements a Context that paints nothing and instead appends each call, as a name and its
 * arguments rendered as text, to calls_. A stack of State values follows saveGState and
 * restoreGState and holds the transform, fill and stroke colour, line width, alpha, blend mode and
 * shadow that the setters change. drawImage and drawTextLayout copy that state into RecordedImage
 * and RecordedText records, so tests can check where and how things were drawn. Path, clip,
 * gradient and pattern calls only leave text and change no state.
 */
#include "tests/support/graphics/RecordingContext.h"

#include "platform/graphics/TextLayout.h"

#include <cstdio>

namespace gfx {

namespace {

// "%g" keeps at most six significant digits and drops trailing zeros: 0.5 gives "0.5", 2.0 gives
// "2", 1234567 gives "1.23457e+06" and 1e-7 gives "1e-07", so transcripts stay short but lose
// precision beyond six digits.
std::string num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

std::string pt(Point p) {
    return num(p.x) + "," + num(p.y);
}
std::string rect(const Rect& r) {
    return r.description();
}
// Any rule other than EvenOdd is written "nonZero".
std::string rule(FillRule r) {
    return r == FillRule::EvenOdd ? "evenOdd" : "nonZero";
}

std::string shadowText(const std::optional<Shadow>& s) {
    if (!s)
        return "none";
    return "offset " + num(s->offset.width) + "," + num(s->offset.height) + " blur " + num(s->blur) + " " +
           s->color.description();
}

// Stops are joined by single spaces as "location:colour", e.g. two stops at 0 and 1 give
// "0:<colour> 1:<colour>"; a gradient with no stops gives an empty string.
std::string gradientText(const Gradient& g) {
    std::string out;
    for (const auto& stop : g.stops) {
        if (!out.empty())
            out += " ";
        out += num(stop.location) + ":" + stop.color.description();
    }
    return out;
}

} // namespace

// The stack starts with one default State so state() always has a back element; restoreGState and
// clear keep that invariant.
RecordingContext::RecordingContext(Size size, double scale) : size_(size), scale_(scale), states_(1) {}

// Returns copies, so the result stays valid after later calls or clear().
std::vector<RecordedCall> RecordingContext::callsNamed(const std::string& name) const {
    std::vector<RecordedCall> out;
    for (const auto& c : calls_)
        if (c.name == name)
            out.push_back(c);
    return out;
}

// A call with no arguments still gets parentheses, e.g. "saveGState()"; translate(10, 20) gives
// "translate(10,20)".
std::string RecordingContext::transcript() const {
    std::string out;
    for (const auto& c : calls_)
        out += c.name + "(" + c.arguments + ")\n";
    return out;
}

// Resets the drawing state to the defaults as well as the records, so saveDepth() is 0 afterwards.
void RecordingContext::clear() {
    calls_.clear();
    texts_.clear();
    images_.clear();
    states_.assign(1, State{});
}

void RecordingContext::record(std::string name, std::string arguments) {
    calls_.push_back({std::move(name), std::move(arguments)});
}

// Pushes a copy of the current state, so any change made after the save is undone by the matching
// restore.
void RecordingContext::saveGState() {
    states_.push_back(state());
    record("saveGState");
}

void RecordingContext::restoreGState() {
    // An unbalanced restore keeps the base state rather than emptying the stack.
    if (states_.size() > 1)
        states_.pop_back();
    // The call is recorded even when the restore was unbalanced and popped nothing.
    record("restoreGState");
}

void RecordingContext::translate(double tx, double ty) {
    state().ctm = state().ctm.translated(tx, ty);
    record("translate", num(tx) + "," + num(ty));
}

void RecordingContext::scaleBy(double sx, double sy) {
    state().ctm = state().ctm.scaled(sx, sy);
    record("scale", num(sx) + "," + num(sy));
}

void RecordingContext::rotate(double angle) {
    state().ctm = state().ctm.rotated(angle);
    record("rotate", num(angle));
}

// The given transform is the receiver and the current one the operand; the six components are
// written in a, b, c, d, tx, ty order.
void RecordingContext::concat(const AffineTransform& t) {
    state().ctm = t.concat(state().ctm);
    record("concat",
           num(t.a) + "," + num(t.b) + "," + num(t.c) + "," + num(t.d) + "," + num(t.tx) + "," + num(t.ty));
}

void RecordingContext::setFillColor(const Color& c) {
    state().fill = c;
    record("setFillColor", c.description());
}

void RecordingContext::setStrokeColor(const Color& c) {
    state().stroke = c;
    record("setStrokeColor", c.description());
}

// The pattern is not kept in State; a null image records an empty argument.
void RecordingContext::setFillPattern(const ImagePtr& image) {
    record("setFillPattern", image ? image->name() : "");
}

void RecordingContext::setLineWidth(double w) {
    state().lineWidth = w;
    record("setLineWidth", num(w));
}

// The dash is recorded but not kept in State; phase 0 with lengths {4, 2} gives "0 4 2", and no
// lengths gives just the phase.
void RecordingContext::setLineDash(double phase, const std::vector<double>& lengths) {
    std::string args = num(phase);
    for (double l : lengths)
        args += " " + num(l);
    record("setLineDash", args);
}

void RecordingContext::setAlpha(double a) {
    state().alpha = a;
    record("setAlpha", num(a));
}

// State keeps the real mode, but the text names only Clear; every other mode is written "normal".
void RecordingContext::setBlendMode(BlendMode mode) {
    state().blend = mode;
    record("setBlendMode", mode == BlendMode::Clear ? "clear" : "normal");
}

void RecordingContext::setShadow(const std::optional<Shadow>& shadow) {
    state().shadow = shadow;
    record("setShadow", shadowText(shadow));
}

// Antialiasing and interpolation quality are recorded only as text and never stored.
void RecordingContext::setShouldAntialias(bool on) {
    record("setShouldAntialias", on ? "true" : "false");
}

void RecordingContext::setInterpolationQuality(InterpolationQuality q) {
    // The quality is written as the enum's integer value.
    record("setInterpolationQuality", num(int(q)));
}

void RecordingContext::beginPath() {
    record("beginPath");
}
void RecordingContext::moveTo(Point p) {
    record("moveTo", pt(p));
}
void RecordingContext::addLineTo(Point p) {
    record("addLineTo", pt(p));
}

void RecordingContext::addArc(Point c, double r, double a0, double a1, ArcDirection dir) {
    record("addArc", pt(c) + " r " + num(r) + " " + num(a0) + ".." + num(a1) +
                         (dir == ArcDirection::Increasing ? " increasing" : " decreasing"));
}

void RecordingContext::addArcToPoint(Point p1, Point p2, double r) {
    record("addArcToPoint", pt(p1) + " " + pt(p2) + " r " + num(r));
}

void RecordingContext::addRect(const Rect& r) {
    record("addRect", rect(r));
}
void RecordingContext::addEllipseInRect(const Rect& r) {
    record("addEllipseInRect", rect(r));
}
void RecordingContext::closePath() {
    record("closePath");
}
void RecordingContext::fillPath(FillRule r) {
    record("fillPath", rule(r));
}
void RecordingContext::strokePath() {
    record("strokePath");
}
void RecordingContext::fillRect(const Rect& r) {
    record("fillRect", rect(r));
}
void RecordingContext::strokeRect(const Rect& r) {
    record("strokeRect", rect(r));
}
void RecordingContext::clearRect(const Rect& r) {
    record("clearRect", rect(r));
}
// Clips are not tracked in State, so nothing recorded reflects them.
void RecordingContext::clip(FillRule r) {
    record("clip", rule(r));
}
void RecordingContext::clipToRect(const Rect& r) {
    record("clipToRect", rect(r));
}

// The mask's name follows the rect only when a mask is given.
void RecordingContext::clipToMask(const Rect& r, const ImagePtr& mask) {
    record("clipToMask", rect(r) + (mask ? " " + mask->name() : ""));
}

// The options bitmask goes through num and so prints as a plain integer.
void RecordingContext::drawLinearGradient(const Gradient& g, Point start, Point end, unsigned options) {
    record("drawLinearGradient",
           pt(start) + " " + pt(end) + " options " + num(options) + " " + gradientText(g));
}

void RecordingContext::drawRadialGradient(const Gradient& g, Point c0, double r0, Point c1, double r1,
                                          unsigned options) {
    record("drawRadialGradient", pt(c0) + " r " + num(r0) + " " + pt(c1) + " r " + num(r1) + " options " +
                                     num(options) + " " + gradientText(g));
}

// A null image leaves no trace at all, neither a call nor an image record.
void RecordingContext::drawImage(const ImagePtr& image, const Rect& r) {
    if (!image)
        return;
    RecordedImage rec;
    rec.image = image;
    rec.name = image->name();
    rec.rect = r;
    // The snapshot takes alpha, shadow and transform but not the fill colour or blend mode.
    rec.stretched = image->isStretchable();
    rec.alpha = state().alpha;
    rec.shadow = state().shadow;
    rec.ctm = state().ctm;
    images_.push_back(rec);
    // Only the transcript substitutes "<image>" for an unnamed image; rec.name stays empty.
    record("drawImage", (rec.name.empty() ? "<image>" : rec.name) + " " + rect(r));
}

void RecordingContext::drawTextLayout(const TextLayout& layout, Point origin) {
    RecordedText rec;
    rec.text = layout.text();
    rec.displayedText = layout.displayedText();
    rec.font = layout.font();
    // Text colour is taken from the current fill colour, not from the layout.
    rec.color = state().fill;
    rec.origin = origin;
    // The layout's logical rect is moved by the origin into user space; frameInBase later maps it
    // through the captured transform.
    rec.layoutRect = layout.logicalRect().offsetBy(origin.x, origin.y);
    rec.layoutWidth = layout.layoutWidth();
    rec.lineBreakMode = layout.lineBreakMode();
    rec.alignment = layout.alignment();
    rec.lineCount = layout.lineCount();
    rec.lines = layout.lines();
    rec.shadow = state().shadow;
    rec.alpha = state().alpha;
    rec.blendMode = state().blend;
    rec.ctm = state().ctm;
    texts_.push_back(rec);
    // The text is quoted as is, without escaping any quotes or newlines it contains.
    record("drawText",
           "\"" + rec.text + "\" " + rec.font.name + " " + num(rec.font.pointSize) + " at " + pt(origin));
}

} // namespace gfx
