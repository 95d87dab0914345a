#include "app/Program.h"

#include <malloc.h>
#include <sys/prctl.h>

// Runs the application's start-up on this machine and shows the event list,
// the badge and the notification schedule, or ("app") runs the whole
// application in a desktop window (see --help). It is started by the
// `morvaines` program beside its folder (launch.cpp), which chooses the heap's
// page size first.
int main(int argc, char** argv) {
    // Known by the program's name (process lists, crash reports), not by
    // its file's.
    prctl(PR_SET_NAME, "morvaines");
    // One heap for every thread, set before any thread starts: the update
    // runs on a worker thread and the list is then read on the main thread,
    // which reuses what the update freed instead of growing the process by
    // as much again (a third less memory at 50,000 people).
    mallopt(M_ARENA_MAX, 1);
    return app::runProgram(argc, argv);
}
