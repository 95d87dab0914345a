#include "app/Program.h"

// Runs the application's start-up on this machine and shows the event list,
// the badge and the notification schedule, or ("app") runs the whole
// application in a desktop window (see --help).
int main(int argc, char** argv) {
    return app::runProgram(argc, argv);
}
