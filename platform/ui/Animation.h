#pragma once

// View animations on the main run loop's clock. The changes are applied at
// once (the model values are final immediately); the completion runs when the
// delay and the duration have passed on the loop's clock, which tests replace
// with the virtual one and move with RunLoop::advance(). Completions due at
// the same time run in the order the animations were started.
//
// What the screen shows moves smoothly meanwhile: a change of a view's
// centre, frame, bounds, transform, alpha or background colour made inside an
// animation is kept on the view as a presentation animation from the value
// shown before to the new one, with the animation's timing curve. A desktop
// window draws those at its clock's time; pictures rendered without one show
// the model values.

#include "platform/graphics/Geometry.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ui {

namespace AnimationOptions {
constexpr unsigned None = 0;
constexpr unsigned LayoutSubviews = 1 << 0;
constexpr unsigned AllowUserInteraction = 1 << 1;
constexpr unsigned BeginFromCurrentState = 1 << 2;
constexpr unsigned Repeat = 1 << 3;
constexpr unsigned Autoreverse = 1 << 4;
constexpr unsigned CurveEaseInOut = 0 << 16;
constexpr unsigned CurveEaseIn = 1 << 16;
constexpr unsigned CurveEaseOut = 2 << 16;
constexpr unsigned CurveLinear = 3 << 16;
} // namespace AnimationOptions

using AnimationCompletion = std::function<void(bool finished)>;

void animate(double duration, const std::function<void()>& changes, AnimationCompletion completion = {});
void animate(double duration, double delay, unsigned options, const std::function<void()>& changes,
             AnimationCompletion completion = {});

// The older begin/commit style: changes made between the two calls belong to
// the animation; the did-stop callback gets (name, finished, context).
using AnimationDidStop = std::function<void(const std::string& name, bool finished, void* context)>;
void beginAnimations(const std::string& name, void* context = nullptr);
void setAnimationDuration(double seconds);
void setAnimationDelay(double seconds);
void setAnimationCurve(unsigned curve);
void setAnimationBeginsFromCurrentState(bool v);
void setAnimationDidStop(AnimationDidStop fn);
void commitAnimations();

// How far along a timing curve (the options' curve bits, or a transition's
// "linear", "easeIn", "easeOut", "easeInEaseOut") is at the time fraction x (0..1).
double timingCurveValue(unsigned options, double x);
double timingCurveValue(const std::string& name, double x);

// One started animation, as tests read them back.
struct AnimationRecord {
    std::string name; // empty for block animations
    double duration = 0;
    double delay = 0;
    unsigned options = 0;
    double startTime = 0; // the loop's clock, seconds since the reference date
};

// What a view shows of an animated property while it moves.
enum class AnimatedProperty { Center, Bounds, Transform, Alpha, BackgroundColor, Custom };
using AnimatedValue = std::variant<double, gfx::Point, gfx::Rect, gfx::AffineTransform, gfx::Color>;
// The value a fraction of the way from one to the other (same kinds).
AnimatedValue interpolate(const AnimatedValue& from, const AnimatedValue& to, double fraction);

struct PropertyAnimation {
    AnimatedProperty property = AnimatedProperty::Alpha;
    std::string key; // a custom value's name
    AnimatedValue from, to;
    double start = 0; // the loop's clock (RunLoop::time()), after the delay
    double duration = 0;
    unsigned options = 0; // the curve and autoreverse
    // The value shown at `time` (from before the start, empty once it ended).
    std::optional<AnimatedValue> valueAt(double time) const;
};

class Animations {
public:
    // Animations started and not yet completed.
    static std::size_t inFlight();
    // Disabled animations complete on the loop's next turn whatever their
    // duration, and show nothing in between.
    static void setEnabled(bool enabled);
    static bool enabled();

    // The loop-clock time the screen is being drawn at (set by a display
    // while it draws); empty: pictures show the model values.
    static std::optional<double> presentationTime();
    static void setPresentationTime(std::optional<double> time);
    // Until when something shown animates (presentation animations and
    // layer transitions), on the loop's clock; a display draws frames until then.
    static double runningUntil();
    static void noteRunningUntil(double time);
    // A drawing that changes by itself as time goes on (a turning spinner)
    // asks, while it is drawn, to be drawn again at `time` on the loop's
    // clock. A display takes the earliest time asked for after each frame
    // and draws the next one then.
    static void noteRedrawAt(double time);
    static std::optional<double> takeRedrawAt();
    // How many drawings so far depended on the clock (a view with a
    // presentation animation or a transition, an animated value, a spinner):
    // the renderer keeps nothing of drawing during which this changed.
    static std::uint64_t timedDrawings();
    static void noteTimedDrawing();

private:
    friend class AnimationsTestApi;   // tests keep a log of the animations started
    friend class ApplicationTestApi;  // tests start each case with no animation

    // Forgets the animations in flight and being set up, and until when
    // anything shown animates.
    static void reset();

    // Told of each animation as it starts (none in the program).
    static void setStartObserver(std::function<void(const AnimationRecord&)> observer);
};

class View;

// Inside an animation (block or begin/commit), views report the value they
// showed before a change (the first change of each property counts); when
// the animation is committed each changed property gets its presentation
// animation. Custom values (a switch's knob) give both ends.
bool recordingAnimations();
void recordAnimatedChange(View& view, AnimatedProperty property, const std::string& key, AnimatedValue from,
                          std::optional<AnimatedValue> to = std::nullopt);

} // namespace ui
