#pragma once

// A table cell that looks like a button: its own text label, centred, bold,
// in the button blue (white while pressed or selected).

#include "platform/ui/TableViewCell.h"

namespace cw {

class CWButtonCell : public ui::TableViewCell {
public:
    static const gfx::Color kTitleColor;

    explicit CWButtonCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                          std::string reuseIdentifier = {});
    CWButtonCell(const gfx::Rect& frame, std::string reuseIdentifier);

    void layoutSubviews() override;
    void setSelected(bool selected, bool animated = false) override;
    void setHighlighted(bool highlighted, bool animated = false) override;
    std::string className() const override { return "CWButtonCell"; }
};

} // namespace cw
