#include "widgets/GroupedTableView.h"

#include "platform/device/Device.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "widgets/GroupedTableViewCell.h"

#include <algorithm>

namespace morvaines {

using gfx::Rect;

const gfx::Color GroupedTableView::kBackgroundColor = gfx::Color::fromRGBA255(214, 219, 227);

GroupedTableView::GroupedTableView(const Rect& frame, ui::TableViewStyle style) : TableView(frame, style) {
    setSectionFooterHeight(0);
    setSectionHeaderHeight(0);
    setBackgroundView(nullptr);
    setBackgroundColor(kBackgroundColor);
    setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
}

void GroupedTableView::layoutSubviews() {
    TableView::layoutSubviews();
    for (const auto& cell : visibleCells()) {
        auto grouped = std::dynamic_pointer_cast<GroupedTableViewCell>(cell);
        if (!grouped)
            continue;
        int position = GroupedTableViewCellPositionPlain;
        if (style() == ui::TableViewStyle::Grouped) {
            auto path = indexPathForCell(*grouped);
            if (!path)
                continue;
            int rows = numberOfRowsInSection(path->section);
            position = rows == 1               ? GroupedTableViewCellPositionSingle
                       : path->row == 0        ? GroupedTableViewCellPositionTop
                       : path->row + 1 == rows ? GroupedTableViewCellPositionBottom
                                               : GroupedTableViewCellPositionMiddle;
        }
        grouped->setPosition(position);
    }
}

bool GroupedTableView::wideTablet() const {
    return dev::isPad() && bounds().width() > 320;
}

std::shared_ptr<GroupedTableViewSectionHeader> GroupedTableView::sectionHeader(int section) {
    auto header = std::make_shared<GroupedTableViewSectionHeader>(Rect(0, 0, bounds().width(), 34));
    if (auto ds = dataSource())
        header->setTitle(ds->titleForHeaderInSection(*this, section).value_or(std::string()));
    return header;
}

std::shared_ptr<GroupedTableViewSectionFooter> GroupedTableView::sectionFooter(int section) {
    auto footer = std::make_shared<GroupedTableViewSectionFooter>(Rect(0, 0, bounds().width(), 34));
    footer->setItalics(footerInItalics_);
    if (auto ds = dataSource())
        footer->setText(ds->titleForFooterInSection(*this, section).value_or(std::string()));
    return footer;
}

double GroupedTableView::sectionHeaderHeight(int section) {
    auto ds = dataSource();
    std::string title =
        ds ? ds->titleForHeaderInSection(*this, section).value_or(std::string()) : std::string();
    if (!title.empty())
        return wideTablet() ? 50 : 36;
    if (!ds || ds->numberOfRowsInSection(*this, section) == 0)
        return 0;
    return wideTablet() ? 30 : 10;
}

double GroupedTableView::sectionFooterHeight(int section) {
    auto ds = dataSource();
    std::string text =
        ds ? ds->titleForFooterInSection(*this, section).value_or(std::string()) : std::string();
    double width = bounds().width();
    if (!text.empty()) {
        double available = width > 700 ? width - 102 : width > 320 ? width - 76 : width - 34;
        gfx::Font font = GroupedTableViewSectionFooter::font(footerInItalics_);
        return gfx::measureText(text, font, gfx::Size(available, 2000), gfx::LineBreakMode::WordWrap).height +
               12;
    }
    if (ds && ds->numberOfSectionsInTableView(*this) == section + 1)
        return wideTablet() ? 30 : 10;
    return 0;
}

std::shared_ptr<ui::View> groupedSectionHeader(ui::TableView& table, int section) {
    auto grouped = dynamic_cast<GroupedTableView*>(&table);
    return grouped ? grouped->sectionHeader(section) : nullptr;
}

std::optional<double> groupedSectionHeaderHeight(ui::TableView& table, int section) {
    auto grouped = dynamic_cast<GroupedTableView*>(&table);
    return grouped ? std::optional<double>(grouped->sectionHeaderHeight(section)) : std::nullopt;
}

std::shared_ptr<ui::View> groupedSectionFooter(ui::TableView& table, int section) {
    auto grouped = dynamic_cast<GroupedTableView*>(&table);
    return grouped ? grouped->sectionFooter(section) : nullptr;
}

std::optional<double> groupedSectionFooterHeight(ui::TableView& table, int section) {
    auto grouped = dynamic_cast<GroupedTableView*>(&table);
    return grouped ? std::optional<double>(grouped->sectionFooterHeight(section)) : std::nullopt;
}

void createHelpHeaderView(ui::TableView& table, const gfx::ImagePtr& image, const std::string& helpText) {
    bool wide = table.frame().width() > 320;
    double m = wide ? 18 : 0;
    auto container = std::make_shared<ui::View>(Rect(0, 0, table.bounds().width(), 32));
    container->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
    container->setAlpha(1);
    container->setContentMode(ui::ContentMode::Redraw);
    container->setBackgroundColor(gfx::Color::clear());

    auto icon = std::make_shared<ui::ImageView>(image);
    Rect iconFrame = icon->frame();
    icon->setFrame(Rect(m + 14, m + 14, iconFrame.width(), iconFrame.height()));
    container->addSubview(icon);

    auto label = std::make_shared<ui::Label>();
    label->setFont(gfx::Font("PTSans-Regular", 15));
    label->setNumberOfLines(0);
    label->setText(helpText);
    label->setTextColor(kGroupedTableTextColor);
    label->setShadowColor(gfx::Color::white(1, 0.5));
    label->setBackgroundColor(gfx::Color::clear());
    label->setTextAlignment(gfx::TextAlignment::Left);
    double iconWidth = icon->frame().width();
    label->setFrame(
        Rect(icon->frame().maxX() + 10, m + 10, table.frame().width() - iconWidth - 34 - 2 * m, 2000));
    label->sizeToFit();
    container->addSubview(label);

    double height = m + 10 + std::max(label->frame().height(), icon->frame().height()) + 5 + (wide ? 3 : 0);
    container->setBounds(Rect(0, 0, container->bounds().width(), height));
    table.setTableHeaderView(container);
}

} // namespace morvaines
