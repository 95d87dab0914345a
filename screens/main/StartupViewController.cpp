#include "screens/main/StartupViewController.h"

#include "platform/device/Device.h"
#include "platform/device/Screen.h"
#include "platform/graphics/ImageResources.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImageView.h"

namespace morvaines {

namespace {

// The folder of the launch images in the bundle.
constexpr const char* kLaunchImageFolder = "images/launch/";
// Left of this the tablet shows the menu; the spinner stays right of it.
constexpr double kTabletMenuWidth = 272;

bool isPortrait(ui::InterfaceOrientation o) {
    return o == ui::InterfaceOrientation::Portrait || o == ui::InterfaceOrientation::PortraitUpsideDown;
}

gfx::ImagePtr launchImage(const std::string& name) {
    return gfx::loadImageResource(kLaunchImageFolder + name, dev::Screen::main().scale());
}

} // namespace

std::string launchImageName(bool tablet, double screenHeight, ui::InterfaceOrientation orientation) {
    if (tablet)
        return isPortrait(orientation) ? kLaunchImagePortrait : kLaunchImageLandscape;
    return screenHeight == 568 ? kLaunchImageTallPhone : kLaunchImagePhone;
}

void StartupViewController::viewDidLoad() {
    auto view = this->view();
    const gfx::Rect bounds = view->bounds();
    const auto orientation =
        static_cast<ui::InterfaceOrientation>(ui::Application::shared().statusBarOrientation());

    // The launch image stands where the system showed it: the view begins
    // below the status bar, the image 10 points higher than the view's
    // middle keeps it in place.
    background_ = std::make_shared<ui::ImageView>(gfx::Rect(0, -10, bounds.width(), bounds.height()));
    background_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    background_->setContentMode(ui::ContentMode::Center);
    background_->setImage(
        launchImage(launchImageName(dev::isPad(), dev::Screen::main().bounds().height(), orientation)));
    view->addSubview(background_);

    spinner_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::WhiteLarge);
    spinner_->setColor(gfx::Color(0.56, 0.56, 0.58, 1.0));
    spinner_->setContentMode(ui::ContentMode::Center);
    if (dev::isPad()) {
        spinner_->setFrame(
            gfx::Rect(kTabletMenuWidth, 0, bounds.width() - kTabletMenuWidth, bounds.height()));
        spinner_->setAutoresizingMask(ui::Autoresizing::FlexibleSize | ui::Autoresizing::FlexibleLeftMargin |
                                      ui::Autoresizing::FlexibleRightMargin |
                                      ui::Autoresizing::FlexibleTopMargin |
                                      ui::Autoresizing::FlexibleBottomMargin);
    } else {
        spinner_->setFrame(bounds);
    }
    spinner_->startAnimating();
    view->addSubview(spinner_);
}

bool StartupViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) const {
    return dev::isPad() || o == ui::InterfaceOrientation::Portrait;
}

void StartupViewController::willRotateToInterfaceOrientation(ui::InterfaceOrientation o, double duration) {
    ViewController::willRotateToInterfaceOrientation(o, duration);
    if (background_ && dev::isPad())
        background_->setImage(launchImage(isPortrait(o) ? kLaunchImagePortrait : kLaunchImageLandscape));
}

} // namespace morvaines
