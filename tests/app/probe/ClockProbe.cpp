#include "app/Program.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/syscall.h>
#include <unistd.h>

// The listing with the system's clock at an instant of the test's choosing
// (near a local midnight, say), for the tests of the day a run shows when it
// is given no --today:
//
//     morvaines_clock_probe SECONDS <program options>
//
// SECONDS since 1970 UTC: the clock reads that as the program starts and
// runs on from there. The program reads the clock through the C library's
// clock_gettime(), which this executable defines over the library's: the
// real-time clocks are moved by the difference, the others go to the
// system as the library's would.

namespace {

std::time_t gShift = 0;

} // namespace

extern "C" int clock_gettime(clockid_t clock, struct timespec* at) {
    const int result = static_cast<int>(::syscall(SYS_clock_gettime, clock, at));
    if (result == 0 && (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE))
        at->tv_sec += gShift;
    return result;
}

int main(int argc, char** argv) {
    char* end = nullptr;
    const long long instant = argc < 2 ? 0 : std::strtoll(argv[1], &end, 10);
    if (argc < 2 || !end || *end) {
        std::fprintf(stderr, "usage: morvaines_clock_probe SECONDS [options]\n");
        return 2;
    }
    struct timespec now {};
    ::syscall(SYS_clock_gettime, CLOCK_REALTIME, &now);
    gShift = static_cast<std::time_t>(instant) - now.tv_sec;
    // The instant stands where the program's name would.
    return app::startProgram(argc - 1, argv + 1, app::runProgram);
}
