#include "tests/support/kinlink/LibraryScreens.h"

#include "platform/device/Screen.h"
#include "platform/ui/SystemLook.h"

#include <cmath>

namespace testsupport {

namespace {

// A page of the system's grouped look.
class PinstripedView : public ui::View {
public:
    using ui::View::View;
    void drawRect(gfx::Context& ctx, const ui::Rect& rect) override { ui::look::drawPinstripes(ctx, rect); }
};

class LoginViewPage : public ui::ViewController {
public:
    std::shared_ptr<kinlink::KLLoginView> loginView;

    void loadView() override {
        setView(std::make_shared<PinstripedView>(dev::Screen::main().applicationFrame()));
    }
    void viewDidLoad() override {
        loginView = kinlink::KLLoginView::create();
        const ui::Size fits = loginView->sizeThatFits({});
        const double width = view()->bounds().width();
        loginView->setFrame({std::floor((width - fits.width) / 2), 180, fits.width, fits.height});
        loginView->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin |
                                       ui::Autoresizing::FlexibleRightMargin);
        view()->addSubview(loginView);
    }
};

} // namespace

bool isLibraryScreen(const std::string& name) {
    return name == "kinlink-login-view" || name == "kinlink-user-settings";
}

LibraryScreen showLibraryScreen(const std::string& name) {
    LibraryScreen shown;
    shown.window = std::make_shared<ui::Window>(dev::Screen::main().bounds());
    if (name == "kinlink-login-view") {
        auto page = std::make_shared<LoginViewPage>();
        shown.controller = page;
        shown.window->setRootViewController(page);
        shown.window->makeKeyAndVisible();
        shown.loginView = page->loginView;
    } else if (name == "kinlink-user-settings") {
        shown.controller = std::make_shared<kinlink::KLUserSettingsViewController>();
        shown.window->setRootViewController(shown.controller);
        shown.window->makeKeyAndVisible();
    } else {
        shown.window->makeKeyAndVisible();
    }
    return shown;
}

} // namespace testsupport
