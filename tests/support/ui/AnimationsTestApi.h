#pragma once

#include "platform/ui/Animation.h"

#include <vector>

namespace ui {

// What tests read of animations that the program never keeps: a log of the
// animations started since the test program began or the log was last
// cleared (the UI fixtures clear it as each test starts), oldest first.
// (Test support: the program never links it.)
class AnimationsTestApi {
public:
    AnimationsTestApi() = delete;

    static const std::vector<AnimationRecord>& log();
    static void clearLog();

private:
    static bool logStarts(); // starts the log when the test program starts
    static const bool logging_;
};

} // namespace ui
