#pragma once

// A caption cell with a switch beside the caption.

#include "calendarlib/CWLabelCell.h"
#include "platform/ui/Switch.h"

namespace cw {

class CWLabelSwitchCell : public CWLabelCell {
public:
    explicit CWLabelSwitchCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                               std::string reuseIdentifier = {});
    CWLabelSwitchCell(const gfx::Rect& frame, std::string reuseIdentifier);

    const std::shared_ptr<ui::Switch>& switcher() const { return switcher_; }

    // The switch is placed from the cell's own bounds (not the content view's), keeping its size.
    void layoutSubviews() override;
    std::string className() const override { return "CWLabelSwitchCell"; }

private:
    std::shared_ptr<ui::Switch> switcher_;
};

} // namespace cw
