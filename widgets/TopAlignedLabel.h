#pragma once

// A label that draws its text from the top of its frame instead of
// centring it vertically.

#include "platform/ui/Label.h"

namespace morvaines {

class TopAlignedLabel : public ui::Label {
public:
    using ui::Label::Label;
    void drawTextInRect(gfx::Context& ctx, const gfx::Rect& rect) override;
    std::string className() const override { return "TopAlignedLabel"; }
};

} // namespace morvaines
