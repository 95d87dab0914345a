#include "calendarlib/CWTextViewCell.h"

namespace cw {

CWTextViewCell::CWTextViewCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier)), textView_(std::make_shared<ui::TextView>()) {
    textView_->setFont(gfx::Font::boldSystem(14));
    textView_->setBackgroundColor(gfx::Color::clear());
    contentView()->addSubview(textView_);
}

CWTextViewCell::CWTextViewCell(const gfx::Rect&, std::string reuseIdentifier)
    : CWTextViewCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)) {}

void CWTextViewCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    textView_->setFrame(contentView()->bounds().insetBy(4, 8));
}

void CWTextViewCell::setHighlighted(bool highlighted, bool animated) {
    ui::TableViewCell::setHighlighted(highlighted, animated);
    textView_->setTextColor(highlighted ? gfx::Color::white() : gfx::Color::black());
}

} // namespace cw
