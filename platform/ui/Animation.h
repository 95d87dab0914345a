#pragma once

// View animations on the main run loop's clock. The changes are applied at
// once (the model values are final immediately); the completion runs when the
// delay and the duration have passed on the loop's clock, which tests replace
// with the virtual one and move with RunLoop::advance(). Completions due at
// the same time run in the order the animations were started.

#include <cstddef>
#include <functional>
#include <string>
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

// One started animation, as tests read them back.
struct AnimationRecord {
    std::string name; // empty for block animations
    double duration = 0;
    double delay = 0;
    unsigned options = 0;
    double startTime = 0; // the loop's clock, seconds since the reference date
};

class Animations {
public:
    // Animations started and not yet completed.
    static std::size_t inFlight();
    static const std::vector<AnimationRecord>& log();
    static void clearLog();
    // Disabled animations complete on the loop's next turn whatever their duration.
    static void setEnabled(bool enabled);
    static bool enabled();
};

} // namespace ui
