#pragma once

// A table cell filled by a multi-line text.

#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextView.h"

namespace cw {

class CWTextViewCell : public ui::TableViewCell {
public:
    explicit CWTextViewCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                            std::string reuseIdentifier = {});
    CWTextViewCell(const gfx::Rect& frame, std::string reuseIdentifier);

    const std::shared_ptr<ui::TextView>& textView() const { return textView_; }

    void layoutSubviews() override;
    // The text turns white while the cell is highlighted.
    void setHighlighted(bool highlighted, bool animated = false) override;
    std::string className() const override { return "CWTextViewCell"; }

private:
    std::shared_ptr<ui::TextView> textView_;
};

} // namespace cw
