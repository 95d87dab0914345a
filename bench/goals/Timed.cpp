// Runs a program once and says what it cost: wall milliseconds, CPU
// milliseconds (user and system, its threads and children together) and
// its peak resident kilobytes, on one line. Its standard output goes to
// FILE (or /dev/null); the exit status is the program's.
//
//   bench_timed [--out FILE] PROGRAM [ARGUMENT...]
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace {

double milliseconds(const timeval& t) {
    return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3;
}

} // namespace

int main(int argc, char** argv) {
    int first = 1;
    std::string out = "/dev/null";
    if (argc > 2 && std::strcmp(argv[1], "--out") == 0) {
        out = argv[2];
        first = 3;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: %s [--out FILE] PROGRAM [ARGUMENT...]\n", argv[0]);
        return 2;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    timespec start{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t pid = 0;
    if (const int error = posix_spawnp(&pid, argv[first], &actions, nullptr, argv + first, environ)) {
        std::fprintf(stderr, "bench_timed: cannot start %s: %s\n", argv[first], std::strerror(error));
        return 127;
    }
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    posix_spawn_file_actions_destroy(&actions);
    const double wall = double(end.tv_sec - start.tv_sec) * 1e3 + double(end.tv_nsec - start.tv_nsec) / 1e6;
    std::printf("%.3f %.3f %ld\n", wall, milliseconds(usage.ru_utime) + milliseconds(usage.ru_stime),
                usage.ru_maxrss);
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
