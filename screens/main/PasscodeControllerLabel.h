#pragma once

#include "platform/graphics/Font.h"
#include "platform/ui/View.h"

#include <optional>
#include <string>

namespace morvaines {

// The status line of the passcode screen: a centred line of text, on a
// rounded, shaded box of the alert colour when one is set ("Passcode
// accepted" on green, failed attempts on red). Redraws only for a change
// (of a value, or of its size: its content mode is redraw).
class PasscodeControllerLabel : public ui::View {
public:
    explicit PasscodeControllerLabel(const gfx::Rect& frame = {});

    const std::string& text() const { return text_; }
    void setText(std::string text);
    const gfx::Font& font() const { return font_; }
    void setFont(const gfx::Font& font);
    const gfx::Color& textColor() const { return textColor_; }
    void setTextColor(const gfx::Color& color);
    const std::optional<gfx::Color>& shadowColor() const { return shadowColor_; }
    void setShadowColor(std::optional<gfx::Color> color);
    const std::optional<gfx::Color>& alertColor() const { return alertColor_; }
    void setAlertColor(std::optional<gfx::Color> color);

    // Where the text goes: measured within the bounds less 30 points of width
    // and 20 of height, centred.
    gfx::Rect textRect() const;
    // The alert box around it.
    gfx::Rect alertRect() const;

    void drawRect(gfx::Context& ctx, const gfx::Rect& rect) override;
    std::string className() const override { return "PasscodeControllerLabel"; }

private:
    std::string text_;
    gfx::Font font_{"PTSans-Regular", 14};
    gfx::Color textColor_ = gfx::Color::black();
    std::optional<gfx::Color> shadowColor_;
    std::optional<gfx::Color> alertColor_;
};

} // namespace morvaines
