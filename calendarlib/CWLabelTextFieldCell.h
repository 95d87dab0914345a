#pragma once

// A caption cell with an editable one-line value beside the caption; the
// return key closes the keyboard.

#include "calendarlib/CWLabelCell.h"
#include "platform/ui/TextField.h"

namespace cw {

class CWLabelTextFieldCell : public CWLabelCell, public ui::TextFieldDelegate {
public:
    // Use make(): the cell is its field's delegate and needs its shared pointer for that.
    static std::shared_ptr<CWLabelTextFieldCell>
    make(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default, std::string reuseIdentifier = {});
    static std::shared_ptr<CWLabelTextFieldCell> make(const gfx::Rect& frame, std::string reuseIdentifier);
    CWLabelTextFieldCell(ui::TableViewCellStyle style, std::string reuseIdentifier);

    const std::shared_ptr<ui::TextField>& field() const { return field_; }

    void layoutSubviews() override;
    // Gives up the keyboard; no line break is typed.
    bool textFieldShouldReturn(ui::TextField& field) override;

    std::string className() const override { return "CWLabelTextFieldCell"; }

protected:
    void valueStateChanged(bool on) override;

private:
    std::shared_ptr<ui::TextField> field_;
};

} // namespace cw
