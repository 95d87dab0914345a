#include "calendarlib/CWTableViewCellView.h"

#include "calendarlib/CWTableViewCell.h"

namespace cw {

CWTableViewCellView::CWTableViewCellView() : ui::View(gfx::Rect()) {
    setOpaque(true);
}

void CWTableViewCellView::drawRect(gfx::Context& ctx, const gfx::Rect& rect) {
    if (auto* cell = dynamic_cast<CWTableViewCell*>(superviewPointer())) {
        cell->drawContentView(ctx, rect);
    }
}

} // namespace cw
