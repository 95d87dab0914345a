#pragma once

#include "platform/ui/NavigationItem.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/ViewController.h"

#include <functional>
#include <memory>
#include <string>

namespace kinlink {

class KLViewController;

// Told when the screen's Cancel or Done is pressed.
class KLViewControllerDelegate {
public:
    virtual ~KLViewControllerDelegate() = default;
    virtual void kinlinkViewControllerCancelWasPressed(KLViewController&) {}
    virtual void kinlinkViewControllerDoneWasPressed(KLViewController&) {}
};

// Called after a modal screen went away: false after Cancel, true after Done.
using KLViewControllerHandler = std::function<void(KLViewController&, bool valueSelected)>;

// The library's base screen: a toolbar with Cancel, a title and Done when it
// is presented modally (Done alone on the right of a navigation bar when it
// is pushed), a canvas below for the content, and, when presented through
// presentModallyFromViewController, dismissal and a handler after either
// button.
class KLViewController : public ui::ViewController {
public:
    static constexpr double kTitleFontSize = 20;

    KLViewController();
    ~KLViewController() override;

    void presentModallyFromViewController(const std::shared_ptr<ui::ViewController>& presenter, bool animated,
                                          KLViewControllerHandler handler);
    void setTitle(std::string title);
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) const override { return true; }
    // What the screen notes of its use when it goes away; nothing here.
    virtual void logInsights(bool cancelled);

    void cancelButtonPressed();
    void doneButtonPressed();
    // Rebuilds the toolbar (or the navigation item's right button).
    void updateBar();

    void viewDidLoad() override;
    void viewDidDisappear(bool animated) override;
    std::string className() const override { return "KLViewController"; }

    const std::shared_ptr<ui::BarButtonItem>& cancelButton() const { return cancelButton_; }
    void setCancelButton(std::shared_ptr<ui::BarButtonItem> button);
    const std::shared_ptr<ui::BarButtonItem>& doneButton() const { return doneButton_; }
    void setDoneButton(std::shared_ptr<ui::BarButtonItem> button);
    std::shared_ptr<KLViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<KLViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::shared_ptr<ui::Toolbar>& toolbar() const { return toolbar_; }
    const std::shared_ptr<ui::View>& canvasView() const { return canvasView_; }
    const std::shared_ptr<ui::BarButtonItem>& titleLabel() const { return titleLabel_; }
    bool autoDismiss() const { return autoDismiss_; }
    bool dismissAnimated() const { return dismissAnimated_; }
    bool hasHandler() const { return static_cast<bool>(handler_); }

private:
    void pointButtonsAtSelf();
    void finish(bool done);

    std::shared_ptr<ui::BarButtonItem> cancelButton_;
    std::shared_ptr<ui::BarButtonItem> doneButton_;
    std::weak_ptr<KLViewControllerDelegate> delegate_;
    std::shared_ptr<ui::Toolbar> toolbar_;
    std::shared_ptr<ui::View> canvasView_;
    std::shared_ptr<ui::BarButtonItem> titleLabel_;
    KLViewControllerHandler handler_;
    bool autoDismiss_ = false;
    bool dismissAnimated_ = false;
};

} // namespace kinlink
