#pragma once

// The main screen as the application delegate opens it: the sliding
// container, whose left screen is the menu inside a navigation controller
// with a hidden bar. The delegate makes it the window's root view
// controller, then calls mainScreenDidOpen with it, and the menu opens the
// screen chosen last as the top screen.

#include "screens/main/MenuScreens.h"

#include <memory>

namespace ui {
class ViewController;
}

namespace morvaines {

class MenuBook;
class MenuViewController;
class SlidingViewController;

std::shared_ptr<SlidingViewController> makeMainScreen(std::shared_ptr<MenuBook> book,
                                                      MenuScreens screens = MenuScreens::standard());
// The menu of a main screen (null for another controller).
std::shared_ptr<MenuViewController> mainScreenMenu(const ui::ViewController& root);
void mainScreenDidOpen(ui::ViewController& root);

} // namespace morvaines
