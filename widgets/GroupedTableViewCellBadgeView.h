#pragma once

// The count badge at the right of a grouped table cell: a translucent grey
// pill 12 points below the top with the count centred in white.

#include "platform/graphics/Font.h"
#include "platform/ui/View.h"

#include <memory>

namespace morvaines {

class GroupedTableViewCell;

class GroupedTableViewCellBadgeView : public ui::View {
public:
    GroupedTableViewCellBadgeView(const gfx::Rect& frame, const std::shared_ptr<GroupedTableViewCell>& cell);

    std::shared_ptr<GroupedTableViewCell> cell() const { return cell_.lock(); }
    void setCell(const std::shared_ptr<GroupedTableViewCell>& cell) { cell_ = cell; }

    static const gfx::Font& font();
    static const gfx::Color kFillColor;

    void drawRect(gfx::Context& ctx, const gfx::Rect& rect) override;
    std::string className() const override { return "GroupedTableViewCellBadgeView"; }

private:
    std::weak_ptr<GroupedTableViewCell> cell_;
};

} // namespace morvaines
