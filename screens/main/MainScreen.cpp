#include "screens/main/MainScreen.h"

#include "platform/ui/NavigationController.h"
#include "screens/main/MenuViewController.h"
#include "screens/main/SlidingViewController.h"

namespace morvaines {

std::shared_ptr<SlidingViewController> makeMainScreen(std::shared_ptr<MenuBook> book, MenuScreens screens) {
    auto menu = std::make_shared<MenuViewController>(std::move(book), std::move(screens));
    auto nav = ui::NavigationController::withRoot(menu);
    nav->setNavigationBarHidden(true, false);
    auto container = std::make_shared<SlidingViewController>();
    container->setLeftViewController(nav);
    return container;
}

std::shared_ptr<MenuViewController> mainScreenMenu(const ui::ViewController& root) {
    const auto* container = dynamic_cast<const SlidingViewController*>(&root);
    auto nav = container
                   ? std::dynamic_pointer_cast<ui::NavigationController>(container->leftViewController())
                   : nullptr;
    return nav ? std::dynamic_pointer_cast<MenuViewController>(nav->topViewController()) : nullptr;
}

void mainScreenDidOpen(ui::ViewController& root) {
    if (auto menu = mainScreenMenu(root)) {
        menu->setTopViewControllerAfterDidFinishLoading();
    }
}

} // namespace morvaines
