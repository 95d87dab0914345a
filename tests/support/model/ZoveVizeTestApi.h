#pragma once

#include "model/ZoveVize.h"

namespace morvaines {

// What tests and benchmarks do with the process's book that the application
// never does: make it with stand-in collaborators, drop it, start it afresh.
// (Test support: the program never links it.)
class ZoveVizeTestApi {
public:
    ZoveVizeTestApi() = delete;

    // Drops the book there is (resetSharedBook), then makes the process's
    // book with these collaborators; sharedBook() returns it from now on.
    static ZoveVize& makeSharedBook(ZoveVize::Collaborators collaborators = {});
    // Waits for loads in flight and the update queue, then drops the book
    // (observers, stores and contexts go with it), so the next sharedBook()
    // starts afresh. Main-queue work the old book left behind does nothing.
    static void resetSharedBook();
    // The application's next start: a new book with the collaborators the
    // current one has (none when there is no book).
    static ZoveVize& restartSharedBook();
    // The update pipeline's per-book wiring, as initializeBook() attaches it,
    // for a book whose stores were loaded by hand.
    static void attachUpdatePipeline(ZoveVize& book);
};

} // namespace morvaines
