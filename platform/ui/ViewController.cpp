/*
 * Gives a screen controller its lazily loaded view, its appearance state, its child controllers
 * and its modal presentation. view() builds the view once through loadView and then viewDidLoad.
 * beginAppearanceTransition and endAppearanceTransition move appearance_ through Appearing,
 * Appeared, Disappearing and Disappeared, and pass each step on to the children whose views sit
 * inside this view. presentViewController picks a host controller, sizes and inserts the presented
 * view by style, and hands off to finishPresentation, which ends the appearance transitions at
 * once or after kTransitionDuration. The host owns its presented controller through presented_,
 * while presented_ points back through the weak presenting_, and dismissViewController undoes that
 * link.
 */
#include "platform/ui/ViewController.h"

#include "platform/device/Device.h"
#include "platform/device/Screen.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Layer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SystemText.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>

namespace ui {

// navigationItem_ is made here, so navigationItem() can always dereference it.
ViewController::ViewController() : navigationItem_(std::make_shared<NavigationItem>()) {}

ViewController::~ViewController() = default;

std::shared_ptr<View> ViewController::view() {
    // loading_ stops recursion: a call to view() from inside loadView returns whatever view_ holds
    // at that moment instead of loading again. setView(nullptr) makes the next call load afresh,
    // and that runs viewDidLoad again.
    if (!view_ && !loading_) {
        loading_ = true;
        loadView();
        // If a subclass's loadView sets no view, the qualified call skips virtual dispatch and
        // runs the base version, so view_ is non-null from here on.
        if (!view_) {
            ViewController::loadView();
        }
        loading_ = false;
        view_->setViewController(weak_from_this());
        viewDidLoad();
    }
    return view_;
}

// The old view is unlinked before the replacement, so a dropped view no longer points at this
// controller.
void ViewController::setView(std::shared_ptr<View> view) {
    if (view_) {
        view_->setViewController({});
    }
    view_ = std::move(view);
    if (view_) {
        view_->setViewController(weak_from_this());
    }
}

void ViewController::loadView() {
    auto v = std::make_shared<View>(dev::Screen::main().applicationFrame());
    // A flexible size lets the view follow its superview's size when the window or the orientation
    // changes.
    v->setAutoresizingMask(Autoresizing::FlexibleSize);
    setView(v);
}

// appearance_ is the guard: with the appearing flag set, a second begin while Appearing or
// Appeared returns before any callback. Children are forwarded after this controller's own
// will-callback, so a parent hears it before its children do.
void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    if (appearing) {
        if (appearance_ == Appearance::Appearing || appearance_ == Appearance::Appeared) {
            return;
        }
        appearance_ = Appearance::Appearing;
        // Loads the view, if needed, before viewWillAppear runs.
        view();
        viewWillAppear(animated);
    } else {
        if (appearance_ == Appearance::Disappearing || appearance_ == Appearance::Disappeared) {
            return;
        }
        appearance_ = Appearance::Disappearing;
        viewWillDisappear(animated);
    }
    // Kept for endAppearanceTransition, whose did-callbacks pass the same animated flag.
    transitionAnimated_ = animated;
    for (auto& c : appearanceChildren()) {
        c->beginAppearanceTransition(appearing, animated);
    }
}

void ViewController::endAppearanceTransition() {
    // If no transition is in progress (Appeared or Disappeared), nothing is called and nothing is
    // forwarded.
    if (appearance_ == Appearance::Appearing) {
        appearance_ = Appearance::Appeared;
        viewDidAppear(transitionAnimated_);
    } else if (appearance_ == Appearance::Disappearing) {
        appearance_ = Appearance::Disappeared;
        viewDidDisappear(transitionAnimated_);
    } else {
        return;
    }
    for (auto& c : appearanceChildren()) {
        c->endAppearanceTransition();
    }
}

std::vector<std::shared_ptr<ViewController>> ViewController::appearanceChildren() const {
    std::vector<std::shared_ptr<ViewController>> out;
    for (auto& c : children_) {
        // Only loaded children whose views lie inside this view's tree follow along. A child whose
        // view is unloaded or lives elsewhere gets no appearance calls from here.
        if (c->isViewLoaded() && view_ && c->view_->isDescendantOf(view_.get())) {
            out.push_back(c);
        }
    }
    return out;
}

void ViewController::willRotateToInterfaceOrientation(InterfaceOrientation to, double duration) {
    // The loop runs over a copy, so a child that adds or removes controllers during the callback
    // cannot invalidate it.
    for (auto& c : std::vector<std::shared_ptr<ViewController>>(children_)) {
        c->willRotateToInterfaceOrientation(to, duration);
    }
}

void ViewController::willAnimateRotationToInterfaceOrientation(InterfaceOrientation to, double duration) {
    for (auto& c : std::vector<std::shared_ptr<ViewController>>(children_)) {
        c->willAnimateRotationToInterfaceOrientation(to, duration);
    }
}

void ViewController::didRotateFromInterfaceOrientation(InterfaceOrientation from) {
    for (auto& c : std::vector<std::shared_ptr<ViewController>>(children_)) {
        c->didRotateFromInterfaceOrientation(from);
    }
}

void ViewController::setTitle(std::string t) {
    // title_ takes a copy first, and then the string is moved into the navigation item.
    title_ = t;
    navigationItem_->setTitle(std::move(t));
}

// The animated flag is ignored here. The button's title and style change only if editButtonItem()
// has already made it.
void ViewController::setEditing(bool editing, bool) {
    editing_ = editing;
    if (editButtonItem_) {
        editButtonItem_->setTitle(systemText(editing ? "Done" : "Edit"));
        editButtonItem_->setStyle(editing ? BarButtonItemStyle::Done : BarButtonItemStyle::Bordered);
    }
}

std::shared_ptr<BarButtonItem> ViewController::editButtonItem() {
    if (!editButtonItem_) {
        // The action captures a weak pointer, because the controller holds the item strongly and a
        // strong capture would keep the controller alive through its own button. The action
        // toggles through setEditing, so subclass overrides see the taps.
        std::weak_ptr<ViewController> weak = weak_from_this();
        editButtonItem_ = BarButtonItem::withTitle(systemText(editing_ ? "Done" : "Edit"),
                                                   BarButtonItemStyle::Bordered, [weak](BarButtonItem&) {
                                                       if (auto vc = weak.lock()) {
                                                           vc->setEditing(!vc->isEditing(), true);
                                                       }
                                                   });
    }
    return editButtonItem_;
}

void ViewController::addChildViewController(const std::shared_ptr<ViewController>& child) {
    // A null or self child is ignored, and re-adding a current child does nothing. A child of
    // another parent is removed from there first, with its nil will- and did-move calls. willMove
    // comes before the append, and didMove after parent_ is set.
    if (!child || child.get() == this) {
        return;
    }
    if (auto old = child->parentViewController(); old.get() == this) {
        return;
    }
    child->removeFromParentViewController();
    child->willMoveToParentViewController(this);
    children_.push_back(child);
    child->parent_ = weak_from_this();
    child->didMoveToParentViewController(this);
}

void ViewController::removeFromParentViewController() {
    auto parent = parent_.lock();
    if (!parent) {
        return;
    }
    // self keeps this controller alive while it is erased from the parent's children_, which may
    // hold its last strong reference. The erase removes every copy.
    auto self = shared_from_this();
    willMoveToParentViewController(nullptr);
    auto& c = parent->children_;
    c.erase(std::remove(c.begin(), c.end(), self), c.end());
    parent_.reset();
    didMoveToParentViewController(nullptr);
}

std::shared_ptr<NavigationController> ViewController::navigationController() const {
    // The search starts at the parent, so a NavigationController never finds itself.
    for (auto p = parent_.lock(); p; p = p->parent_.lock()) {
        if (auto nav = std::dynamic_pointer_cast<NavigationController>(p)) {
            return nav;
        }
    }
    return nullptr;
}

std::shared_ptr<Window> ViewController::window() const {
    return view_ ? view_->window() : nullptr;
}

ModalPresentationStyle ViewController::effectivePresentationStyle() const {
    // For example, a FormSheet on a phone idiom gives FullScreen. Styles other than these two are
    // returned unchanged.
    if ((modalPresentationStyle_ == ModalPresentationStyle::FormSheet ||
         modalPresentationStyle_ == ModalPresentationStyle::PageSheet) &&
        dev::Device::current().userInterfaceIdiom() != dev::UserInterfaceIdiom::Pad) {
        return ModalPresentationStyle::FullScreen;
    }
    return modalPresentationStyle_;
}

// These are the styles that hide the host, so only under them does the host get disappear and
// reappear calls. Sheets leave the host visible behind a dim layer.
static bool covers(ModalPresentationStyle s) {
    return s == ModalPresentationStyle::FullScreen || s == ModalPresentationStyle::CurrentContext;
}

bool ViewController::presentViewController(const std::shared_ptr<ViewController>& vc, bool animated,
                                           std::function<void()> completion) {
    // This is refused when vc is null, is this controller, or is already presented by some
    // controller.
    if (!vc || vc.get() == this || vc->presentingViewController()) {
        return false;
    }
    const ModalPresentationStyle style = vc->effectivePresentationStyle();
    // The presenting controller: for current-context, the nearest ancestor that
    // defines a context; otherwise (and when none does) the root of this
    // controller's containers, so nothing around it takes touches meanwhile.
    std::shared_ptr<ViewController> host;
    if (style == ModalPresentationStyle::CurrentContext) {
        for (auto p = shared_from_this(); p && !host; p = p->parentViewController()) {
            if (p->definesPresentationContext()) {
                host = p;
            }
        }
    }
    if (!host) {
        host = shared_from_this();
        while (auto p = host->parentViewController()) {
            host = p;
        }
    }
    // The check is made on the host, not on this controller, so one presentation per container
    // tree (or context) is allowed.
    if (host->presented_) {
        return false;
    }
    auto w = host->window();
    if (!w) {
        return false;
    }
    // The links are set before vc->view(), so vc's viewDidLoad already sees its presenting
    // controller.
    host->presented_ = vc;
    vc->presenting_ = host;
    auto pv = vc->view();
    auto hostView = host->view();
    // The presented view has its size before it hears that it will appear,
    // as the screens lay themselves out for it there.
    switch (style) {
    case ModalPresentationStyle::FullScreen:
        pv->setFrame(w->contentFrame());
        pv->setAutoresizingMask(Autoresizing::FlexibleSize);
        break;
    case ModalPresentationStyle::FormSheet:
    case ModalPresentationStyle::PageSheet: {
        const Rect b = w->bounds();
        const Size s = style == ModalPresentationStyle::FormSheet ? Size(540, 620) : Size(768, b.height());
        // The sheet is centred with whole-number origins. For example, in bounds of 768x1024 a
        // FormSheet of 540x620 lands at (114, 202), and a PageSheet of 768 by the full height
        // lands at (0, 0).
        pv->setFrame(Rect(std::floor((b.width() - s.width) / 2), std::floor((b.height() - s.height) / 2),
                          s.width, s.height));
        pv->setAutoresizingMask(Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleRightMargin |
                                Autoresizing::FlexibleTopMargin | Autoresizing::FlexibleBottomMargin);
        break;
    }
    case ModalPresentationStyle::CurrentContext:
        // The presented view takes the host view's frame and mask, so it lies exactly over the
        // host view and resizes the same way.
        pv->setFrame(hostView->frame());
        pv->setAutoresizingMask(hostView->autoresizingMask());
        break;
    }
    if (covers(style)) {
        // The host's will-disappear comes before the presented controller's will-appear.
        host->beginAppearanceTransition(false, animated);
    }
    vc->beginAppearanceTransition(true, animated);
    switch (style) {
    case ModalPresentationStyle::FullScreen: {
        w->addSubview(pv);
        vc->presentationContainer_ = pv;
        // The covered view leaves the window until the dismissal.
        if (auto sup = hostView->superview()) {
            auto& subs = sup->subviews();
            host->coveredSuperview_ = sup;
            // The index records the host view's z-position, so releasePresented can put it back at
            // the same place among its siblings.
            host->coveredIndex_ =
                static_cast<std::size_t>(std::find(subs.begin(), subs.end(), hostView) - subs.begin());
            host->coveredRemoved_ = true;
            hostView->removeFromSuperview();
        }
        break;
    }
    case ModalPresentationStyle::FormSheet:
    case ModalPresentationStyle::PageSheet: {
        auto dim = std::make_shared<View>(w->bounds());
        dim->setBackgroundColor(Color::black(0.4));
        dim->setAutoresizingMask(Autoresizing::FlexibleSize);
        dim->addSubview(pv);
        w->addSubview(dim);
        // The dim view is the container removed on dismissal, and it takes pv with it.
        vc->presentationContainer_ = dim;
        break;
    }
    case ModalPresentationStyle::CurrentContext: {
        if (auto sup = hostView->superview()) {
            // pv goes directly above the host view in the same superview. It falls back to the
            // window if the host view is detached.
            sup->insertSubviewAbove(pv, hostView);
        } else {
            w->addSubview(pv);
        }
        vc->presentationContainer_ = pv;
        break;
    }
    }
    host->finishPresentation(animated, std::move(completion), true, vc);
    return true;
}

void ViewController::finishPresentation(bool animated, std::function<void()> completion, bool presenting,
                                        std::shared_ptr<ViewController> other) {
    auto host = shared_from_this();
    // This runs on the host, and other is the presented controller. finish ends other's transition
    // first, then the host's when its style covers it, and then runs the completion. The delay
    // applies whenever animated is true, even if no slide animation was added.
    const bool cover = covers(other->effectivePresentationStyle());
    auto finish = [host, other, cover, completion = std::move(completion)] {
        other->endAppearanceTransition();
        if (cover) {
            host->endAppearanceTransition();
        }
        if (completion) {
            completion();
        }
    };
    if (animated && host->isViewLoaded()) {
        // A presented screen moves up from the bottom over the window; a
        // dismissed one moves back down.
        if (auto w = host->view()->window()) {
            Transition slide;
            slide.type = presenting ? "moveIn" : "reveal";
            slide.subtype = presenting ? "fromBottom" : "fromTop";
            slide.duration = kTransitionDuration;
            w->layer()->addAnimation(std::move(slide), "presentation");
        }
    }
    if (animated) {
        fnd::RunLoop::main().performAfter(kTransitionDuration, std::move(finish));
    } else {
        finish();
    }
}

void ViewController::dismissViewController(bool animated, std::function<void()> completion) {
    // When nothing is presented here, the call goes up to this controller's presenter, so a
    // presented controller can dismiss itself. Failing that, it goes to the parent, which covers a
    // child inside a presented container. With neither, nothing happens and the completion never
    // runs.
    if (!presented_) {
        if (auto p = presenting_.lock()) {
            p->dismissViewController(animated, std::move(completion));
        } else if (auto parent = parentViewController()) {
            parent->dismissViewController(animated, std::move(completion));
        }
        return;
    }
    auto vc = presented_;
    // Any deeper presentations are released silently first, so only vc and this host get
    // appearance calls.
    vc->dropPresentedChain();
    const ModalPresentationStyle style = vc->effectivePresentationStyle();
    vc->beginAppearanceTransition(false, animated);
    if (covers(style)) {
        beginAppearanceTransition(true, animated);
    }
    // Views are restored and the links are cleared at once, while the did-callbacks come later
    // from finishPresentation.
    releasePresented();
    finishPresentation(animated, std::move(completion), false, vc);
}

void ViewController::dropPresentedChain() {
    // The recursion releases the deepest presentation first and works back toward this controller.
    if (!presented_) {
        return;
    }
    presented_->dropPresentedChain();
    releasePresented();
}

void ViewController::releasePresented() {
    // Only reached with presented_ set, because both callers check it first.
    auto vc = presented_;
    if (coveredRemoved_) {
        coveredRemoved_ = false;
        if (auto sup = coveredSuperview_.lock()) {
            // view() here is the host's own view, put back into the superview it left at the
            // recorded index.
            sup->insertSubview(view(), coveredIndex_);
        }
    }
    if (vc->presentationContainer_) {
        vc->presentationContainer_->removeFromSuperview();
        vc->presentationContainer_.reset();
    }
    presented_.reset();
    vc->presenting_.reset();
}

std::shared_ptr<ViewController> ViewController::topPresentedViewController() {
    // Follows presented_ links to their end, and returns this controller when nothing is
    // presented.
    auto top = shared_from_this();
    while (top->presented_) {
        top = top->presented_;
    }
    return top;
}

} // namespace ui
