#pragma once

// A short text (a count) in a glossy red rounded badge. Touches pass
// through it to the view below (the button that carries it).

#include "platform/ui/View.h"

#include <optional>
#include <string>

namespace morvaines {

class BadgeView : public ui::View {
public:
    explicit BadgeView(const gfx::Rect& frame = {});

    const std::optional<std::string>& badgeString() const { return badgeString_; }
    // Redraws only when the text changes.
    void setBadgeString(std::optional<std::string> text);

    void drawRect(gfx::Context& ctx, const gfx::Rect& rect) override;
    std::string className() const override { return "BadgeView"; }

private:
    std::optional<std::string> badgeString_;
};

} // namespace morvaines
