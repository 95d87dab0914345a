#include "app/Program.h"

// The application in a desktop window ("app", see --help), started by the
// `morvaines` program beside its folder (launch.cpp). It is a program of its
// own so that the listing loads none of the window's libraries.
int main(int argc, char** argv) {
    return app::startProgram(argc, argv, app::runWindowProgram);
}
