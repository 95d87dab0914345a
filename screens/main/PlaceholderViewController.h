#pragma once

#include "platform/ui/ViewController.h"

#include <functional>
#include <string>
#include <vector>

namespace ui {
class Label;
}

namespace morvaines {

// Stands where a screen that is not built yet will be: its title (for a
// navigation bar), a heading and a line that say what will be here, and the
// buttons that take the user on the way the real screen would (the
// walkthrough's Done, the lock's Unlock). AppScreens::standard() makes one
// for each screen still missing.
class PlaceholderViewController : public ui::ViewController {
public:
    struct Action {
        std::string title;
        std::function<void()> run;
    };

    PlaceholderViewController(std::string title, std::string heading, std::string explanation,
                              std::vector<Action> actions = {});

    const std::string& heading() const { return heading_; }
    const std::string& explanation() const { return explanation_; }
    const std::vector<Action>& actions() const { return actions_; }

    void loadView() override;
    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) const override;
    std::string className() const override { return "PlaceholderViewController"; }

private:
    std::string heading_;
    std::string explanation_;
    std::vector<Action> actions_;
};

} // namespace morvaines
