#pragma once

// A dark rounded panel with an optional image above a centred white
// message; it sizes itself to the message (at most 160 points wide).

#include "platform/graphics/Font.h"
#include "platform/graphics/Image.h"
#include "platform/ui/View.h"

#include <string>

namespace cw {

class CWAlertView : public ui::View {
public:
    static const gfx::Font& messageFont();

    // 100 x 100, clear, the message inset by 10.
    CWAlertView();

    const std::string& messageText() const { return text_; }
    void setMessageText(std::string text);
    const gfx::ImagePtr& image() const { return image_; }
    void setImage(gfx::ImagePtr image);
    const gfx::Rect& messageRect() const { return messageRect_; }

    // Sizes the panel to the message and the image.
    void adjust();

    void drawRect(gfx::Context& ctx, const gfx::Rect& rect) override;
    std::string className() const override { return "CWAlertView"; }

private:
    gfx::Rect messageRect_;
    std::string text_;
    gfx::ImagePtr image_;
};

} // namespace cw
