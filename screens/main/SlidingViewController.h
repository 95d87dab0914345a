#pragma once

// The root of the main screen: a top screen that slides sideways over the
// screens under it. On a phone the user drags the top screen to the right
// (or its menu button anchors it there) to reveal the menu below, and a tap
// or a drag on the slid-away top screen brings it back; a flick overshoots
// its target and settles back. On a tablet the menu stands permanently at
// the left and the top screen fills the rest, from 272 points.
//
// Positions are the top view's horizontal centre in the container's view:
// at rest it is centred on the screen; anchored right it shows the left
// screen `anchorRightRevealAmount` wide (or keeps `anchorRightPeekAmount`
// of itself in view).
//
// Each arrival at an anchor or at rest, and each time a screen below starts
// to show, is posted (asynchronously on the main queue, the container as
// sender) under one of the five names below. Main thread only.

#include "platform/ui/ViewController.h"

#include <functional>
#include <memory>
#include <optional>

namespace ui {
class GradientLayer;
class GestureRecognizer;
class PanGestureRecognizer;
class TapGestureRecognizer;
} // namespace ui

namespace morvaines {

enum SlidingViewSide { SlidingViewSideLeft = 0, SlidingViewSideRight = 1 };

inline constexpr const char* kSlidingViewUnderLeftWillAppearNotification = "SlidingViewUnderLeftWillAppear";
inline constexpr const char* kSlidingViewUnderRightWillAppearNotification = "SlidingViewUnderRightWillAppear";
inline constexpr const char* kSlidingViewTopDidAnchorLeftNotification = "SlidingViewTopDidAnchorLeft";
inline constexpr const char* kSlidingViewTopDidAnchorRightNotification = "SlidingViewTopDidAnchorRight";
inline constexpr const char* kSlidingViewTopDidResetNotification = "SlidingViewTopDidReset";

class SlidingViewController : public ui::ViewController {
public:
    using Block = std::function<void()>;

    // Tags of the corner-mask image views laid over each child's view (a
    // view that already has one keeps it).
    static constexpr long kTopCornerMaskTag = 8932489;
    static constexpr long kBottomCornerMaskTag = 8932490;
    // How far the left screen lies to the left of where it ends up, at rest.
    static constexpr double kParallax = 80;
    static constexpr double kBounceOvershoot = 15;
    static constexpr double kSlideDuration = 0.25;
    static constexpr double kBounceReturnDuration = 0.125;
    static constexpr double kShadowWidth = 20;
    // A release faster than this (points per second) flicks: a quicker slide
    // that overshoots.
    static constexpr double kBounceVelocity = 1500;
    // The left reveal and the tablet's fixed left column.
    static constexpr double kMenuWidth = 272;
    // Bits of the reset strategy: with this one set the pan stays enabled
    // while the top view is anchored.
    static constexpr unsigned kResetStrategyPanning = 2;

    SlidingViewController();
    ~SlidingViewController() override;

    // --- children ------------------------------------------------------------
    // Each one replaces the one before (its view and its place as a child);
    // null removes it. The top one's view goes in front, the others' behind.
    const std::shared_ptr<ui::ViewController>& topViewController() const { return top_; }
    void setTopViewController(std::shared_ptr<ui::ViewController> vc);
    const std::shared_ptr<ui::ViewController>& leftViewController() const { return left_; }
    void setLeftViewController(std::shared_ptr<ui::ViewController> vc);
    const std::shared_ptr<ui::ViewController>& rightViewController() const { return right_; }
    void setRightViewController(std::shared_ptr<ui::ViewController> vc);
    // The three controllers' views (null without the controller).
    std::shared_ptr<ui::View> topView() const;
    std::shared_ptr<ui::View> underLeftView() const;
    std::shared_ptr<ui::View> underRightView() const;

    // --- anchors ---------------------------------------------------------------
    // A non-zero peek amount wins over the reveal amount; with both 0 that
    // side has no anchor.
    double anchorRightRevealAmount() const { return anchorRightRevealAmount_; }
    void setAnchorRightRevealAmount(double v) { anchorRightRevealAmount_ = v; }
    double anchorRightPeekAmount() const { return anchorRightPeekAmount_; }
    void setAnchorRightPeekAmount(double v) { anchorRightPeekAmount_ = v; }
    double anchorLeftRevealAmount() const { return anchorLeftRevealAmount_; }
    void setAnchorLeftRevealAmount(double v) { anchorLeftRevealAmount_ = v; }
    double anchorLeftPeekAmount() const { return anchorLeftPeekAmount_; }
    void setAnchorLeftPeekAmount(double v) { anchorLeftPeekAmount_ = v; }
    unsigned resetStrategy() const { return resetStrategy_; }
    void setResetStrategy(unsigned s) { resetStrategy_ = s; }
    // Without it a clear view covers the anchored top view and takes its touches.
    bool shouldAllowUserInteractionsWhenAnchored() const { return allowInteractionsWhenAnchored_; }
    void setShouldAllowUserInteractionsWhenAnchored(bool v) { allowInteractionsWhenAnchored_ = v; }

    // --- what drives it ------------------------------------------------------------
    // The pan that moves the top view; screens add it to their own views while
    // they show. Made with the view.
    const std::shared_ptr<ui::PanGestureRecognizer>& panGesture() const { return panGesture_; }
    // The tap (on the cover) that brings the top view back.
    const std::shared_ptr<ui::TapGestureRecognizer>& resetTapGesture() const { return resetTapGesture_; }
    // The clear cover over the anchored top view (null when none).
    const std::shared_ptr<ui::View>& topViewInteractionBlock() const { return topViewInteractionBlock_; }
    // The shadow along the top view's left edge.
    const std::shared_ptr<ui::GradientLayer>& leftGradient() const { return leftGradient_; }
    // Optional views kept in front of the top view.
    const std::shared_ptr<ui::View>& topRoundedCornerMask() const { return topRoundedCornerMask_; }
    void setTopRoundedCornerMask(std::shared_ptr<ui::View> v) { topRoundedCornerMask_ = std::move(v); }
    const std::shared_ptr<ui::View>& bottomRoundedCornerMask() const { return bottomRoundedCornerMask_; }
    void setBottomRoundedCornerMask(std::shared_ptr<ui::View> v) { bottomRoundedCornerMask_ = std::move(v); }

    // --- moving the top view ----------------------------------------------------------
    // Slides the top view to the side's anchor in kSlideDuration, without bounce.
    void anchorTopViewTo(SlidingViewSide side, Block animations = {}, Block onComplete = {});
    // The same with a duration, overshooting by kBounceOvershoot first when
    // bouncing. `animations` runs inside the slide's animation; `onComplete`
    // when it has ended. A side without an anchor leaves everything as it is.
    // On a tablet the top view only moves there, at once; neither block runs
    // and nothing is posted.
    void anchorTopViewTo(SlidingViewSide side, Block animations, Block onComplete, bool bounce,
                         double duration);
    // Slides the top view fully off the screen to that side.
    void anchorTopViewOffScreenTo(SlidingViewSide side, Block animations = {}, Block onComplete = {});
    // A new top screen slides in from the right edge (phone); a tablet resets.
    void anchorTopViewToRightAndAnimateBackToCenter();
    // Slides the top view back to rest in kSlideDuration, without bounce.
    void resetTopView();
    void resetTopView(double duration, bool bounce);

    // --- positions --------------------------------------------------------------------
    // The screen's width in the status bar's orientation.
    double screenWidth() const;
    // The top view's centre at rest.
    double resettedCenter() const;
    // Its centre when anchored to each side; none when that side has no anchor.
    std::optional<double> anchorRightTopViewCenter() const;
    std::optional<double> anchorLeftTopViewCenter() const;
    bool underLeftShowing() const;
    bool underRightShowing() const;
    bool topViewHasFocus() const;
    bool topViewIsOffScreen() const;

    // --- the steps of a move (each move is made of these) ----------------------------------
    void updateTopViewHorizontalCenter(double center);
    void topViewHorizontalCenterWillChange(double newCenter);
    void topViewHorizontalCenterDidChange(double newCenter);
    void showShadow(bool show);
    void addTopViewInteractionBlock();
    void removeTopViewInteractionBlock();
    void underLeftWillAppear();
    void underRightWillAppear();
    void topDidReset();
    // The target of both pans (the container's and the cover's).
    void updateTopViewHorizontalCenterWithRecognizer(ui::GestureRecognizer& recognizer);

    // --- controller life ------------------------------------------------------------------
    void loadView() override;
    void viewDidLoad() override;
    // The tablet's fixed layout (the container's view runs it on each layout).
    virtual void viewDidLayoutSubviews();
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) const override;
    // An anchored or slid-away top view keeps its place for the new width
    // (phone); the cover is off during the turn.
    void willRotateToInterfaceOrientation(ui::InterfaceOrientation o, double duration) override;
    void willAnimateRotationToInterfaceOrientation(ui::InterfaceOrientation o, double duration) override;
    void didRotateFromInterfaceOrientation(ui::InterfaceOrientation from) override;
    std::string className() const override { return "SlidingViewController"; }

private:
    enum class Slot { Top, Left, Right };
    void install(Slot slot, std::shared_ptr<ui::ViewController> vc);
    void addCornerMasks(ui::View& view, unsigned bottomMask);
    void setUnderLeftTranslation(double tx);
    // One screen below is about to show, the other one hides.
    void showUnder(const std::shared_ptr<ui::ViewController>& shown,
                   const std::shared_ptr<ui::ViewController>& hidden);
    void post(const char* name);
    std::shared_ptr<SlidingViewController> self();
    bool isPad() const;

    std::shared_ptr<ui::ViewController> top_;
    std::shared_ptr<ui::ViewController> left_;
    std::shared_ptr<ui::ViewController> right_;
    double anchorRightRevealAmount_ = 0;
    double anchorRightPeekAmount_ = 0;
    double anchorLeftRevealAmount_ = 0;
    double anchorLeftPeekAmount_ = 0;
    unsigned resetStrategy_ = 0;
    bool allowInteractionsWhenAnchored_ = false;

    std::shared_ptr<ui::PanGestureRecognizer> panGesture_;
    std::shared_ptr<ui::TapGestureRecognizer> resetTapGesture_;
    std::shared_ptr<ui::View> topViewInteractionBlock_;
    std::shared_ptr<ui::GradientLayer> leftGradient_;
    std::shared_ptr<ui::View> topRoundedCornerMask_;
    std::shared_ptr<ui::View> bottomRoundedCornerMask_;

    // The pan in progress: where the finger and the top view's centre were
    // when it began, and which recognizer drives it (the container's pan and
    // the cover's both reach the target; only one moves the view at a time).
    double initialTouchPositionX_ = 0;
    double initialHoizontalCenter_ = 0;
    std::weak_ptr<ui::GestureRecognizer> activePan_;
    // Where the top view stood when a turn of the screen began.
    enum class RotationPlacement { None, LeftAnchor, LeftOffScreen, RightAnchor, RightOffScreen };
    RotationPlacement rotationPlacement_ = RotationPlacement::None;
};

// The first SlidingViewController among the controller's parents (the
// controller itself excluded), or null.
std::shared_ptr<SlidingViewController> slidingViewController(const ui::ViewController& vc);

// What a top screen does in the container (nothing outside one): while it
// shows, the container's pan works on its navigation controller's view
// (added from viewWillAppear, removed from viewWillDisappear), and its menu
// button slides it aside to the menu.
void addSlidingPanGesture(ui::ViewController& screen);
void removeSlidingPanGesture(ui::ViewController& screen);
void showSlidingMenu(ui::ViewController& screen);

} // namespace morvaines
