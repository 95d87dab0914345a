#pragma once

// A caption cell with a multi-line text right beside the caption.

#include "calendarlib/CWLabelCell.h"
#include "platform/ui/TextView.h"

namespace cw {

class CWLabelTextViewCell : public CWLabelCell {
public:
    explicit CWLabelTextViewCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                                 std::string reuseIdentifier = {});
    CWLabelTextViewCell(const gfx::Rect& frame, std::string reuseIdentifier);

    const std::shared_ptr<ui::TextView>& textView() const { return textView_; }

    void layoutSubviews() override;
    std::string className() const override { return "CWLabelTextViewCell"; }

protected:
    void valueStateChanged(bool on) override;

private:
    std::shared_ptr<ui::TextView> textView_;
};

} // namespace cw
