#pragma once

#include <cstddef>
#include <memory>

namespace fnd {

// The work handed to other threads through the queues (the global pool,
// private serial queues, operation queues), counted from when it is queued
// until it has run and what it held has gone. Quitting waits for it, so that
// no task still runs while the objects it uses, the process's own among
// them, are taken apart.
class BackgroundWork {
public:
    // Held by a piece of queued work: counted while any copy of it lives.
    using Token = std::shared_ptr<const void>;
    static Token queued();

    // Pieces queued or running now.
    static std::size_t pending();

    // Cancels what every operation queue has not finished (an operation
    // added meanwhile is cancelled as it is added), then blocks until no
    // queued or running work is left on any queue. The main thread meanwhile
    // runs what such work waits on it for (RunLoop::waitServing). Main
    // thread; not from a task of a queue.
    static void finish();

    // Whether finish() is running: operation queues cancel what is added.
    static bool finishing();
};

} // namespace fnd
