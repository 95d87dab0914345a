#pragma once

#include "platform/foundation/Result.h"

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace fnd {

// The signals that ask the process to end: SIGTERM (a logout, a service
// manager stopping it, `kill`), SIGINT (Ctrl-C) and SIGHUP (its terminal
// gone). They are no crashes (those are the crash reporter's).
//
// While a TerminationSignals lives, the first of them calls the handler
// with the signal's number on a thread of the watcher's own, never inside
// the signal handler: the handler may take locks, post to the run loop and
// write files, as any thread may. The signal handler itself only writes a
// byte to a pipe that thread reads. A second one calls the repeat handler
// the same way, when there is one (the person insists: the ending hurries,
// but what the first request began to keep is still kept); the next one
// (or the second, without a repeat handler) ends the process at once by
// that signal (its default action): the way out of an ending that hangs. A
// signal ignored when the watch began (as `nohup` leaves SIGHUP) stays
// ignored. When the watcher goes, the signals do as they did before it.
// One watcher at a time in a process.
class TerminationSignals {
public:
    // Called once, on the watcher's thread; it must not destroy the watcher.
    using Handler = std::function<void(int signal)>;

    // Starts watching; an error when the pipe or the handlers can't be had
    // (the signals then keep what they did), or when a watcher lives already.
    static Result<std::unique_ptr<TerminationSignals>> watch(Handler handler, Handler repeatHandler = {});
    // Restores the signals' former handling, then stops and joins the thread.
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // The exit status of a process ended by `signal` as shells report it: 128 + signal.
    static int exitStatus(int signal) { return 128 + signal; }
    // The signal's name ("SIGTERM").
    static std::string name(int signal);

private:
    TerminationSignals() = default;
    void run(const Handler& handler, const Handler& repeatHandler);

    int readEnd_ = -1;
    std::thread thread_;
};

} // namespace fnd
