#include "tests/support/ui/AnimationsTestApi.h"

namespace ui {

namespace {

std::vector<AnimationRecord>& records() {
    static std::vector<AnimationRecord> log;
    return log;
}

} // namespace

const bool AnimationsTestApi::logging_ = AnimationsTestApi::logStarts();

bool AnimationsTestApi::logStarts() {
    Animations::setStartObserver([](const AnimationRecord& record) { records().push_back(record); });
    return true;
}

const std::vector<AnimationRecord>& AnimationsTestApi::log() {
    return records();
}

void AnimationsTestApi::clearLog() {
    records().clear();
}

} // namespace ui
