#pragma once

namespace app {

// The two programs of the application, as their main() starts them (see
// --help). Both return the exit status of a run that ends before the
// application starts; once it has started, a run ends the process itself
// when the application has closed (fnd::endProcess).
//
// The listing: the options, the start-up and the event list. It refuses
// "app": the window is the other program's, so that a listing loads none of
// the window's libraries (SDL, Pango, librsvg ... over seventy with what
// they load) and starts in a fraction of the time.
int runProgram(int argc, char** argv);
// The window program: "app" runs the application in a desktop window;
// without it, the same as runProgram().
int runWindowProgram(int argc, char** argv);

// What both programs' main() do: the standard streams made sure of (any one
// closed is opened on /dev/null), the process's name and heap set up as the
// runs need them, then `run`.
int startProgram(int argc, char** argv, int (*run)(int, char**));

} // namespace app
