#pragma once

// The drawn group background of a grouped table cell: rounded corners,
// sheen, white highlight and grey outline by the cell's place in its
// section, and a pressed variant.

#include "platform/ui/View.h"

namespace morvaines {

enum GroupedTableViewCellPosition {
    GroupedTableViewCellPositionSingle = 0,
    GroupedTableViewCellPositionTop = 1,
    GroupedTableViewCellPositionBottom = 2,
    GroupedTableViewCellPositionMiddle = 3,
    GroupedTableViewCellPositionPlain = 4,
};

class GroupedTableViewCellBackground : public ui::View {
public:
    explicit GroupedTableViewCellBackground(const gfx::Rect& frame = {});

    int position() const { return position_; }
    // Redraws when the value changes (the view is also used on its own).
    void setPosition(int position);
    bool isSelected() const { return selected_; }
    void setSelected(bool selected) { selected_ = selected; }

    void drawRect(gfx::Context& ctx, const gfx::Rect& rect) override;
    std::string className() const override { return "GroupedTableViewCellBackground"; }

    static const gfx::Color kLineColor;
    static const gfx::Color kFillColor;
    static const gfx::Color kSelectedFillColor;

private:
    int position_ = GroupedTableViewCellPositionSingle;
    bool selected_ = false;
};

} // namespace morvaines
