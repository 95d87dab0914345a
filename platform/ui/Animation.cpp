#include "platform/ui/Animation.h"

#include "platform/device/Screen.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <utility>

namespace ui {

namespace {

// A change made inside an open animation.
struct Change {
    std::weak_ptr<View> view;
    AnimatedProperty property;
    std::string key;
    AnimatedValue from;
    std::optional<AnimatedValue> to;
};

// An animation being set up: its changes are kept until it is committed.
struct OpenAnimation {
    std::vector<Change> changes;
};

struct AnimationState {
    std::size_t inFlight = 0;
    std::function<void(const AnimationRecord&)> startObserver; // tests keep a log
    bool enabled = true;
    struct Pending {
        AnimationRecord record;
        void* context = nullptr;
        AnimationDidStop didStop;
        OpenAnimation open;
    };
    std::deque<Pending> legacy;       // begin/commit nesting (elements stay put)
    std::vector<OpenAnimation*> open; // innermost last
    std::optional<double> presentationTime;
    double runningUntil = 0;
    std::optional<double> redrawAt;
    std::uint64_t timedDrawings = 0;
};

AnimationState& state() {
    static AnimationState s;
    return s;
}

double loopTime() {
    return fnd::RunLoop::main().time();
}

// Gives each changed property of the animation its presentation animation.
void commitChanges(const OpenAnimation& open, const AnimationRecord& record) {
    if (!state().enabled) {
        return;
    }
    const double start = loopTime() + std::max(0.0, record.delay);
    const double duration = std::max(0.0, record.duration);
    if (duration <= 0) {
        return;
    }
    for (const auto& change : open.changes) {
        auto view = change.view.lock();
        if (!view) {
            continue;
        }
        const AnimatedValue to = change.to ? *change.to : view->modelValue(change.property);
        if (to == change.from) {
            continue;
        }
        PropertyAnimation a;
        a.property = change.property;
        a.key = change.key;
        a.from = change.from;
        a.to = to;
        a.start = start;
        a.duration = duration;
        a.options = record.options;
        view->addPresentationAnimation(std::move(a));
    }
    Animations::noteRunningUntil(start + duration * (record.options & AnimationOptions::Autoreverse ? 2 : 1));
}

void schedule(const AnimationRecord& record, std::function<void()> finish) {
    auto& st = state();
    if (st.startObserver)
        st.startObserver(record);
    ++st.inFlight;
    auto done = [finish = std::move(finish)] {
        --state().inFlight;
        if (finish) {
            finish();
        }
    };
    const double total = st.enabled ? record.delay + record.duration : 0;
    if (total <= 0) {
        fnd::RunLoop::main().post(std::move(done));
    } else {
        fnd::RunLoop::main().performAfter(total, std::move(done));
    }
}

// The cubic Bezier timing curve through (0,0), (x1,y1), (x2,y2), (1,1) at x.
double bezier(double x1, double y1, double x2, double y2, double x) {
    auto curve = [](double a, double b, double t) {
        return 3 * a * (1 - t) * (1 - t) * t + 3 * b * (1 - t) * t * t + t * t * t;
    };
    // x(t) is increasing: bisection finds t.
    double lo = 0, hi = 1, t = x;
    for (int i = 0; i < 40; ++i) {
        t = (lo + hi) / 2;
        (curve(x1, x2, t) < x ? lo : hi) = t;
    }
    return curve(y1, y2, t);
}

} // namespace

double timingCurveValue(unsigned options, double x) {
    x = std::clamp(x, 0.0, 1.0);
    switch ((options >> 16) & 3) {
    case 1:
        return bezier(0.42, 0, 1, 1, x); // ease in
    case 2:
        return bezier(0, 0, 0.58, 1, x); // ease out
    case 3:
        return x;
    default:
        return bezier(0.42, 0, 0.58, 1, x); // ease in and out
    }
}

double timingCurveValue(const std::string& name, double x) {
    const unsigned curve = name == "linear"    ? AnimationOptions::CurveLinear
                           : name == "easeIn"  ? AnimationOptions::CurveEaseIn
                           : name == "easeOut" ? AnimationOptions::CurveEaseOut
                                               : AnimationOptions::CurveEaseInOut;
    return timingCurveValue(curve, x);
}

AnimatedValue interpolate(const AnimatedValue& from, const AnimatedValue& to, double f) {
    auto mix = [f](double a, double b) { return a + (b - a) * f; };
    if (from.index() != to.index()) {
        return f < 1 ? from : to;
    }
    if (auto a = std::get_if<double>(&from)) {
        return mix(*a, std::get<double>(to));
    }
    if (auto a = std::get_if<gfx::Point>(&from)) {
        const auto& b = std::get<gfx::Point>(to);
        return gfx::Point(mix(a->x, b.x), mix(a->y, b.y));
    }
    if (auto a = std::get_if<gfx::Rect>(&from)) {
        const auto& b = std::get<gfx::Rect>(to);
        return gfx::Rect(mix(a->x(), b.x()), mix(a->y(), b.y()), mix(a->width(), b.width()),
                         mix(a->height(), b.height()));
    }
    if (auto a = std::get_if<gfx::AffineTransform>(&from)) {
        const auto& b = std::get<gfx::AffineTransform>(to);
        return gfx::AffineTransform{mix(a->a, b.a), mix(a->b, b.b),   mix(a->c, b.c),
                                    mix(a->d, b.d), mix(a->tx, b.tx), mix(a->ty, b.ty)};
    }
    const auto& a = std::get<gfx::Color>(from);
    const auto& b = std::get<gfx::Color>(to);
    return gfx::Color(mix(a.red, b.red), mix(a.green, b.green), mix(a.blue, b.blue), mix(a.alpha, b.alpha));
}

std::optional<AnimatedValue> PropertyAnimation::valueAt(double time) const {
    const bool reverses = (options & AnimationOptions::Autoreverse) != 0;
    const double length = duration * (reverses ? 2 : 1);
    if (time >= start + length) {
        return std::nullopt;
    }
    if (time <= start || duration <= 0) {
        return from;
    }
    double x = (time - start) / duration;
    if (reverses && x > 1) {
        x = 2 - x;
    }
    return interpolate(from, to, timingCurveValue(options, x));
}

bool recordingAnimations() {
    return !state().open.empty() && state().enabled;
}

void recordAnimatedChange(View& view, AnimatedProperty property, const std::string& key, AnimatedValue from,
                          std::optional<AnimatedValue> to) {
    if (!recordingAnimations()) {
        return;
    }
    auto weak = view.weak_from_this();
    if (weak.expired()) {
        return; // a view not owned by a shared pointer is never shown
    }
    auto& changes = state().open.back()->changes;
    for (auto& c : changes) {
        if (c.property == property && c.key == key && !c.view.owner_before(weak) &&
            !weak.owner_before(c.view)) {
            if (to) {
                c.to = to;
            }
            return; // the value before the first change counts
        }
    }
    changes.push_back(Change{weak, property, key, std::move(from), std::move(to)});
}

void animate(double duration, const std::function<void()>& changes, AnimationCompletion completion) {
    animate(duration, 0, AnimationOptions::None, changes, std::move(completion));
}

void animate(double duration, double delay, unsigned options, const std::function<void()>& changes,
             AnimationCompletion completion) {
    AnimationRecord record;
    record.duration = duration;
    record.delay = delay;
    record.options = options;
    record.startTime = fnd::RunLoop::main().currentDate().timeIntervalSinceReferenceDate();
    OpenAnimation open;
    state().open.push_back(&open);
    if (changes) {
        changes();
    }
    state().open.pop_back();
    commitChanges(open, record);
    schedule(record, [completion = std::move(completion)] {
        if (completion) {
            completion(true);
        }
    });
}

void beginAnimations(const std::string& name, void* context) {
    auto& st = state();
    AnimationState::Pending p;
    p.record.name = name;
    p.record.duration = 0.2;
    p.context = context;
    st.legacy.push_back(std::move(p));
    st.open.push_back(&st.legacy.back().open);
}

void setAnimationDuration(double seconds) {
    if (!state().legacy.empty()) {
        state().legacy.back().record.duration = seconds;
    }
}

void setAnimationDelay(double seconds) {
    if (!state().legacy.empty()) {
        state().legacy.back().record.delay = seconds;
    }
}

void setAnimationCurve(unsigned curve) {
    if (!state().legacy.empty()) {
        state().legacy.back().record.options |= curve << 16;
    }
}

void setAnimationBeginsFromCurrentState(bool v) {
    if (!state().legacy.empty() && v) {
        state().legacy.back().record.options |= AnimationOptions::BeginFromCurrentState;
    }
}

void setAnimationDidStop(AnimationDidStop fn) {
    if (!state().legacy.empty()) {
        state().legacy.back().didStop = std::move(fn);
    }
}

void commitAnimations() {
    auto& st = state();
    if (st.legacy.empty()) {
        return;
    }
    auto it = std::find(st.open.begin(), st.open.end(), &st.legacy.back().open);
    if (it != st.open.end()) {
        st.open.erase(it);
    }
    auto p = std::move(st.legacy.back());
    st.legacy.pop_back();
    p.record.startTime = fnd::RunLoop::main().currentDate().timeIntervalSinceReferenceDate();
    commitChanges(p.open, p.record);
    const std::string name = p.record.name;
    schedule(p.record, [name, context = p.context, fn = std::move(p.didStop)] {
        if (fn) {
            fn(name, true, context);
        }
    });
}

std::size_t Animations::inFlight() {
    return state().inFlight;
}

void Animations::setStartObserver(std::function<void(const AnimationRecord&)> observer) {
    state().startObserver = std::move(observer);
}

void Animations::reset() {
    state().legacy.clear();
    state().open.clear();
    state().inFlight = 0;
    state().runningUntil = 0;
    state().redrawAt.reset();
}

void Animations::setEnabled(bool enabled) {
    state().enabled = enabled;
}

bool Animations::enabled() {
    return state().enabled;
}

std::optional<double> Animations::presentationTime() {
    return state().presentationTime;
}

void Animations::setPresentationTime(std::optional<double> time) {
    state().presentationTime = time;
}

double Animations::runningUntil() {
    return state().runningUntil;
}

void Animations::noteRunningUntil(double time) {
    if (time > state().runningUntil) {
        state().runningUntil = time;
        dev::Screen::main().setNeedsDisplay();
    }
}

std::uint64_t Animations::timedDrawings() {
    return state().timedDrawings;
}

void Animations::noteTimedDrawing() {
    ++state().timedDrawings;
}

void Animations::noteRedrawAt(double time) {
    noteTimedDrawing();
    auto& at = state().redrawAt;
    if (!at || time < *at) {
        at = time;
    }
}

std::optional<double> Animations::takeRedrawAt() {
    return std::exchange(state().redrawAt, std::nullopt);
}

} // namespace ui
