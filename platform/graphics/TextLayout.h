#pragma once

// Text laid out with Pango. The same layout object is used for measuring and
// for drawing, so a measured size is exactly what a context draws. A layout
// belongs to the thread that made it.

#include "platform/graphics/Font.h"
#include "platform/graphics/Geometry.h"

#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace gfx {

// A stretch of a styled text (byte offsets into it) drawn bold, italic or at
// a multiple of the layout's font size.
struct TextRun {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool bold = false;
    bool italic = false;
    double scale = 1;
    bool operator==(const TextRun&) const = default;
};

class TextLayout {
public:
    // One line as wide as it needs (line breaks in the text are shown as spaces).
    static TextLayout singleLine(std::string_view text, const Font& font);
    // One line limited to a width: truncation modes put an ellipsis in, wrap
    // modes keep the words (or characters) that fit, clip keeps the whole line
    // and the drawing is clipped at the width.
    static TextLayout singleLine(std::string_view text, const Font& font, double width, LineBreakMode mode);
    // Text wrapped into a box: only whole lines that fit in the height are kept
    // (always at least one); truncation modes end the last kept line with an
    // ellipsis. An unbounded width or height is std::numeric_limits<double>::max().
    static TextLayout box(std::string_view text, const Font& font, Size box, LineBreakMode mode,
                          TextAlignment alignment = TextAlignment::Left);
    // Text wrapped at word boundaries into a width (unbounded height), its
    // runs styled as given over the font (runs beyond the text, or ending
    // inside a character, are cut to whole characters within it).
    static TextLayout styledBox(std::string_view text, const Font& font, const std::vector<TextRun>& runs,
                                double width, TextAlignment alignment = TextAlignment::Left);

    TextLayout(TextLayout&&) noexcept;
    TextLayout& operator=(TextLayout&&) noexcept;
    ~TextLayout();

    const Font& font() const;
    // The text laid out. A long text (beyond a few kilobytes) bounded by a
    // width, or by a width and a height, is laid out only in the part that
    // can show there (its beginning, its end for head truncation, both for
    // middle truncation), so its cost stops at the room it has.
    const std::string& text() const;
    LineBreakMode lineBreakMode() const;
    TextAlignment alignment() const;
    // The width the text is laid out in (0 when unbounded) and the clip width (0 when none).
    double layoutWidth() const;
    double clipWidth() const;

    // The logical (line-box) extents, relative to the layout's top-left origin.
    Rect logicalRect() const;
    // The extents of the drawn glyphs, relative to the origin.
    Rect inkRect() const;
    // The logical size rounded up to whole points, as measuring functions report it.
    Size size() const;
    int lineCount() const;
    // The baseline of the first line below the origin.
    double baseline() const;
    // The text as shown, with an ellipsis where truncated and cut where lines were dropped.
    std::string displayedText() const;
    // The text of each line as it was broken (a space a line ends with
    // included, no ellipsis).
    std::vector<std::string> lines() const;
    // Where a caret stands before the byte `byteIndex` of text() (text().size():
    // after the last character): a rect of no width as tall as its line,
    // relative to the origin.
    Rect caretRect(std::size_t byteIndex) const;
    // The caret position (a byte index of text()) nearest to a point relative
    // to the origin: before a character when the point is on its first half.
    std::size_t byteIndexAtPoint(Point p) const;
    // The face the character at byte `byteIndex` of text() is drawn in, as
    // Font::faceDescription() names faces ("Noto Sans Bold" for a Greek
    // letter in PT Sans Bold); empty when no character is there.
    std::string faceAt(std::size_t byteIndex) const;

    // The Pango layout (a PangoLayout*), for the Cairo back end.
    void* nativeLayout() const;

private:
    struct Impl;
    explicit TextLayout(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Measuring helpers; sizes are rounded up to whole points.
Size measureText(std::string_view text, const Font& font);
Size measureText(std::string_view text, const Font& font, double width, LineBreakMode mode);
Size measureText(std::string_view text, const Font& font, Size constraint, LineBreakMode mode);

// The largest size not above font.pointSize at which the text fits on one line
// of the given width, but never below minimumPointSize.
double fittingPointSize(std::string_view text, const Font& font, double width, double minimumPointSize);

constexpr double kUnbounded = std::numeric_limits<double>::max();

} // namespace gfx
