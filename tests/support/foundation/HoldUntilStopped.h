#pragma once

#include <chrono>
#include <functional>
#include <thread>
#include <utility>

namespace testsupport {

// What a test holds a piece of the program's work with, at the place where
// the work looks whether it must stop (given what it looks at): `held` runs
// once, on the work's thread, then the hold waits there until the work must
// stop (looking every 5 ms), `seconds` at most. The work goes on from there
// as it would. (Header only: the test support of any library may use it.)
inline std::function<void(const std::function<bool()>&)> holdUntilStopped(std::function<void()> held,
                                                                         double seconds) {
    return [held = std::move(held), seconds](const std::function<bool()>& stopRequested) {
        if (held)
            held();
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!stopRequested() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
}

} // namespace testsupport
