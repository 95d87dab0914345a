#include "calendarlib/CWSwitchCell.h"

namespace cw {

CWSwitchCell::CWSwitchCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier)),
      switcher_(std::make_shared<ui::Switch>(gfx::Rect(0, 0, 94, 27))) {
    textLabel()->setBackgroundColor(gfx::Color::clear());
    contentView()->addSubview(switcher_);
}

CWSwitchCell::CWSwitchCell(const gfx::Rect&, std::string reuseIdentifier)
    : CWSwitchCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)) {}

void CWSwitchCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    const gfx::Rect r = contentView()->bounds().insetBy(10, 9);
    const gfx::Size size = switcher_->frame().size;
    switcher_->setFrame(gfx::Rect(r.maxX() - size.width, r.y(), size.width, size.height));
}

} // namespace cw
