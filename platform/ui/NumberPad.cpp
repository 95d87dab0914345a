#include "platform/ui/NumberPad.h"

#include "platform/graphics/Context.h"
#include "platform/ui/HardwareKeyboard.h"
#include "platform/ui/SystemText.h"

#include <array>
#include <cmath>
#include <string_view>

namespace ui {

namespace {

constexpr int kColumns = 3;
constexpr int kRows = 4;
constexpr double kSeam = 1;
constexpr int kBlank = 9;
constexpr int kDelete = 11;

const Color kSeamColor = Color::fromRGBA255(96, 100, 108);
const Color kDigitColor = Color::fromRGBA255(26, 26, 28);
const Color kLetterColor = Color::fromRGBA255(58, 60, 64);
const Color kGlyphColor = Color::fromRGBA255(45, 48, 54);

constexpr std::array<const char*, 12> kLetters = {"",     "ABC", "DEF",  "GHI", "JKL", "MNO",
                                                  "PQRS", "TUV", "WXYZ", "",    "",    ""};

gfx::Gradient keyGradient(bool dark, bool pressed) {
    if (pressed)
        return dark ? gfx::Gradient::make(
                          {Color::fromRGBA255(120, 128, 142), Color::fromRGBA255(92, 100, 116)})
                    : gfx::Gradient::make(
                          {Color::fromRGBA255(168, 180, 202), Color::fromRGBA255(132, 146, 172)});
    return dark ? gfx::Gradient::make({Color::fromRGBA255(184, 188, 196), Color::fromRGBA255(146, 150, 160)})
                : gfx::Gradient::make({Color::fromRGBA255(254, 254, 254), Color::fromRGBA255(214, 216, 222)});
}

// The backspace glyph: a tag pointing left with a cross in it.
void drawDeleteGlyph(gfx::Context& ctx, const Point& center) {
    const double w = 24, h = 17;
    const double x = center.x - w / 2, y = center.y - h / 2;
    ctx.saveGState();
    ctx.setShadow(gfx::Size(0, 1), 0, Color::white(1, 0.5));
    ctx.beginPath();
    ctx.moveTo(Point(x, center.y));
    ctx.addLineTo(Point(x + 7, y));
    ctx.addArcToPoint(Point(x + w, y), Point(x + w, y + h), 2.5);
    ctx.addArcToPoint(Point(x + w, y + h), Point(x + 7, y + h), 2.5);
    ctx.addLineTo(Point(x + 7, y + h));
    ctx.closePath();
    ctx.setFillColor(kGlyphColor);
    ctx.fillPath();
    ctx.restoreGState();
    ctx.setStrokeColor(Color::white(1, 0.95));
    ctx.setLineWidth(2);
    const Point c(x + 7 + (w - 7) / 2, center.y);
    ctx.strokeLine(Point(c.x - 3.5, c.y - 3.5), Point(c.x + 3.5, c.y + 3.5));
    ctx.strokeLine(Point(c.x - 3.5, c.y + 3.5), Point(c.x + 3.5, c.y - 3.5));
}

class NumberPadKey : public Control {
public:
    explicit NumberPadKey(int index) : index_(index) {
        setContentMode(ContentMode::Redraw);
        if (index_ == kDelete)
            setAccessibilityLabel(systemText("Delete"));
        else if (index_ != kBlank)
            setAccessibilityLabel(NumberPad::kKeys[index_]);
        setIsAccessibilityElement(index_ != kBlank);
        setUserInteractionEnabled(index_ != kBlank);
    }

    void setHighlighted(bool highlighted) override {
        if (highlighted != isHighlighted()) {
            Control::setHighlighted(highlighted);
            setNeedsDisplay();
        }
    }

    void drawRect(gfx::Context& ctx, const Rect&) override {
        const Rect b = bounds();
        const bool dark = index_ == kBlank || index_ == kDelete;
        ctx.saveGState();
        ctx.clipToRect(b);
        ctx.drawLinearGradient(keyGradient(dark, isHighlighted()), Point(0, b.minY()), Point(0, b.maxY()), 0);
        // A light line along the top edge.
        ctx.setFillColor(Color::white(1, dark ? 0.35 : 0.9));
        ctx.fillRect(Rect(b.minX(), b.minY(), b.width(), 1));
        ctx.restoreGState();
        if (index_ == kDelete) {
            drawDeleteGlyph(ctx, b.center());
            return;
        }
        if (index_ == kBlank)
            return;
        const std::string_view letters = kLetters[index_];
        const gfx::Font digitFont = gfx::Font::boldSystem(26);
        const gfx::Font letterFont = gfx::Font::boldSystem(9);
        const double digitHeight = digitFont.lineHeight();
        const double letterHeight = letters.empty() ? 0 : letterFont.lineHeight() - 2;
        const double top = b.minY() + (b.height() - digitHeight - letterHeight) / 2;
        ctx.saveGState();
        ctx.setShadow(gfx::Size(0, 1), 0, Color::white(1, 0.7));
        ctx.setFillColor(kDigitColor);
        ctx.drawText(NumberPad::kKeys[index_], Rect(b.minX(), top, b.width(), digitHeight), digitFont,
                     gfx::LineBreakMode::Clip, gfx::TextAlignment::Center);
        if (!letters.empty()) {
            ctx.setFillColor(kLetterColor);
            ctx.drawText(letters, Rect(b.minX(), top + digitHeight - 3, b.width(), letterFont.lineHeight()),
                         letterFont, gfx::LineBreakMode::Clip, gfx::TextAlignment::Center);
        }
        ctx.restoreGState();
    }

    std::string className() const override { return "NumberPadKey"; }

private:
    int index_;
};

} // namespace

const char* const NumberPad::kKeys[12] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "", "0", "Delete"};

NumberPad::NumberPad(const Rect& frame) : View(frame) {
    setBackgroundColor(kSeamColor);
    setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleTopMargin);
    for (int i = 0; i < kColumns * kRows; ++i) {
        auto key = std::make_shared<NumberPadKey>(i);
        key->setTag(i + 1);
        if (i != kBlank) {
            key->addAction(
                [i](Control&) {
                    if (i == kDelete)
                        HardwareKeyboard::pressKey(Key::Backspace);
                    else
                        HardwareKeyboard::typeText(kKeys[i]);
                },
                ControlEvent::TouchUpInside);
        }
        addSubview(key);
    }
    setNeedsLayout();
}

std::shared_ptr<Control> NumberPad::keyNamed(const std::string& key) const {
    for (int i = 0; i < kColumns * kRows; ++i)
        if (i != kBlank && key == kKeys[i])
            return std::static_pointer_cast<Control>(subviews()[i]);
    return nullptr;
}

void NumberPad::layoutSubviews() {
    const Rect b = bounds();
    // Columns as wide as they can be with a seam between each two; rows
    // under a seam each.
    const double rowHeight = (b.height() - kRows * kSeam) / kRows;
    const double columnWidth = (b.width() - (kColumns - 1) * kSeam) / kColumns;
    for (int i = 0; i < kColumns * kRows && i < static_cast<int>(subviews().size()); ++i) {
        const int row = i / kColumns, column = i % kColumns;
        const double x0 = std::round(column * (columnWidth + kSeam));
        const double x1 =
            column == kColumns - 1 ? b.width() : std::round((column + 1) * (columnWidth + kSeam) - kSeam);
        const double y = kSeam + row * (rowHeight + kSeam);
        subviews()[i]->setFrame(Rect(x0, y, x1 - x0, rowHeight));
    }
}

} // namespace ui
