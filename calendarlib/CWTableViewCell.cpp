#include "calendarlib/CWTableViewCell.h"

#include <algorithm>

namespace cw {

CWTableViewCell::CWTableViewCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier)),
      mainView_(std::make_shared<CWTableViewCellView>()) {
    addSubview(mainView_);
    placeMainView();
}

void CWTableViewCell::placeMainView() {
    const gfx::Size size = bounds().size;
    mainView_->setFrame(gfx::Rect(0, 0, size.width, std::max(0.0, size.height - 1)));
    mainView_->setNeedsDisplay();
}

CWTableViewCell::CWTableViewCell(const gfx::Rect&, std::string reuseIdentifier)
    : CWTableViewCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)) {}

void CWTableViewCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    contentView()->setHidden(true);
    contentView()->removeFromSuperview();
    setNeedsDisplay();
}

void CWTableViewCell::boundsSizeDidChange(const gfx::Size& oldSize) {
    ui::TableViewCell::boundsSizeDidChange(oldSize);
    if (mainView_) {
        placeMainView();
    }
}

void CWTableViewCell::setNeedsDisplay() {
    ui::TableViewCell::setNeedsDisplay();
    if (mainView_) {
        mainView_->setNeedsDisplay();
    }
}

void CWTableViewCell::setNeedsDisplayInRect(const gfx::Rect& rect) {
    ui::TableViewCell::setNeedsDisplayInRect(rect);
    if (mainView_) {
        mainView_->setNeedsDisplayInRect(rect);
    }
}

} // namespace cw
