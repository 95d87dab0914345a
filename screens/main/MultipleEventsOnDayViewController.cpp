#include "screens/main/MultipleEventsOnDayViewController.h"

#include "model/Event.h"
#include "model/ZoveVize.h"
#include "platform/device/Device.h"
#include "platform/device/Screen.h"
#include "screens/main/CalendarRows.h"
#include "widgets/GroupedTableView.h"
#include "widgets/GroupedTableViewCell.h"

namespace morvaines {

MultipleEventsOnDayViewController::MultipleEventsOnDayViewController(
    std::vector<std::shared_ptr<Event>> events, MorvainesDate date, std::shared_ptr<ZoveVize> book)
    : ui::TableViewController(ui::TableViewStyle::Plain), events_(std::move(events)), date_(date),
      book_(std::move(book)), imageQueue_("MultipleEventsOnDayViewController images") {
    setContentSizeForViewInPopover(gfx::Size(320, kCalendarRowHeight * static_cast<double>(events_.size())));
    imageQueue_.setMaxConcurrentOperationCount(1);
}

void MultipleEventsOnDayViewController::viewDidLoad() {
    loadingImage_ = rowLoadingImage(kCalendarRowPictureSize);
    blankImage_ = rowBlankImage(kCalendarRowPictureSize);
    auto table = std::make_shared<GroupedTableView>(view()->bounds(), ui::TableViewStyle::Plain);
    auto self = std::static_pointer_cast<MultipleEventsOnDayViewController>(shared_from_this());
    table->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    table->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    table->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    table->setSectionFooterHeight(0);
    table->setRowHeight(kCalendarRowHeight);
    table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    setTableView(table);
}

bool MultipleEventsOnDayViewController::shouldAutorotateToInterfaceOrientation(
    ui::InterfaceOrientation o) const {
    return dev::isPad() || o == ui::InterfaceOrientation::Portrait;
}

void MultipleEventsOnDayViewController::processImageView(ui::ImageView& view, Event& event) {
    processRowImage(view, event, book_, imageQueue_, kCalendarRowPictureSize, loadingImage_, blankImage_);
}

std::shared_ptr<ui::TableViewCell>
MultipleEventsOnDayViewController::cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
    auto cell = makeCalendarRowCell({});
    if (ip.row >= 0 && ip.row < static_cast<int>(events_.size())) {
        Event& event = *events_[static_cast<std::size_t>(ip.row)];
        processImageView(*cell->imageView(), event);
        fillCalendarRow(*cell, event, date_);
    }
    return cell;
}

void MultipleEventsOnDayViewController::didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
    if (ip.row < 0 || ip.row >= static_cast<int>(events_.size())) {
        return;
    }
    auto keepAlive = shared_from_this();
    if (auto d = delegate()) {
        d->multipleEventsOnDayViewControllerFinishedWithEvent(*this,
                                                              events_[static_cast<std::size_t>(ip.row)]);
    }
}

} // namespace morvaines
