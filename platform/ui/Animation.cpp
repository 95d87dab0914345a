#include "platform/ui/Animation.h"

#include "platform/foundation/RunLoop.h"

#include <memory>

namespace ui {

namespace {

struct AnimationState {
    std::size_t inFlight = 0;
    std::vector<AnimationRecord> log;
    bool enabled = true;
    struct Pending {
        AnimationRecord record;
        void* context = nullptr;
        AnimationDidStop didStop;
    };
    std::vector<Pending> legacy; // begin/commit nesting
};

AnimationState& state() {
    static AnimationState s;
    return s;
}

void schedule(const AnimationRecord& record, std::function<void()> finish) {
    auto& st = state();
    st.log.push_back(record);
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

} // namespace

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
    if (changes) {
        changes();
    }
    schedule(record, [completion = std::move(completion)] {
        if (completion) {
            completion(true);
        }
    });
}

void beginAnimations(const std::string& name, void* context) {
    AnimationState::Pending p;
    p.record.name = name;
    p.record.duration = 0.2;
    p.context = context;
    state().legacy.push_back(std::move(p));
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
    auto p = std::move(st.legacy.back());
    st.legacy.pop_back();
    p.record.startTime = fnd::RunLoop::main().currentDate().timeIntervalSinceReferenceDate();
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

const std::vector<AnimationRecord>& Animations::log() {
    return state().log;
}

void Animations::clearLog() {
    state().log.clear();
    state().legacy.clear();
    state().inFlight = 0;
}

void Animations::setEnabled(bool enabled) {
    state().enabled = enabled;
}

bool Animations::enabled() {
    return state().enabled;
}

} // namespace ui
