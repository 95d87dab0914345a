#include "calendarlib/CWButtonCell.h"

namespace cw {

const gfx::Color CWButtonCell::kTitleColor = gfx::Color::fromRGBA255(74, 110, 165);

CWButtonCell::CWButtonCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier)) {
    textLabel()->setTextAlignment(gfx::TextAlignment::Center);
    textLabel()->setFont(gfx::Font::boldSystem(14));
    textLabel()->setTextColor(kTitleColor);
}

CWButtonCell::CWButtonCell(const gfx::Rect&, std::string reuseIdentifier)
    : CWButtonCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)) {}

void CWButtonCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    textLabel()->setFrame(contentView()->bounds().insetBy(20, 8));
}

void CWButtonCell::setSelected(bool selected, bool animated) {
    ui::TableViewCell::setSelected(selected, animated);
    textLabel()->setTextColor(selected ? gfx::Color::white() : kTitleColor);
}

void CWButtonCell::setHighlighted(bool highlighted, bool animated) {
    ui::TableViewCell::setHighlighted(highlighted, animated);
    textLabel()->setTextColor(highlighted ? gfx::Color::white() : kTitleColor);
}

} // namespace cw
