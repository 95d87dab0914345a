#pragma once

#include "platform/ui/View.h"

namespace testsupport {

// Counts what happens to one view from the moment the counter is made: layout passes
// that ran layoutSubviews, drawRect runs, requests to be drawn again
// (setNeedsDisplay and setNeedsDisplayInRect) and data reloads (a table's reloadData). It observes the view through
// ui::ViewObserver; declare it after the view so it goes first.
class ViewCounters : public ui::ViewObserver {
public:
    explicit ViewCounters(ui::View& view);
    ~ViewCounters() override;
    ViewCounters(const ViewCounters&) = delete;
    ViewCounters& operator=(const ViewCounters&) = delete;

    int layoutCount() const { return layouts_; }
    int displayCount() const { return draws_; }
    int setNeedsDisplayCount() const { return displayRequests_; }
    int reloadCount() const { return reloads_; }

    void viewDidLayoutSubviews(ui::View&) override { ++layouts_; }
    void viewDidDraw(ui::View&) override { ++draws_; }
    void viewNeedsDisplay(ui::View&) override { ++displayRequests_; }
    void viewDidReloadData(ui::View&) override { ++reloads_; }

private:
    ui::View& view_;
    int layouts_ = 0;
    int draws_ = 0;
    int displayRequests_ = 0;
    int reloads_ = 0;
};

} // namespace testsupport
