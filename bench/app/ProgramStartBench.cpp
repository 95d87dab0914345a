// What a program's start costs before it does anything: each run starts the
// listing program, or the window program, with --help, which prints the usage
// and ends. Nearly all of it is the dynamic loader mapping and relocating the
// program's libraries (the window's program loads all of the application's,
// the listing only the libraries its code calls).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

const char* const kPrograms[] = {MORVAINES_LISTING_PROGRAM, MORVAINES_WINDOW_PROGRAM};

void BM_ProgramStartToHelp(benchmark::State& state) {
    const char* program = kPrograms[state.range(0)];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    char* const arguments[] = {const_cast<char*>(program), const_cast<char*>("--help"), nullptr};
    for (auto _ : state) {
        pid_t pid = 0;
        int status = 0;
        if (posix_spawn(&pid, program, &actions, nullptr, arguments, environ) != 0 ||
            ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the program did not run to its end");
            break;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    state.SetLabel(state.range(0) == 0 ? "listing" : "window");
}
BENCHMARK(BM_ProgramStartToHelp)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
