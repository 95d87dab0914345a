#include "screens/main/SlidingViewController.h"

#include "platform/device/Screen.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Layer.h"
#include "platform/ui/NavigationController.h"
#include "widgets/GraphicsHelpers.h"

#include <algorithm>
#include <cmath>

namespace morvaines {

namespace {

using ui::Autoresizing::FlexibleBottomMargin;
using ui::Autoresizing::FlexibleHeight;
using ui::Autoresizing::FlexibleLeftMargin;
using ui::Autoresizing::FlexibleRightMargin;
using ui::Autoresizing::FlexibleTopMargin;
using ui::Autoresizing::FlexibleWidth;

constexpr unsigned kAutoResizeToFillScreen = FlexibleLeftMargin | FlexibleWidth | FlexibleRightMargin |
                                             FlexibleTopMargin | FlexibleHeight | FlexibleBottomMargin;
// How fast the release must be for the pan to decide by its direction
// rather than by how far the top view has gone, and which way counts.
constexpr long kSlowRelease = 199;
constexpr double kDirectionVelocity = 100;

// The container's view: its layout ends with the controller's.
class SlidingContainerView : public ui::View {
public:
    using View::View;
    void layoutSubviews() override {
        if (auto vc = std::dynamic_pointer_cast<SlidingViewController>(nextViewController())) {
            vc->viewDidLayoutSubviews();
        }
    }
    std::string className() const override { return "SlidingContainerView"; }
};

bool isLandscape(int statusBarOrientation) {
    return statusBarOrientation == static_cast<int>(ui::InterfaceOrientation::LandscapeLeft) ||
           statusBarOrientation == static_cast<int>(ui::InterfaceOrientation::LandscapeRight);
}

// What a controller hears when the screen under it is about to show again.
// A navigation controller passes it on to the screen it shows.
void forwardViewWillAppear(ui::ViewController& vc) {
    vc.viewWillAppear(false);
    if (auto* nav = dynamic_cast<ui::NavigationController*>(&vc)) {
        if (auto shown = nav->topViewController()) {
            shown->viewWillAppear(false);
        }
    }
}

} // namespace

SlidingViewController::SlidingViewController() = default;

SlidingViewController::~SlidingViewController() = default;

std::shared_ptr<SlidingViewController> SlidingViewController::self() {
    return std::static_pointer_cast<SlidingViewController>(shared_from_this());
}

bool SlidingViewController::isPad() const {
    return dev::isPad();
}

// --- set-up ------------------------------------------------------------------------------

void SlidingViewController::loadView() {
    auto v = std::make_shared<SlidingContainerView>(dev::Screen::main().applicationFrame());
    v->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    setView(v);
}

void SlidingViewController::viewDidLoad() {
    allowInteractionsWhenAnchored_ = false;
    resetStrategy_ = 3;
    std::weak_ptr<SlidingViewController> weak = self();
    resetTapGesture_ = std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer&) {
        if (auto s = weak.lock()) {
            s->resetTopView();
        }
    });
    panGesture_ = std::make_shared<ui::PanGestureRecognizer>([weak](ui::GestureRecognizer& g) {
        if (auto s = weak.lock()) {
            s->updateTopViewHorizontalCenterWithRecognizer(g);
        }
    });
    leftGradient_ = std::make_shared<ui::GradientLayer>();
    leftGradient_->setStartPoint({1, 0});
    leftGradient_->setEndPoint({0, 0});
    leftGradient_->setLocations({0, 0.2, 0.5, 1.0});
    leftGradient_->setColors(
        {gfx::Color::black(0.65), gfx::Color::black(0.35), gfx::Color::black(0.15), gfx::Color::clear()});
    anchorRightRevealAmount_ = kMenuWidth;
    if (isPad()) {
        anchorRightPeekAmount_ = view()->bounds().width() - kMenuWidth;
    }
}

void SlidingViewController::viewDidLayoutSubviews() {
    if (!isPad()) {
        return;
    }
    const ui::Rect b = view()->bounds();
    anchorRightPeekAmount_ = b.width() - kMenuWidth;
    if (auto top = topView()) {
        top->setFrame(ui::Rect(kMenuWidth, 0, b.width() - kMenuWidth, b.height()));
    }
}

bool SlidingViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) const {
    return isPad() || o == ui::InterfaceOrientation::Portrait;
}

// --- children ----------------------------------------------------------------------------

std::shared_ptr<ui::View> SlidingViewController::topView() const {
    return top_ && top_->isViewLoaded() ? top_->view() : nullptr;
}

std::shared_ptr<ui::View> SlidingViewController::underLeftView() const {
    return left_ && left_->isViewLoaded() ? left_->view() : nullptr;
}

std::shared_ptr<ui::View> SlidingViewController::underRightView() const {
    return right_ && right_->isViewLoaded() ? right_->view() : nullptr;
}

void SlidingViewController::setTopViewController(std::shared_ptr<ui::ViewController> vc) {
    removeTopViewInteractionBlock();
    install(Slot::Top, std::move(vc));
}

void SlidingViewController::setLeftViewController(std::shared_ptr<ui::ViewController> vc) {
    install(Slot::Left, std::move(vc));
}

void SlidingViewController::setRightViewController(std::shared_ptr<ui::ViewController> vc) {
    install(Slot::Right, std::move(vc));
}

void SlidingViewController::install(Slot slot, std::shared_ptr<ui::ViewController> vc) {
    auto& current = slot == Slot::Top ? top_ : slot == Slot::Left ? left_ : right_;
    auto container = view();
    // Children come and go with the appearance calls a shown container's
    // children get when their views come and go.
    const bool shown = appearance() == Appearance::Appeared || appearance() == Appearance::Appearing;
    if (auto old = current) {
        if (shown && old->isViewLoaded()) {
            old->beginAppearanceTransition(false, false);
        }
        if (old->isViewLoaded()) {
            old->view()->removeFromSuperview();
        }
        old->removeFromParentViewController();
        if (shown) {
            old->endAppearanceTransition();
        }
    }
    current = std::move(vc);
    if (!current) {
        return;
    }
    addChildViewController(current);
    auto v = current->view();
    v->setAutoresizingMask(kAutoResizeToFillScreen);
    v->setFrame(container->bounds());
    if (shown) {
        current->beginAppearanceTransition(true, false);
    }
    if (slot == Slot::Top) {
        // The shadow hangs outside the top view's left edge.
        v->setClipsToBounds(false);
        container->addSubview(v);
    } else {
        container->insertSubview(v, 0);
    }
    if (slot == Slot::Top) {
        addCornerMasks(*v, FlexibleWidth | FlexibleTopMargin);
    } else if (slot == Slot::Left) {
        addCornerMasks(*v, FlexibleTopMargin);
    }
    for (auto* mask : {&topRoundedCornerMask_, &bottomRoundedCornerMask_}) {
        if (*mask && (*mask)->superviewPointer() == container.get()) {
            container->bringSubviewToFront(*mask);
        }
    }
    if (slot == Slot::Left && !isPad()) {
        setUnderLeftTranslation(-kParallax);
    }
    if (shown) {
        current->endAppearanceTransition();
    }
    // The tablet's fixed place is laid out on the next pass.
    container->setNeedsLayout();
}

void SlidingViewController::addCornerMasks(ui::View& v, unsigned bottomMask) {
    const double width = v.bounds().width();
    if (!v.viewWithTag(kTopCornerMaskTag)) {
        auto image = GraphicsHelpers::topOfScreenMaskStretchableImage();
        auto mask = std::make_shared<ui::ImageView>(image);
        mask->setTag(kTopCornerMaskTag);
        mask->setFrame(ui::Rect(0, 0, width, image ? image->size().height : 0));
        mask->setAutoresizingMask(FlexibleWidth);
        v.addSubview(mask);
    }
    if (!v.viewWithTag(kBottomCornerMaskTag)) {
        auto image = GraphicsHelpers::bottomOfScreenMaskStretchableImage();
        const double height = image ? image->size().height : 0;
        auto mask = std::make_shared<ui::ImageView>(image);
        mask->setTag(kBottomCornerMaskTag);
        mask->setFrame(ui::Rect(0, v.bounds().height() - height, width, height));
        mask->setAutoresizingMask(bottomMask);
        v.addSubview(mask);
    }
}

void SlidingViewController::setUnderLeftTranslation(double tx) {
    if (auto left = underLeftView()) {
        left->setTransform(ui::AffineTransform::translation(tx, 0));
    }
}

// --- positions ---------------------------------------------------------------------------

double SlidingViewController::screenWidth() const {
    // The screen's sides as the user holds it: the longer one across in landscape.
    const ui::Size s = dev::Screen::main().bounds().size;
    return isLandscape(ui::Application::shared().statusBarOrientation()) ? std::max(s.width, s.height)
                                                                         : std::min(s.width, s.height);
}

double SlidingViewController::resettedCenter() const {
    return std::ceil(screenWidth() / 2);
}

std::optional<double> SlidingViewController::anchorRightTopViewCenter() const {
    if (anchorRightPeekAmount_ != 0) {
        return screenWidth() + resettedCenter() - anchorRightPeekAmount_;
    }
    if (anchorRightRevealAmount_ != 0) {
        return resettedCenter() + anchorRightRevealAmount_;
    }
    return std::nullopt;
}

std::optional<double> SlidingViewController::anchorLeftTopViewCenter() const {
    if (anchorLeftPeekAmount_ != 0) {
        return anchorLeftPeekAmount_ - resettedCenter();
    }
    if (anchorLeftRevealAmount_ != 0) {
        return screenWidth() - anchorLeftRevealAmount_ - resettedCenter();
    }
    return std::nullopt;
}

bool SlidingViewController::underLeftShowing() const {
    auto top = topView();
    return top && top->frame().x() > 0;
}

bool SlidingViewController::underRightShowing() const {
    auto top = topView();
    return top && top->frame().x() < 0;
}

bool SlidingViewController::topViewHasFocus() const {
    auto top = topView();
    return top && top->center().x == resettedCenter();
}

bool SlidingViewController::topViewIsOffScreen() const {
    auto top = topView();
    if (!top) {
        return false;
    }
    const double x = top->center().x;
    return x <= 1 - resettedCenter() || x >= screenWidth() + resettedCenter() - 1;
}

// --- moving ------------------------------------------------------------------------------

void SlidingViewController::anchorTopViewTo(SlidingViewSide side, Block animations, Block onComplete) {
    anchorTopViewTo(side, std::move(animations), std::move(onComplete), false, kSlideDuration);
}

void SlidingViewController::anchorTopViewTo(SlidingViewSide side, Block animations, Block onComplete,
                                            bool bounce, double duration) {
    const auto anchor = side == SlidingViewSideRight ? anchorRightTopViewCenter() : anchorLeftTopViewCenter();
    if (!anchor || !topView()) {
        return;
    }
    // Past the anchor and back, when bouncing.
    const double back = side == SlidingViewSideRight ? -kBounceOvershoot : kBounceOvershoot;
    const double target = *anchor - (bounce ? back : 0);
    topViewHorizontalCenterWillChange(target);
    showShadow(true);
    if (isPad()) {
        topViewHorizontalCenterWillChange(target);
        updateTopViewHorizontalCenter(target);
        topViewHorizontalCenterDidChange(target);
        return;
    }
    std::weak_ptr<SlidingViewController> weak = self();
    ui::animate(
        duration,
        [&] {
            if (animations) {
                animations();
            }
            setUnderLeftTranslation(0);
            updateTopViewHorizontalCenter(target);
        },
        [weak, onComplete = std::move(onComplete), bounce, side, target, back](bool) {
            auto s = weak.lock();
            if (!s) {
                return;
            }
            s->panGesture_->setEnabled((s->resetStrategy_ & kResetStrategyPanning) != 0);
            if (onComplete) {
                onComplete();
            }
            if (bounce) {
                fnd::DispatchQueue::main()->async([weak, target, back] {
                    auto s = weak.lock();
                    if (!s) {
                        return;
                    }
                    const double settled = target + back;
                    ui::animate(
                        kBounceReturnDuration,
                        [&] {
                            s->topViewHorizontalCenterWillChange(settled);
                            s->updateTopViewHorizontalCenter(settled);
                            s->topViewHorizontalCenterDidChange(settled);
                        },
                        [weak](bool) {
                            if (auto s = weak.lock()) {
                                s->addTopViewInteractionBlock();
                            }
                        });
                });
            } else {
                s->addTopViewInteractionBlock();
            }
            s->post(side == SlidingViewSideRight ? kSlidingViewTopDidAnchorRightNotification
                                                 : kSlidingViewTopDidAnchorLeftNotification);
        });
}

void SlidingViewController::anchorTopViewOffScreenTo(SlidingViewSide side, Block animations,
                                                     Block onComplete) {
    if (!topView()) {
        return;
    }
    const double target = side == SlidingViewSideRight ? screenWidth() + resettedCenter() : -resettedCenter();
    topViewHorizontalCenterWillChange(target);
    std::weak_ptr<SlidingViewController> weak = self();
    ui::animate(
        kSlideDuration,
        [&] {
            if (animations) {
                animations();
            }
            updateTopViewHorizontalCenter(target);
        },
        [weak, onComplete = std::move(onComplete), side](bool) {
            auto s = weak.lock();
            if (!s) {
                return;
            }
            if (onComplete) {
                onComplete();
            }
            s->addTopViewInteractionBlock();
            s->post(side == SlidingViewSideRight ? kSlidingViewTopDidAnchorRightNotification
                                                 : kSlidingViewTopDidAnchorLeftNotification);
        });
}

void SlidingViewController::anchorTopViewToRightAndAnimateBackToCenter() {
    if (isPad()) {
        resetTopView();
        return;
    }
    anchorTopViewTo(SlidingViewSideRight, {}, {}, false, 0);
    resetTopView();
}

void SlidingViewController::resetTopView() {
    resetTopView(kSlideDuration, false);
}

void SlidingViewController::resetTopView(double duration, bool bounce) {
    if (!topView()) {
        return;
    }
    showShadow(true);
    const double target = resettedCenter() - (bounce ? kBounceOvershoot : 0);
    std::weak_ptr<SlidingViewController> weak = self();
    ui::animate(
        duration,
        [&] {
            if (!isPad()) {
                setUnderLeftTranslation(-kParallax);
            }
            updateTopViewHorizontalCenter(target);
        },
        [weak, target, bounce](bool) {
            auto s = weak.lock();
            if (!s) {
                return;
            }
            s->topViewHorizontalCenterDidChange(target);
            s->showShadow(false);
            if (!bounce) {
                return;
            }
            fnd::DispatchQueue::main()->async([weak, target] {
                auto s = weak.lock();
                if (!s) {
                    return;
                }
                const double settled = target + kBounceOvershoot;
                ui::animate(kBounceReturnDuration, [&] {
                    s->topViewHorizontalCenterWillChange(settled);
                    s->updateTopViewHorizontalCenter(settled);
                    s->topViewHorizontalCenterDidChange(settled);
                });
            });
        });
}

// --- the steps ---------------------------------------------------------------------------

void SlidingViewController::updateTopViewHorizontalCenter(double center) {
    // On a tablet the top view keeps its fixed place beside the menu.
    auto top = topView();
    if (!top || isPad()) {
        return;
    }
    auto layer = top->layer();
    layer->setPosition(ui::Point(center, layer->position().y));
}

void SlidingViewController::topViewHorizontalCenterWillChange(double newCenter) {
    auto top = topView();
    if (!top) {
        return;
    }
    const double current = top->center().x;
    const double rest = resettedCenter();
    if (current <= rest && newCenter > rest) {
        showShadow(true);
        underLeftWillAppear();
    } else if (current >= rest && newCenter < rest) {
        showShadow(true);
        underRightWillAppear();
    }
}

void SlidingViewController::topViewHorizontalCenterDidChange(double newCenter) {
    if (newCenter == resettedCenter()) {
        topDidReset();
    }
}

void SlidingViewController::underLeftWillAppear() {
    post(kSlidingViewUnderLeftWillAppearNotification);
    showUnder(left_, right_);
}

void SlidingViewController::underRightWillAppear() {
    post(kSlidingViewUnderRightWillAppearNotification);
    showUnder(right_, left_);
}

void SlidingViewController::showUnder(const std::shared_ptr<ui::ViewController>& shown,
                                      const std::shared_ptr<ui::ViewController>& hidden) {
    if (hidden && hidden->isViewLoaded()) {
        hidden->view()->setHidden(true);
    }
    if (shown) {
        forwardViewWillAppear(*shown);
        shown->view()->setHidden(false);
    }
}

void SlidingViewController::topDidReset() {
    post(kSlidingViewTopDidResetNotification);
    if (auto top = topView(); top && resetTapGesture_) {
        top->removeGestureRecognizer(resetTapGesture_);
    }
    removeTopViewInteractionBlock();
    if (panGesture_) {
        panGesture_->setEnabled(true);
    }
}

void SlidingViewController::showShadow(bool show) {
    auto top = topView();
    if (!leftGradient_ || !top) {
        return;
    }
    auto topLayer = top->layer();
    auto superlayer = leftGradient_->superlayer();
    if (superlayer && superlayer != topLayer) {
        leftGradient_->removeFromSuperlayer();
        superlayer.reset();
    }
    if (show) {
        if (!superlayer) {
            const ui::Rect f = top->frame();
            topLayer->insertSublayer(leftGradient_, 0);
            leftGradient_->setFrame(ui::Rect(-kShadowWidth, f.y(), kShadowWidth, f.height() + 300));
        }
    } else if (superlayer && !isPad()) {
        leftGradient_->removeFromSuperlayer();
    }
}

void SlidingViewController::addTopViewInteractionBlock() {
    auto top = topView();
    if (isPad() || !top || topViewInteractionBlock_ || allowInteractionsWhenAnchored_) {
        return;
    }
    auto cover = std::make_shared<ui::View>(top->bounds());
    cover->setBackgroundColor(gfx::Color::clear());
    cover->setOpaque(false);
    cover->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    cover->addGestureRecognizer(resetTapGesture_);
    std::weak_ptr<SlidingViewController> weak = self();
    cover->addGestureRecognizer(std::make_shared<ui::PanGestureRecognizer>([weak](ui::GestureRecognizer& g) {
        if (auto s = weak.lock()) {
            s->updateTopViewHorizontalCenterWithRecognizer(g);
        }
    }));
    top->addSubview(cover);
    topViewInteractionBlock_ = cover;
}

void SlidingViewController::removeTopViewInteractionBlock() {
    if (topViewInteractionBlock_) {
        topViewInteractionBlock_->removeFromSuperview();
        topViewInteractionBlock_.reset();
    }
}

void SlidingViewController::post(const char* name) {
    std::weak_ptr<SlidingViewController> weak = self();
    fnd::DispatchQueue::main()->async([weak, name] {
        if (auto s = weak.lock()) {
            fnd::NotificationCenter::defaultCenter().post(name, s.get());
        }
    });
}

// --- the pan -----------------------------------------------------------------------------

void SlidingViewController::updateTopViewHorizontalCenterWithRecognizer(ui::GestureRecognizer& recognizer) {
    auto* pan = dynamic_cast<ui::PanGestureRecognizer*>(&recognizer);
    auto top = topView();
    if (isPad() || !pan || !top) {
        return;
    }
    auto container = view();
    const double x = pan->locationInView(container.get()).x;
    auto active = activePan_.lock();
    switch (pan->state()) {
    case ui::GestureRecognizerState::Began:
        if (active && active.get() != pan &&
            (active->state() == ui::GestureRecognizerState::Began ||
             active->state() == ui::GestureRecognizerState::Changed)) {
            return;
        }
        activePan_ = pan->weak_from_this();
        initialTouchPositionX_ = x;
        initialHoizontalCenter_ = top->center().x;
        break;
    case ui::GestureRecognizerState::Changed: {
        if (active.get() != pan) {
            return;
        }
        double center = initialHoizontalCenter_ + (x - initialTouchPositionX_);
        const double rest = resettedCenter();
        // No moving to a side without an anchor.
        if ((center < rest && !anchorLeftTopViewCenter()) || (center > rest && !anchorRightTopViewCenter())) {
            center = rest;
        }
        if (center != initialHoizontalCenter_) {
            if (anchorRightRevealAmount_ != 0) {
                setUnderLeftTranslation(-kParallax * (anchorRightRevealAmount_ - top->frame().x()) /
                                        anchorRightRevealAmount_);
            }
            topViewHorizontalCenterWillChange(center);
            updateTopViewHorizontalCenter(center);
            topViewHorizontalCenterDidChange(center);
        }
        break;
    }
    case ui::GestureRecognizerState::Ended:
    case ui::GestureRecognizerState::Cancelled: {
        if (active.get() != pan) {
            return;
        }
        activePan_.reset();
        const double vx = pan->velocityInView(container.get()).x;
        const long v = static_cast<long>(std::fabs(vx));
        const ui::Rect frame = container->frame();
        const double travel = frame.width() - 40;
        const bool bounce = v > kBounceVelocity;
        const double duration =
            bounce ? travel / static_cast<double>(v) : kSlideDuration * (travel - frame.x()) / travel;
        if (underLeftShowing() && v <= kSlowRelease) {
            const ui::Rect f = top->frame();
            if (f.x() <= f.width() / 2) {
                resetTopView(duration, bounce);
            } else {
                anchorTopViewTo(SlidingViewSideRight, {}, {}, bounce, duration);
            }
        } else if (underLeftShowing() && vx > kDirectionVelocity) {
            anchorTopViewTo(SlidingViewSideRight, {}, {}, bounce, duration);
        } else if (underRightShowing() && vx < kDirectionVelocity) {
            anchorTopViewTo(SlidingViewSideLeft, {}, {}, bounce, duration);
        } else {
            resetTopView(duration, bounce);
        }
        break;
    }
    default:
        break;
    }
}

// --- rotation ----------------------------------------------------------------------------

void SlidingViewController::willRotateToInterfaceOrientation(ui::InterfaceOrientation o, double duration) {
    ViewController::willRotateToInterfaceOrientation(o, duration);
    rotationPlacement_ = RotationPlacement::None;
    if (isPad() || !topView()) {
        return;
    }
    if (!topViewHasFocus()) {
        removeTopViewInteractionBlock();
    }
    // Where the top view stands now, to stand there again for the new width.
    const bool offScreen = topViewIsOffScreen();
    if (underRightShowing()) {
        rotationPlacement_ = offScreen ? RotationPlacement::LeftOffScreen : RotationPlacement::LeftAnchor;
    } else if (underLeftShowing()) {
        rotationPlacement_ = offScreen ? RotationPlacement::RightOffScreen : RotationPlacement::RightAnchor;
    }
}

void SlidingViewController::willAnimateRotationToInterfaceOrientation(ui::InterfaceOrientation o,
                                                                      double duration) {
    ViewController::willAnimateRotationToInterfaceOrientation(o, duration);
    std::optional<double> center;
    switch (rotationPlacement_) {
    case RotationPlacement::None:
        break;
    case RotationPlacement::LeftAnchor:
        center = anchorLeftTopViewCenter();
        break;
    case RotationPlacement::LeftOffScreen:
        center = -resettedCenter();
        break;
    case RotationPlacement::RightAnchor:
        center = anchorRightTopViewCenter();
        break;
    case RotationPlacement::RightOffScreen:
        center = screenWidth() + resettedCenter();
        break;
    }
    rotationPlacement_ = RotationPlacement::None;
    if (center) {
        updateTopViewHorizontalCenter(*center);
    }
}

void SlidingViewController::didRotateFromInterfaceOrientation(ui::InterfaceOrientation from) {
    ViewController::didRotateFromInterfaceOrientation(from);
    if (!isPad() && topView() && !topViewHasFocus()) {
        addTopViewInteractionBlock();
    }
}

// --- look-up -----------------------------------------------------------------------------

std::shared_ptr<SlidingViewController> slidingViewController(const ui::ViewController& vc) {
    for (auto p = vc.parentViewController(); p; p = p->parentViewController()) {
        if (auto sliding = std::dynamic_pointer_cast<SlidingViewController>(p)) {
            return sliding;
        }
    }
    return nullptr;
}

void addSlidingPanGesture(ui::ViewController& screen) {
    auto container = slidingViewController(screen);
    auto nav = screen.navigationController();
    if (container && nav && container->panGesture()) {
        nav->view()->addGestureRecognizer(container->panGesture());
    }
}

void removeSlidingPanGesture(ui::ViewController& screen) {
    auto container = slidingViewController(screen);
    auto nav = screen.navigationController();
    if (container && nav && container->panGesture()) {
        nav->view()->removeGestureRecognizer(container->panGesture());
    }
}

void showSlidingMenu(ui::ViewController& screen) {
    if (auto container = slidingViewController(screen)) {
        container->anchorTopViewTo(SlidingViewSideRight);
    }
}

} // namespace morvaines
