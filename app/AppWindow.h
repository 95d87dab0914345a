#pragma once

#include "app/AppOptions.h"

#include <string>
#include <vector>

namespace app {

// The source application named with files from the command line and from
// later starts (the desktop opened them).
inline constexpr const char* kDesktopSourceApplication = "desktop";

// The URLs of the program's file arguments: an argument that begins with a
// scheme ("file:", "kl...:") as it is, any other one as the file URL of its
// absolute path.
std::vector<std::string> urlsForArguments(const std::vector<std::string>& arguments);

// Runs the whole application in a desktop window until the window is
// closed, then ends the process with its status once the application has
// closed (fnd::endProcess). When the application already runs on the same
// home, the files are handed to it instead and this start ends at once
// (the exit status returned); when that one is ending, this start waits for
// it to end and runs in its place. Without a display it says so in one line
// on stderr and fails.
int runApplicationInWindow(const AppOptions& options);

} // namespace app
