#include "widgets/PlaceholderView.h"

#include "widgets/GroupedTableView.h"
#include "widgets/GroupedTableViewSection.h"

namespace morvaines {

namespace {
constexpr double kMargin = 24;
constexpr unsigned kFlexibleSize = ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight;
} // namespace

PlaceholderView::PlaceholderView(const gfx::Rect& frame, std::string note) : View(frame) {
    setBackgroundColor(GroupedTableView::kBackgroundColor);
    setAutoresizingMask(kFlexibleSize);
    const gfx::Rect b = bounds();
    note_ = std::make_shared<ui::Label>(
        gfx::Rect(kMargin, kMargin, b.width() - 2 * kMargin, b.height() - 2 * kMargin));
    note_->setText(std::move(note));
    note_->setFont(gfx::Font("PTSans-Regular", 17));
    note_->setTextColor(kGroupedTableTextColor);
    note_->setShadowColor(gfx::Color::white(1, 0.5));
    note_->setShadowOffset(gfx::Size(0, 1));
    note_->setTextAlignment(ui::TextAlignment::Center);
    note_->setNumberOfLines(0);
    note_->setBackgroundColor(gfx::Color::clear());
    note_->setAutoresizingMask(kFlexibleSize);
    addSubview(note_);
}

} // namespace morvaines
