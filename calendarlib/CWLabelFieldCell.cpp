#include "calendarlib/CWLabelFieldCell.h"

namespace cw {

CWLabelFieldCell::CWLabelFieldCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : CWLabelCell(style, std::move(reuseIdentifier)), field_(std::make_shared<ui::Label>()) {
    field_->setFont(gfx::Font::boldSystem(16));
    field_->setBackgroundColor(gfx::Color::clear());
    contentView()->addSubview(field_);
}

CWLabelFieldCell::CWLabelFieldCell(const gfx::Rect&, std::string reuseIdentifier)
    : CWLabelFieldCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)) {}

void CWLabelFieldCell::layoutSubviews() {
    CWLabelCell::layoutSubviews();
    field_->setFrame(valueFrame(contentView()->bounds(), 6));
}

void CWLabelFieldCell::valueStateChanged(bool on) {
    field_->setTextColor(on ? gfx::Color::white() : gfx::Color::black());
}

} // namespace cw
