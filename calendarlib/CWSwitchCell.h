#pragma once

// A table cell with its own text label and a switch at its right edge.

#include "platform/ui/Switch.h"
#include "platform/ui/TableViewCell.h"

namespace cw {

class CWSwitchCell : public ui::TableViewCell {
public:
    explicit CWSwitchCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                          std::string reuseIdentifier = {});
    CWSwitchCell(const gfx::Rect& frame, std::string reuseIdentifier);

    const std::shared_ptr<ui::Switch>& switcher() const { return switcher_; }

    // The switch keeps its size, its right edge 10 points in from the content's, 9 points down.
    void layoutSubviews() override;
    std::string className() const override { return "CWSwitchCell"; }

private:
    std::shared_ptr<ui::Switch> switcher_;
};

} // namespace cw
