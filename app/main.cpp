#include "app/Program.h"

#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <string>
#include <unistd.h>

namespace {

// The heap in 2 MB pages: a run builds hundreds of thousands of small
// objects, and the kernel's fault on each fresh 4 KB page costs more than
// filling it (a tenth of the faults, a quarter less time at 20,000 people).
// glibc takes this setting only from the environment as the process starts,
// so the program starts itself once more with it; where that is not
// possible it runs on as it is.
void restartWithHugePageHeap(char** argv) {
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (tunables && std::strstr(tunables, "glibc.malloc.hugetlb="))
        return; // chosen already (by the restart, or by whoever started us)
    std::string value = tunables && *tunables ? std::string(tunables) + ":" : std::string();
    value += "glibc.malloc.hugetlb=1";
    if (setenv("GLIBC_TUNABLES", value.c_str(), 1) != 0)
        return;
    execv("/proc/self/exe", argv);
    // Not restarted: leave the environment as it was for what we start.
    if (tunables)
        setenv("GLIBC_TUNABLES", tunables, 1);
    else
        unsetenv("GLIBC_TUNABLES");
}

} // namespace

// Runs the application's start-up on this machine and shows the event list,
// the badge and the notification schedule, or ("app") runs the whole
// application in a desktop window (see --help).
int main(int argc, char** argv) {
    restartWithHugePageHeap(argv);
    // One heap for every thread, set before any thread starts: the update
    // runs on a worker thread and the list is then read on the main thread,
    // which reuses what the update freed instead of growing the process by
    // as much again (a third less memory at 50,000 people).
    mallopt(M_ARENA_MAX, 1);
    return app::runProgram(argc, argv);
}
