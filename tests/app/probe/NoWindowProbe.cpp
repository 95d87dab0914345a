#include "app/Program.h"

#include <SDL.h>

// The window program whose window is refused: SDL's video starts on the
// display given, then the window system turns the window down (as when the
// display goes away just then), for the tests of the program's end once
// its threads run (the home is prepared, the Contacts read, the SVG
// renderer loading). This executable defines SDL_CreateWindow over SDL's.

extern "C" SDL_Window* SDL_CreateWindow(const char*, int, int, int, int, Uint32) {
    SDL_SetError("the window system turned the window down");
    return nullptr;
}

int main(int argc, char** argv) {
    return app::startProgram(argc, argv, app::runWindowProgram);
}
