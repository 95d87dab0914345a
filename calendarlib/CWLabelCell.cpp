#include "calendarlib/CWLabelCell.h"

namespace cw {

namespace {

const gfx::Color kCaptionGray = gfx::Color::white(0.5);

} // namespace

CWLabelCell::CWLabelCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier)) {
    auto label = std::make_shared<ui::Label>(gfx::Rect());
    label->setBackgroundColor(gfx::Color::clear());
    label->setTextAlignment(gfx::TextAlignment::Right);
    label->setTextColor(kCaptionGray);
    label->setFont(gfx::Font::boldSystem(12));
    label->setAdjustsFontSizeToFitWidth(true);
    label->setNumberOfLines(20);
    setLabel(std::move(label));
}

CWLabelCell::CWLabelCell(const gfx::Rect&, std::string reuseIdentifier)
    : CWLabelCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)) {}

void CWLabelCell::setLabel(std::shared_ptr<ui::Label> label) {
    if (label_) {
        label_->removeFromSuperview();
    }
    label_ = std::move(label);
    if (label_) {
        contentView()->addSubview(label_);
    }
}

void CWLabelCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    if (label_) {
        const gfx::Rect r = contentView()->bounds().insetBy(kInset, kInset);
        label_->setFrame(gfx::Rect(r.origin, kLabelSize));
    }
}

gfx::Rect CWLabelCell::valueFrame(const gfx::Rect& area, double gap) const {
    const gfx::Rect r = area.insetBy(kInset, kInset);
    const double shift = (label_ ? label_->frame().width() : kLabelSize.width) + gap;
    return gfx::Rect(r.x() + shift, r.y(), r.width() - shift, r.height());
}

void CWLabelCell::setSelected(bool selected, bool animated) {
    ui::TableViewCell::setSelected(selected, animated);
    if (label_) {
        label_->setTextColor(selected ? gfx::Color::white() : kCaptionGray);
    }
    valueStateChanged(selected);
}

void CWLabelCell::setHighlighted(bool highlighted, bool animated) {
    ui::TableViewCell::setHighlighted(highlighted, animated);
    if (label_) {
        label_->setTextColor(highlighted ? gfx::Color::white() : kCaptionGray);
    }
    valueStateChanged(highlighted);
}

} // namespace cw
