#pragma once

// Gesture recognisers attached to views: touches reaching a view go to the
// recognisers of the view and its ancestors as well; once one recognises its
// gesture (and cancels touches in view), the view gets touchesCancelled and
// no more touches of that sequence. Tap, long press, pan, pinch and swipe.

#include "platform/ui/View.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace ui {

enum class GestureRecognizerState { Possible, Began, Changed, Ended, Cancelled, Failed };

class GestureRecognizer;

class GestureRecognizerDelegate {
public:
    virtual ~GestureRecognizerDelegate() = default;
    virtual bool gestureRecognizerShouldBegin(GestureRecognizer&) { return true; }
    virtual bool shouldReceiveTouch(GestureRecognizer&, const Touch&) { return true; }
};

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
public:
    using Action = std::function<void(GestureRecognizer&)>;

    explicit GestureRecognizer(Action action = {});
    virtual ~GestureRecognizer() = default;

    void addTarget(Action action);
    GestureRecognizerState state() const { return state_; }
    std::shared_ptr<View> view() const { return view_.lock(); }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e);
    bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
    void setCancelsTouchesInView(bool c) { cancelsTouchesInView_ = c; }
    void setDelegate(std::weak_ptr<GestureRecognizerDelegate> d) { delegate_ = std::move(d); }
    // Where the gesture is (the first touch's latest location).
    Point locationInView(const View* v) const;
    std::size_t numberOfTouches() const { return touches_.size(); }

    // Fed by the window.
    virtual void touchesBegan(const TouchSet& touches);
    virtual void touchesMoved(const TouchSet& touches);
    virtual void touchesEnded(const TouchSet& touches);
    virtual void touchesCancelled(const TouchSet& touches);
    // Back to Possible after a finished or failed gesture.
    virtual void reset();
    // Whether the gesture has been recognised (the view's touches are cancelled then).
    bool hasRecognized() const;

    void attach(const std::weak_ptr<View>& v) { view_ = v; }

protected:
    // Moves the state and runs the actions for Began, Changed, Ended and Cancelled.
    void setState(GestureRecognizerState s);
    // Whether the recognised gesture may begin (the delegate's say).
    virtual bool allowedToBegin();
    TouchSet touches_;

private:
    std::vector<Action> actions_;
    GestureRecognizerState state_ = GestureRecognizerState::Possible;
    std::weak_ptr<View> view_;
    bool enabled_ = true;
    bool cancelsTouchesInView_ = true;
    std::weak_ptr<GestureRecognizerDelegate> delegate_;
};

class TapGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    int numberOfTapsRequired() const { return taps_; }
    void setNumberOfTapsRequired(int n) { taps_ = n; }
    void touchesMoved(const TouchSet& touches) override;
    void touchesEnded(const TouchSet& touches) override;

private:
    int taps_ = 1;
};

class LongPressGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    ~LongPressGestureRecognizer() override;
    double minimumPressDuration() const { return minimumPressDuration_; }
    void setMinimumPressDuration(double d) { minimumPressDuration_ = d; }
    double allowableMovement() const { return allowableMovement_; }
    void setAllowableMovement(double m) { allowableMovement_ = m; }
    void touchesBegan(const TouchSet& touches) override;
    void touchesMoved(const TouchSet& touches) override;
    void touchesEnded(const TouchSet& touches) override;
    void reset() override;

private:
    void cancelTimer();
    double minimumPressDuration_ = 0.5;
    double allowableMovement_ = kTapSlop;
    std::uint64_t timer_ = 0;
    Point start_;
};

// A finger moving: the pan begins once the touch can no longer be a tap
// (kTapSlop from where it came down), so a touch is either one or the other.
class PanGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    // The movement since the gesture began (or since setTranslation), in the view's coordinates.
    Point translationInView(const View* v) const;
    void setTranslation(Point t, const View* v);
    // Points per second over the latest move.
    Point velocityInView(const View* v) const;
    void touchesBegan(const TouchSet& touches) override;
    void touchesMoved(const TouchSet& touches) override;
    void touchesEnded(const TouchSet& touches) override;
    void reset() override;

    // A finger held still this long before lifting lifts with no velocity.
    static constexpr double kRestingTime = 0.1;

protected:
    // The movement since the gesture began, in window coordinates.
    Point windowTranslation() const { return lastWindow_ - startWindow_; }

private:
    Point startWindow_;
    Point lastWindow_;
    Point previousWindow_;
    double lastTime_ = 0;
    double previousTime_ = 0;
    Point velocityWindow_;
};

// Two fingers moving apart or together: scale() is their distance now over
// their distance when the gesture began (as set by setScale).
class PinchGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    double scale() const { return scale_; }
    void setScale(double s);
    // Scale per second over the latest move.
    double velocity() const { return velocity_; }
    void touchesBegan(const TouchSet& touches) override;
    void touchesMoved(const TouchSet& touches) override;
    void touchesEnded(const TouchSet& touches) override;
    void reset() override;

    // How far (points) the fingers' distance must change before a pinch begins.
    static constexpr double kHysteresis = 8;

private:
    static double spread(const TouchSet& touches);
    double startSpread_ = 0;
    double baseScale_ = 1;
    double scale_ = 1;
    double velocity_ = 0;
    double lastTime_ = 0;
};

namespace SwipeDirection {
constexpr unsigned Right = 1 << 0;
constexpr unsigned Left = 1 << 1;
constexpr unsigned Up = 1 << 2;
constexpr unsigned Down = 1 << 3;
} // namespace SwipeDirection

class SwipeGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    unsigned direction() const { return direction_; }
    void setDirection(unsigned d) { direction_ = d; }
    void touchesBegan(const TouchSet& touches) override;
    void touchesEnded(const TouchSet& touches) override;

    // How far a swipe must go along its direction, at most how far across, and how fast.
    static constexpr double kMinimumDistance = 50;
    static constexpr double kMaximumDrift = 50;
    static constexpr double kMaximumDuration = 0.5;

private:
    unsigned direction_ = SwipeDirection::Right;
    Point start_;
    double startTime_ = 0;
};

} // namespace ui
