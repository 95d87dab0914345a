#pragma once

// A view that shows a text: one line or several, with a font, colours, a
// shadow, alignment, a line-break mode and optional shrinking to fit.

#include "platform/graphics/Font.h"
#include "platform/ui/View.h"

#include <string>

namespace ui {

using gfx::Font;
using gfx::LineBreakMode;
using gfx::TextAlignment;

class Label : public View {
public:
    Label();
    explicit Label(const Rect& frame);

    const std::string& text() const { return text_; }
    void setText(std::string text);
    const Font& font() const { return font_; }
    void setFont(const Font& font);
    const Color& textColor() const { return textColor_; }
    void setTextColor(const Color& c);
    const std::optional<Color>& highlightedTextColor() const { return highlightedTextColor_; }
    void setHighlightedTextColor(std::optional<Color> c);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool h);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e);
    const std::optional<Color>& shadowColor() const { return shadowColor_; }
    void setShadowColor(std::optional<Color> c);
    const Size& shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(const Size& s);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a);
    LineBreakMode lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(LineBreakMode m);
    // 0 means as many lines as fit.
    int numberOfLines() const { return numberOfLines_; }
    void setNumberOfLines(int n);
    // A one-line label that adjusts shrinks a text too wide for it down to
    // its minimum font size (0: none given, kSmallestFittingFontSize) before
    // the text is cut.
    bool adjustsFontSizeToFitWidth() const { return adjustsFontSizeToFitWidth_; }
    void setAdjustsFontSizeToFitWidth(bool v);
    double minimumFontSize() const { return minimumFontSize_; }
    void setMinimumFontSize(double s);
    // The smallest size a text stays legible at on the screen: the floor of
    // a label that adjusts without a minimum of its own.
    static constexpr double kSmallestFittingFontSize = 11;

    // The font the text is drawn with in the current bounds (shrunk when the
    // label adjusts to fit one line).
    Font effectiveFont() const;
    // Where the text lands in `bounds` when limited to `lines` lines (0: no limit).
    virtual Rect textRectForBounds(const Rect& bounds, int lines) const;
    virtual void drawTextInRect(gfx::Context& ctx, const Rect& rect);
    // The text as shown in the current bounds (with an ellipsis where cut).
    std::string displayedText() const;

    Size sizeThatFits(const Size& size) const override;
    void drawRect(gfx::Context& ctx, const Rect& rect) override;
    std::string className() const override { return "Label"; }

private:
    std::string text_;
    Font font_ = Font::system(17);
    Color textColor_ = Color::black();
    std::optional<Color> highlightedTextColor_;
    bool highlighted_ = false;
    bool enabled_ = true;
    std::optional<Color> shadowColor_;
    Size shadowOffset_{0, -1};
    TextAlignment alignment_ = TextAlignment::Left;
    LineBreakMode lineBreakMode_ = LineBreakMode::TailTruncation;
    int numberOfLines_ = 1;
    bool adjustsFontSizeToFitWidth_ = false;
    double minimumFontSize_ = 0;
};

} // namespace ui
