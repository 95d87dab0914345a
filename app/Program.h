#pragma once

namespace app {

// The program's whole run as main() makes it (see --help): the options, the
// start-up and the listing, or the application in a window. Returns the
// exit status; a listing that ran to its end leaves the process at once
// (std::_Exit) once its output is written.
int runProgram(int argc, char** argv);

} // namespace app
