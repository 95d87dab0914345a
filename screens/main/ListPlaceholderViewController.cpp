#include "screens/main/ListPlaceholderViewController.h"

#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/NavigationController.h"
#include "platform/device/Screen.h"
#include "screens/main/SlidingViewController.h"
#include "widgets/ButtonStyle.h"
#include "widgets/PlaceholderView.h"
#include "widgets/WidgetImages.h"

namespace morvaines {

ListPlaceholderViewController::ListPlaceholderViewController(std::string title, std::string explanation)
    : explanation_(std::move(explanation)) {
    setTitle(std::move(title));
}

void ListPlaceholderViewController::loadView() {
    setView(std::make_shared<PlaceholderView>(ui::Screen::main().applicationFrame(), explanation_));
}

void ListPlaceholderViewController::viewDidLoad() {
    if (ui::Device::current().userInterfaceIdiom() != ui::UserInterfaceIdiom::Pad) {
        auto button = std::make_shared<ui::Button>(ui::ButtonType::Custom);
        button->setImage(bundleImage("main", "BarButton_Icon_Menu.png"));
        setMorvainesButtonStyle(*button, ButtonStyleButtonItem);
        sizeToFitForMorvaines(*button);
        button->setAccessibilityLabel("Menu");
        std::weak_ptr<ListPlaceholderViewController> weak =
            std::static_pointer_cast<ListPlaceholderViewController>(shared_from_this());
        button->addAction(
            [weak](ui::Control&) {
                if (auto self = weak.lock()) {
                    self->showMenu();
                }
            },
            ui::ControlEvent::TouchUpInside);
        navigationItem().setLeftBarButtonItem(ui::BarButtonItem::withCustomView(button));
    }
}

void ListPlaceholderViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    auto container = slidingViewController(*this);
    auto nav = navigationController();
    if (container && nav && container->panGesture()) {
        nav->view()->addGestureRecognizer(container->panGesture());
    }
}

void ListPlaceholderViewController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    auto container = slidingViewController(*this);
    auto nav = navigationController();
    if (container && nav && container->panGesture()) {
        nav->view()->removeGestureRecognizer(container->panGesture());
    }
}

void ListPlaceholderViewController::showMenu() {
    if (auto container = slidingViewController(*this)) {
        container->anchorTopViewTo(SlidingViewSideRight);
    }
}

bool ListPlaceholderViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) const {
    return ui::Device::current().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad ||
           o == ui::InterfaceOrientation::Portrait;
}

} // namespace morvaines
