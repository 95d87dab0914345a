#pragma once

// Top screens for tests of the container and the menu that need no store: a
// page with its title and, on a phone, the menu button, which takes the
// container's pan while it shows as the event lists and the calendar do; and
// the menu's set of them.

#include "platform/device/Screen.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/ViewController.h"
#include "screens/main/MenuScreens.h"
#include "screens/main/MenuViewController.h"
#include "screens/main/SlidingViewController.h"
#include "widgets/ButtonStyle.h"
#include "widgets/PlaceholderView.h"
#include "widgets/WidgetImages.h"

#include <memory>
#include <string>

namespace mainscreentest {

class StandInTopScreen : public ui::ViewController {
public:
    explicit StandInTopScreen(std::string title) { setTitle(std::move(title)); }

    void loadView() override {
        setView(
            std::make_shared<morvaines::PlaceholderView>(dev::Screen::main().applicationFrame(), title()));
    }
    void viewDidLoad() override {
        if (dev::Device::current().userInterfaceIdiom() == dev::UserInterfaceIdiom::Pad) {
            return;
        }
        auto button = std::make_shared<ui::Button>(ui::ButtonType::Custom);
        button->setImage(morvaines::bundleImage("main", "BarButton_Icon_Menu.png"));
        morvaines::setMorvainesButtonStyle(*button, morvaines::ButtonStyleButtonItem);
        morvaines::sizeToFitForMorvaines(*button);
        button->setAccessibilityLabel("Menu");
        std::weak_ptr<ui::ViewController> weak = weak_from_this();
        button->addAction(
            [weak](ui::Control&) {
                if (auto self = weak.lock()) {
                    morvaines::showSlidingMenu(*self);
                }
            },
            ui::ControlEvent::TouchUpInside);
        navigationItem().setLeftBarButtonItem(ui::BarButtonItem::withCustomView(button));
    }
    void viewWillAppear(bool animated) override {
        ViewController::viewWillAppear(animated);
        morvaines::addSlidingPanGesture(*this);
    }
    void viewWillDisappear(bool animated) override {
        morvaines::removeSlidingPanGesture(*this);
        ViewController::viewWillDisappear(animated);
    }
    std::string className() const override { return "StandInTopScreen"; }
};

// The menu's screens as stand-ins titled as their rows.
inline morvaines::MenuScreens standInScreens() {
    using morvaines::MenuViewController;
    morvaines::MenuScreens screens;
    screens.makeEventList = [](int filter) {
        return std::make_shared<StandInTopScreen>(MenuViewController::titleForRow({0, filter}));
    };
    screens.makeCalendar = [] {
        return std::make_shared<StandInTopScreen>(
            MenuViewController::titleForRow({0, MenuViewController::kCalendarRow}));
    };
    screens.makeSettings = [](std::weak_ptr<morvaines::SettingsViewControllerDelegate>) {
        return std::make_shared<StandInTopScreen>(
            fnd::localizedString("Settings_Main_ScreenTitle", "Settings"));
    };
    return screens;
}

} // namespace mainscreentest
