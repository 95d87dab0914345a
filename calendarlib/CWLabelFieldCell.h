#pragma once

// A caption cell with a read-only value in bold beside the caption.

#include "calendarlib/CWLabelCell.h"

namespace cw {

class CWLabelFieldCell : public CWLabelCell {
public:
    explicit CWLabelFieldCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                              std::string reuseIdentifier = {});
    CWLabelFieldCell(const gfx::Rect& frame, std::string reuseIdentifier);

    const std::shared_ptr<ui::Label>& field() const { return field_; }

    void layoutSubviews() override;
    std::string className() const override { return "CWLabelFieldCell"; }

protected:
    void valueStateChanged(bool on) override;

private:
    std::shared_ptr<ui::Label> field_;
};

} // namespace cw
