// KLUtility's view operations, kept with the library's screens (kinlink_ui)
// so that its requests link no view code.

#include "kinlink/src/KLUtility.h"
#include "platform/ui/TableView.h"

#include <cmath>

namespace kinlink {

void KLUtility::centerView(ui::View& view, const ui::TableView& table) {
    const std::shared_ptr<ui::View> superview = view.superview();
    if (!superview) {
        view.setCenter(ui::Point(0, 0));
        return;
    }
    const ui::Rect bounds = table.bounds();
    const double rowHeight = table.rowHeight();
    const long wholeRows = rowHeight > 0 ? static_cast<long>(std::floor(bounds.height() / rowHeight)) : 0;
    const ui::Point inTable(bounds.midX(), rowHeight / 2 + rowHeight * (wholeRows / 2));
    view.setCenter(table.convertPointToView(inTable, superview.get()));
}

} // namespace kinlink
