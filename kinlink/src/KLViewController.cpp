/*
 * Implements the library's base screen. The constructor makes Cancel and Done items, and
 * pointButtonsAtSelf wires them to cancelButtonPressed and doneButtonPressed, which both end in
 * finish. viewDidLoad adds a canvas and calls updateBar, which builds a top toolbar when the
 * screen is presented or sets the navigation item's right button when it is not; the title and
 * button setters run updateBar again. presentModallyFromViewController stores the handler and
 * turns on autoDismiss_, so finish then tells the delegate, dismisses, logs and calls the handler.
 */
#include "kinlink/src/KLViewController.h"

#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace kinlink {

namespace {

// A spacer with no action; updateBar places these around the title and beside a lone button.
std::shared_ptr<ui::BarButtonItem> flexibleSpace() {
    return ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::FlexibleSpace, nullptr);
}

} // namespace

KLViewController::KLViewController() {
    cancelButton_ = ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Cancel, nullptr);
    doneButton_ = ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Done, nullptr);
    // No shared_ptr owns the screen yet, so weak_from_this is empty and the actions call through
    // this; viewDidLoad binds them again once the screen is shared.
    pointButtonsAtSelf();
}

KLViewController::~KLViewController() = default;

void KLViewController::pointButtonsAtSelf() {
    // The buttons hold the screen weakly once it is shared: a screen never
    // keeps itself alive through its own buttons.
    std::weak_ptr<ui::ViewController> weakSelf = weak_from_this();
    // When false, presses call through this unchecked; when true, a press after the screen is
    // destroyed does nothing.
    const bool shared = !weakSelf.expired();
    auto press = [this, weakSelf, shared](bool done) {
        std::shared_ptr<ui::ViewController> self = weakSelf.lock();
        if (shared && !self)
            return;
        done ? doneButtonPressed() : cancelButtonPressed();
    };
    if (cancelButton_)
        cancelButton_->setAction([press](ui::BarButtonItem&) { press(false); });
    if (doneButton_)
        doneButton_->setAction([press](ui::BarButtonItem&) { press(true); });
}

void KLViewController::presentModallyFromViewController(const std::shared_ptr<ui::ViewController>& presenter,
                                                        bool animated, KLViewControllerHandler handler) {
    handler_ = std::move(handler);
    dismissAnimated_ = animated;
    if (presenter)
        presenter->presentViewController(shared_from_this(), animated);
    // Set after presenting because viewDidLoad clears the flag and presenting may load the view.
    // With a null presenter, finish finds no presenting screen and stops before dismissing.
    autoDismiss_ = true;
}

void KLViewController::setTitle(std::string title) {
    ui::ViewController::setTitle(std::move(title));
    updateBar();
}

void KLViewController::logInsights(bool) {}

void KLViewController::setCancelButton(std::shared_ptr<ui::BarButtonItem> button) {
    // The same item is a no-op. A new item gets this screen's press action only when
    // pointButtonsAtSelf next runs, in viewDidLoad.
    if (button == cancelButton_)
        return;
    cancelButton_ = std::move(button);
    updateBar();
}

void KLViewController::setDoneButton(std::shared_ptr<ui::BarButtonItem> button) {
    if (button == doneButton_)
        return;
    doneButton_ = std::move(button);
    updateBar();
}

void KLViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    std::shared_ptr<ui::View> root = view();
    root->setAutoresizesSubviews(true);
    canvasView_ = std::make_shared<ui::View>();
    canvasView_->setFrame(root->bounds());
    canvasView_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    root->addSubview(canvasView_);
    // Kept at the back so the toolbar that updateBar adds lies above it.
    root->sendSubviewToBack(canvasView_);
    // Plain presentation or pushing leaves finish telling only the delegate.
    autoDismiss_ = false;
    pointButtonsAtSelf();
    updateBar();
}

void KLViewController::viewDidDisappear(bool animated) {
    ui::ViewController::viewDidDisappear(animated);
    handler_ = nullptr;
}

void KLViewController::updateBar() {
    if (!isViewLoaded())
        return;
    // Only a presented screen gets a toolbar. Otherwise, inside a navigation controller, Done
    // becomes the right bar button and Cancel and the title are left out.
    if (!presentingViewController()) {
        if (navigationController())
            navigationItem().setRightBarButtonItem(doneButton_);
        return;
    }
    std::shared_ptr<ui::View> root = view();
    if (!cancelButton_ && !doneButton_) {
        if (toolbar_)
            toolbar_->removeFromSuperview();
        toolbar_.reset();
        if (canvasView_)
            canvasView_->setFrame(root->bounds());
        return;
    }
    if (!toolbar_) {
        toolbar_ = std::make_shared<ui::Toolbar>();
        toolbar_->setBarStyle(ui::BarStyle::Default);
        toolbar_->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
        root->addSubview(toolbar_);
    }
    const bool hasTitle = !title().empty();
    std::vector<std::shared_ptr<ui::BarButtonItem>> items;
    // Both sides of the title get matching items so the spaces keep it centred. Cancel, title and
    // Done give [Cancel, space, title, space, Done]. Done alone with a title gives [space, space,
    // title, space, Done]. Done alone without a title gives [space, Done].
    if (cancelButton_)
        items.push_back(cancelButton_);
    else if (doneButton_ && hasTitle)
        items.push_back(flexibleSpace());
    if (hasTitle) {
        if (!titleLabel_) {
            auto label = std::make_shared<ui::Label>();
            label->setFont(gfx::Font::boldSystem(kTitleFontSize));
            label->setBackgroundColor(ui::Color::clear());
            label->setTextColor(ui::Color::white());
            label->setTextAlignment(gfx::TextAlignment::Center);
            label->setShadowColor(ui::Color::black(0.5));
            titleLabel_ = ui::BarButtonItem::withCustomView(label);
        }
        auto label = std::static_pointer_cast<ui::Label>(titleLabel_->customView());
        label->setText(title());
        label->sizeToFit();
        items.push_back(flexibleSpace());
        items.push_back(titleLabel_);
        items.push_back(flexibleSpace());
    }
    if (doneButton_) {
        if (!hasTitle)
            items.push_back(flexibleSpace());
        items.push_back(doneButton_);
    } else if (cancelButton_ && hasTitle) {
        items.push_back(flexibleSpace());
    }
    toolbar_->setItems(std::move(items));
    toolbar_->sizeToFit();
    const ui::Rect bounds = root->bounds();
    const double height = toolbar_->frame().height();
    // For example, a 320 by 480 view with a 44-high toolbar leaves the canvas at y 44 with height
    // 436.
    toolbar_->setFrame(ui::Rect(0, 0, bounds.width(), height));
    if (canvasView_)
        canvasView_->setFrame(
            ui::Rect(bounds.x(), bounds.y() + height, bounds.width(), bounds.height() - height));
}

void KLViewController::cancelButtonPressed() {
    finish(false);
}

void KLViewController::doneButtonPressed() {
    finish(true);
}

void KLViewController::finish(bool done) {
    // Whatever the delegate and the handler do, the screen lives to the end.
    std::shared_ptr<ui::ViewController> alive = shared_from_this();
    if (std::shared_ptr<KLViewControllerDelegate> d = delegate()) {
        if (done)
            d->kinlinkViewControllerDoneWasPressed(*this);
        else
            d->kinlinkViewControllerCancelWasPressed(*this);
    }
    std::shared_ptr<ui::ViewController> presenter = presentingViewController();
    // This returns when presentModallyFromViewController was not used or nothing presents the
    // screen.
    if (!autoDismiss_ || !presenter)
        return;
    // A dismissal without animation makes the view disappear at once, which
    // drops the handler: it is taken first.
    KLViewControllerHandler handler = handler_;
    presenter->dismissViewController(dismissAnimated_);
    // The argument is true for Cancel.
    logInsights(!done);
    if (handler)
        handler(*this, done);
}

} // namespace kinlink
