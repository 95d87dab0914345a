#include "platform/foundation/Process.h"

#include "platform/foundation/FileManager.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace fnd {

namespace {

// Starts `arguments` with stdin and stderr on /dev/null and stdout on
// `stdoutFd` (-1: /dev/null).
Result<pid_t> spawn(const std::vector<std::string>& arguments, int stdoutFd) {
    if (arguments.empty() || arguments.front().empty())
        return FileManager::errorFor(EINVAL, "", "start");
    std::vector<char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        return FileManager::errorFor(failed, arguments.front(), "start");
    return pid;
}

int waitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

Result<ProgramOutput> runProgram(const std::vector<std::string>& arguments, double timeoutSeconds,
                                 std::size_t maximumOutput) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return FileManager::errorFor(errno, "", "pipe");
    auto started = spawn(arguments, fds[1]);
    ::close(fds[1]);
    if (!started) {
        ::close(fds[0]);
        return started.error();
    }
    ProgramOutput output;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    bool timedOut = false;
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            timedOut = ready == 0;
            break;
        }
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        const std::size_t room = maximumOutput - std::min(maximumOutput, output.standardOutput.size());
        output.standardOutput.append(buffer, std::min(room, static_cast<std::size_t>(n)));
    }
    ::close(fds[0]);
    if (timedOut)
        ::kill(*started, SIGKILL);
    output.exitStatus = waitFor(*started);
    if (timedOut)
        output.exitStatus = -1;
    return output;
}

Status startProgram(const std::vector<std::string>& arguments) {
    auto started = spawn(arguments, -1);
    if (!started)
        return started.error();
    std::thread([pid = *started] {
        ignoreResult(waitFor(pid), "the program runs on its own: its end is only reaped, never awaited");
    }).detach();
    return {};
}

} // namespace fnd
