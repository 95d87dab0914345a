#pragma once

// Stands for a top screen of the main screen that is not built yet (an event
// list or the calendar) and behaves as those do in the sliding container:
// its title in the navigation bar, on a phone a menu button that slides the
// top screen aside to show the menu, and the container's pan on its
// navigation controller's view while it shows. A line says what will be
// shown here.

#include "platform/ui/ViewController.h"

#include <string>

namespace morvaines {

class ListPlaceholderViewController : public ui::ViewController {
public:
    ListPlaceholderViewController(std::string title, std::string explanation);

    const std::string& explanation() const { return explanation_; }
    // The menu button: the container anchors the top screen to the right.
    void showMenu();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) const override;
    std::string className() const override { return "ListPlaceholderViewController"; }

private:
    std::string explanation_;
};

} // namespace morvaines
