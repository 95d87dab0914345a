#include "calendarlib/CWLabelTextViewCell.h"

namespace cw {

CWLabelTextViewCell::CWLabelTextViewCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : CWLabelCell(style, std::move(reuseIdentifier)), textView_(std::make_shared<ui::TextView>()) {
    textView_->setContentInset(gfx::EdgeInsets());
    textView_->setBackgroundColor(gfx::Color::clear());
    contentView()->addSubview(textView_);
}

CWLabelTextViewCell::CWLabelTextViewCell(const gfx::Rect&, std::string reuseIdentifier)
    : CWLabelTextViewCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)) {}

void CWLabelTextViewCell::layoutSubviews() {
    CWLabelCell::layoutSubviews();
    textView_->setFrame(valueFrame(contentView()->bounds(), 0));
}

void CWLabelTextViewCell::valueStateChanged(bool on) {
    textView_->setTextColor(on ? gfx::Color::white() : gfx::Color::white(0.5));
}

} // namespace cw
