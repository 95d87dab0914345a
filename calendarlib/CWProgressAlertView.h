#pragma once

// An alert restyled as a dark rounded panel with a white title and a small
// progress bar, for work the user waits on. It has no buttons: the caller
// hides it when the work is done.

#include "calendarlib/CWProgressBarView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Label.h"

#include <memory>
#include <string>

namespace cw {

class CWProgressAlertView : public ui::AlertView {
public:
    static std::shared_ptr<CWProgressAlertView> make(const std::string& title);
    explicit CWProgressAlertView(const std::string& title);

    // Made on first use: a small bar at (37, 42) and the title at (20, 10), 245 x 25.
    const std::shared_ptr<CWProgressBarView>& progressBar();
    void setProgressBar(std::shared_ptr<CWProgressBarView> bar);
    const std::shared_ptr<ui::Label>& label();
    void setLabel(std::shared_ptr<ui::Label> label);

    // Shows the alert with the system alert's own pieces hidden and the bar and title on it.
    void show();
    // Dismisses it at once, as with button 0.
    void hide();

    void drawRect(gfx::Context& ctx, const gfx::Rect& rect) override;
    std::string className() const override { return "CWProgressAlertView"; }

private:
    std::shared_ptr<CWProgressBarView> progressBar_;
    std::shared_ptr<ui::Label> label_;
};

} // namespace cw
