#pragma once

// The section header of the event list: a blue-grey bar with a soft sheen,
// a dark bottom line and the title centred in grey.

#include "platform/graphics/Font.h"
#include "platform/ui/View.h"

#include <string>

namespace morvaines {

class EventListSectionHeader : public ui::View {
public:
    explicit EventListSectionHeader(const gfx::Rect& frame = {});
    static const gfx::Font& font();
    const std::string& title() const { return title_; }
    void setTitle(std::string t) { title_ = std::move(t); }
    void drawRect(gfx::Context& ctx, const gfx::Rect& rect) override;
    std::string className() const override { return "EventListSectionHeader"; }

private:
    std::string title_;
};

} // namespace morvaines
