#pragma once

// A table cell with a right-aligned grey caption at its left (72 x 27 points,
// bold, shrinking to fit); the cells that show a value beside the caption
// build on it.

#include "platform/ui/TableViewCell.h"

#include <memory>
#include <string>

namespace cw {

class CWLabelCell : public ui::TableViewCell {
public:
    static constexpr double kInset = 8;
    static constexpr gfx::Size kLabelSize{72, 27};

    explicit CWLabelCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                         std::string reuseIdentifier = {});
    // The frame is not used: the table sizes its cells.
    CWLabelCell(const gfx::Rect& frame, std::string reuseIdentifier);

    const std::shared_ptr<ui::Label>& label() const { return label_; }
    void setLabel(std::shared_ptr<ui::Label> label);

    void layoutSubviews() override;
    // The caption turns white while the cell is selected or highlighted.
    void setSelected(bool selected, bool animated = false) override;
    void setHighlighted(bool highlighted, bool animated = false) override;

    std::string className() const override { return "CWLabelCell"; }

protected:
    // Called after a change of the selected or highlighted state, with the
    // state of that change: cells recolour their value here.
    virtual void valueStateChanged(bool on) {}
    // The rectangle right of the caption: `area` inset by 8 on all sides,
    // moved right by the caption's width and the gap and narrowed by as much.
    gfx::Rect valueFrame(const gfx::Rect& area, double gap) const;

private:
    std::shared_ptr<ui::Label> label_;
};

} // namespace cw
