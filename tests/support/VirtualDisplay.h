#pragma once

// An X server of its own (Xvfb) for tests and benchmarks that open a real
// window, so nothing depends on a display being there: it starts on a free
// display number, becomes this process's DISPLAY (children inherit it) and
// stops with the object.

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class VirtualDisplay {
public:
    // Starts Xvfb with one screen of the size; check started() (and error()).
    // With `turnedAway`, the display turns away the first that many
    // connections made to it (closed at once, as a server resetting as its
    // last client left closes those that came meanwhile), then takes the
    // others: the server listens on the display's socket file alone, behind
    // the abstract socket of the same name, which Xlib tries first and
    // which this object holds until it has turned them away.
    explicit VirtualDisplay(int width = 1280, int height = 1280, int turnedAway = 0);
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool started() const { return pid_ > 0; }
    const std::string& error() const { return error_; }
    // ":N"
    const std::string& name() const { return name_; }
    // Waits up to `seconds` for the connections to turn away to have come;
    // whether they have.
    bool waitUntilTurnedAway(double seconds) const;

private:
    int pid_ = -1;
    std::string name_;
    std::string previous_; // the DISPLAY before, restored on stop
    bool hadPrevious_ = false;
    std::string error_;
    std::thread turning_;           // takes the connections it turns away
    int stopTurning_[2] = {-1, -1}; // a pipe written to stop it
    std::atomic<bool> turnedAway_{true};
};

// The name (":N") of a display no X server of this machine serves: no
// socket of its number (in /tmp/.X11-unix or the abstract one), no lock
// file. Taken from numbers far above those servers pick for themselves.
std::string unusedDisplayName();

// Runs a program found on the PATH with the arguments and waits for it;
// its exit status (-1 when it could not start).
int runProgram(const std::string& program, const std::vector<std::string>& arguments);

} // namespace testsupport
