#pragma once

// The tablet's day popover: the events of a calendar day that has more than
// one, one row each with its picture, name and the detail for that day.
// Choosing a row hands the event back to the calendar screen, which turns
// the same popover into the event screen; this screen changes nothing itself.

#include "model/MorvainesDate.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/ui/TableViewController.h"

#include <memory>
#include <vector>

namespace morvaines {

class Event;
class MultipleEventsOnDayViewController;
class ZoveVize;

class MultipleEventsOnDayViewControllerDelegate {
public:
    virtual ~MultipleEventsOnDayViewControllerDelegate() = default;
    virtual void
    multipleEventsOnDayViewControllerFinishedWithEvent(MultipleEventsOnDayViewController& controller,
                                                       const std::shared_ptr<Event>& event) = 0;
};

class MultipleEventsOnDayViewController : public ui::TableViewController {
public:
    // The day's events in the order given; asks for a popover 320 wide and 48 a row high.
    MultipleEventsOnDayViewController(std::vector<std::shared_ptr<Event>> events, MorvainesDate date,
                                      std::shared_ptr<ZoveVize> book);

    const std::vector<std::shared_ptr<Event>>& events() const { return events_; }
    const MorvainesDate& date() const { return date_; }
    void setDelegate(std::weak_ptr<MultipleEventsOnDayViewControllerDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<MultipleEventsOnDayViewControllerDelegate> delegate() const { return delegate_.lock(); }
    fnd::OperationQueue& imageQueue() { return imageQueue_; }

    void processImageView(ui::ImageView& view, Event& event);

    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) const override;

    int numberOfSectionsInTableView(ui::TableView&) override { return 1; }
    int numberOfRowsInSection(ui::TableView&, int) override { return static_cast<int>(events_.size()); }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table,
                                                             const ui::IndexPath& ip) override;
    void didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) override;

    std::string className() const override { return "MultipleEventsOnDayViewController"; }

private:
    std::vector<std::shared_ptr<Event>> events_;
    MorvainesDate date_;
    std::shared_ptr<ZoveVize> book_;
    std::weak_ptr<MultipleEventsOnDayViewControllerDelegate> delegate_;
    fnd::OperationQueue imageQueue_;
    gfx::ImagePtr loadingImage_;
    gfx::ImagePtr blankImage_;
};

} // namespace morvaines
