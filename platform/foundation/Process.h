#pragma once

// Other programs started by the application: always with an argument
// vector (the program looked up on PATH), never through a shell, so no
// character of an argument is read as a command. Their standard input and
// error are /dev/null.

#include "platform/foundation/Result.h"

#include <string>
#include <vector>

namespace fnd {

struct ProgramOutput {
    int exitStatus = -1; // -1: ended by a signal, or killed at its time limit
    std::string standardOutput;
};

// Runs the program to its end (killed after `timeoutSeconds`), its output
// read up to `maximumOutput` bytes. A "FileError" when it could not be
// started (not found, not runnable); an empty vector is an EINVAL error.
Result<ProgramOutput> runProgram(const std::vector<std::string>& arguments, double timeoutSeconds,
                                 std::size_t maximumOutput = 64 * 1024);

// Starts the program and lets it run on (its output to /dev/null; it is
// waited for on a thread of its own, so it leaves no zombie). The error
// when it could not be started.
Status startProgram(const std::vector<std::string>& arguments);

} // namespace fnd
