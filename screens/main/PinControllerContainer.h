#pragma once

#include "platform/ui/ViewController.h"

namespace morvaines {

// Hosts the passcode lock over the whole window: its view covers every
// other view in any orientation, and the entry screen is presented from it.
class PinControllerContainer : public ui::ViewController {
public:
    // Larger than any screen, so a turn never uncovers a corner.
    static constexpr double kCoverSize = 1024;

    void loadView() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) const override { return true; }
    std::string className() const override { return "PinControllerContainer"; }
};

} // namespace morvaines
