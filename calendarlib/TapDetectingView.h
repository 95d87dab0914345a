#pragma once

// A view that tells single, double and two-finger taps apart. A single tap is
// reported 0.35 s after the finger lifts, unless another touch begins first
// (a double tap then cancels it); a double tap is reported as the finger
// lifts; two fingers lifted together, or one after the other, make a
// two-finger tap at their midpoint. The day timeline's hour grid and event
// balloons are built on it.

#include "platform/ui/View.h"

#include <cstdint>
#include <memory>

namespace cw {

class TapDetectingView;

// All optional.
class TapDetectingViewDelegate {
public:
    virtual ~TapDetectingViewDelegate() = default;
    virtual void tapDetectingViewGotSingleTapAtPoint(TapDetectingView&, gfx::Point) {}
    virtual void tapDetectingViewGotDoubleTapAtPoint(TapDetectingView&, gfx::Point) {}
    virtual void tapDetectingViewGotTwoFingerTapAtPoint(TapDetectingView&, gfx::Point) {}
};

class TapDetectingView : public ui::View {
public:
    // How long a lifted finger waits for a second tap before it counts as a single tap.
    static constexpr double kSingleTapDelay = 0.35;

    explicit TapDetectingView(const gfx::Rect& frame = {});
    ~TapDetectingView() override;

    // Not owned.
    void setDelegate(std::weak_ptr<TapDetectingViewDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<TapDetectingViewDelegate> delegate() const { return delegate_.lock(); }

    // Where the last recognised tap happened (view coordinates).
    gfx::Point tapLocation() const { return tapLocation_; }
    // More than one finger took part since the last complete lift.
    bool multipleTouches() const { return multipleTouches_; }
    bool twoFingerTapIsPossible() const { return twoFingerTapIsPossible_; }
    void setTwoFingerTapIsPossible(bool possible) { twoFingerTapIsPossible_ = possible; }

    // Report the tap at tapLocation() to the delegate.
    void handleSingleTap();
    void handleDoubleTap();
    void handleTwoFingerTap();

    void touchesBegan(const ui::TouchSet& touches) override;
    void touchesEnded(const ui::TouchSet& touches) override;
    void touchesCancelled(const ui::TouchSet& touches) override;

    std::string className() const override { return "TapDetectingView"; }

private:
    void cancelPendingSingleTap();
    void allTouchesEnded();

    std::weak_ptr<TapDetectingViewDelegate> delegate_;
    gfx::Point tapLocation_;
    bool multipleTouches_ = false;
    bool twoFingerTapIsPossible_ = true;
    // Fingers on the view now.
    int touchesDown_ = 0;
    // The scheduled single-tap report (0: none).
    std::uint64_t pendingSingleTap_ = 0;
};

} // namespace cw
