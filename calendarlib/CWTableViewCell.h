#pragma once

// A base for table cells that draw their whole content themselves, fast: one
// opaque view fills the cell (less the separator line) and asks the cell to
// draw; the usual content view is taken out after the first layout.
// Subclasses override drawContentView().

#include "calendarlib/CWTableViewCellView.h"
#include "platform/ui/TableViewCell.h"

namespace cw {

class CWTableViewCell : public ui::TableViewCell {
public:
    explicit CWTableViewCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                             std::string reuseIdentifier = {});
    CWTableViewCell(const gfx::Rect& frame, std::string reuseIdentifier);

    // Draws the cell's content in the main view's coordinates; empty here.
    virtual void drawContentView(gfx::Context& ctx, const gfx::Rect& rect) {}

    const std::shared_ptr<CWTableViewCellView>& mainView() const { return mainView_; }

    void layoutSubviews() override;
    // Redraw requests reach the main view too.
    void setNeedsDisplay() override;
    void setNeedsDisplayInRect(const gfx::Rect& rect) override;
    std::string className() const override { return "CWTableViewCell"; }

protected:
    void boundsSizeDidChange(const gfx::Size& oldSize) override;

private:
    // The cell's size less the separator line.
    void placeMainView();

    std::shared_ptr<CWTableViewCellView> mainView_;
};

} // namespace cw
