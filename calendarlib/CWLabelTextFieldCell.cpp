#include "calendarlib/CWLabelTextFieldCell.h"

namespace cw {

std::shared_ptr<CWLabelTextFieldCell> CWLabelTextFieldCell::make(ui::TableViewCellStyle style,
                                                                 std::string reuseIdentifier) {
    auto cell = std::make_shared<CWLabelTextFieldCell>(style, std::move(reuseIdentifier));
    cell->field_->setDelegate(std::static_pointer_cast<CWLabelTextFieldCell>(cell->shared_from_this()));
    return cell;
}

std::shared_ptr<CWLabelTextFieldCell> CWLabelTextFieldCell::make(const gfx::Rect&,
                                                                 std::string reuseIdentifier) {
    return make(ui::TableViewCellStyle::Default, std::move(reuseIdentifier));
}

CWLabelTextFieldCell::CWLabelTextFieldCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : CWLabelCell(style, std::move(reuseIdentifier)), field_(std::make_shared<ui::TextField>()) {
    field_->setBackgroundColor(gfx::Color::clear());
    field_->setFont(gfx::Font::boldSystem(16));
    contentView()->addSubview(field_);
}

void CWLabelTextFieldCell::layoutSubviews() {
    CWLabelCell::layoutSubviews();
    field_->setFrame(valueFrame(contentView()->bounds(), 6));
}

bool CWLabelTextFieldCell::textFieldShouldReturn(ui::TextField& field) {
    field.resignFirstResponder();
    return false;
}

void CWLabelTextFieldCell::valueStateChanged(bool on) {
    field_->setTextColor(on ? gfx::Color::white() : gfx::Color::black());
}

} // namespace cw
