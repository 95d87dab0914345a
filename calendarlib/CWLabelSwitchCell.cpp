#include "calendarlib/CWLabelSwitchCell.h"

namespace cw {

CWLabelSwitchCell::CWLabelSwitchCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : CWLabelCell(style, std::move(reuseIdentifier)), switcher_(std::make_shared<ui::Switch>(gfx::Rect())) {
    contentView()->addSubview(switcher_);
}

CWLabelSwitchCell::CWLabelSwitchCell(const gfx::Rect&, std::string reuseIdentifier)
    : CWLabelSwitchCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)) {}

void CWLabelSwitchCell::layoutSubviews() {
    CWLabelCell::layoutSubviews();
    // A switch keeps its own size.
    switcher_->setFrame(gfx::Rect(valueFrame(bounds(), 6).origin, switcher_->frame().size));
}

} // namespace cw
