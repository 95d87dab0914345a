#pragma once

// The one opaque view of a CWTableViewCell: it draws by asking its cell to
// draw the cell's content into it.

#include "platform/ui/View.h"

namespace cw {

class CWTableViewCellView : public ui::View {
public:
    CWTableViewCellView();

    void drawRect(gfx::Context& ctx, const gfx::Rect& rect) override;
    std::string className() const override { return "CWTableViewCellView"; }
};

} // namespace cw
