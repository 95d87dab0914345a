#include "app/Program.h"

// The listing: runs the application's start-up on this machine and shows the
// event list, the badge and the notification schedule (see --help). It is
// started by the `morvaines` program beside its folder (launch.cpp), which
// chooses the heap's page size first; `morvaines app` starts the window
// program (window.cpp) instead.
int main(int argc, char** argv) {
    return app::startProgram(argc, argv, app::runProgram);
}
