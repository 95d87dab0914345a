#include "tests/support/VirtualDisplay.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

namespace {

int spawn(const std::string& program, const std::vector<std::string>& arguments,
          posix_spawn_file_actions_t* actions) {
    std::vector<std::string> args;
    args.push_back(program);
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, program.c_str(), actions, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    return pid;
}

} // namespace

VirtualDisplay::VirtualDisplay(int width, int height) {
    // Xvfb picks a free display number and writes it to the pipe when ready.
    int fds[2];
    if (pipe(fds) != 0) {
        error_ = std::strerror(errno);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const int pid =
        spawn("Xvfb",
              {"-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
              &actions);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        error_ = "Xvfb could not start (is the xvfb package installed?)";
        return;
    }
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (number.empty() || number.back() != '\n') {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fds[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0) {
            break;
        }
        char buffer[32];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        number.append(buffer, size_t(n));
    }
    close(fds[0]);
    if (number.empty() || number.back() != '\n') {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        error_ = "Xvfb did not report its display";
        return;
    }
    number.pop_back();
    pid_ = pid;
    name_ = ":" + number;
    if (const char* before = std::getenv("DISPLAY")) {
        previous_ = before;
        hadPrevious_ = true;
    }
    setenv("DISPLAY", name_.c_str(), 1);
}

VirtualDisplay::~VirtualDisplay() {
    if (pid_ <= 0) {
        return;
    }
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    if (hadPrevious_) {
        setenv("DISPLAY", previous_.c_str(), 1);
    } else {
        unsetenv("DISPLAY");
    }
}

std::string unusedDisplayName() {
    std::string sockets;
    if (std::FILE* table = std::fopen("/proc/net/unix", "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, table)) > 0;)
            sockets.append(buffer, n);
        std::fclose(table);
    }
    for (int number = 900;; ++number) {
        const std::string n = std::to_string(number);
        const std::string socket = "/tmp/.X11-unix/X" + n;
        const std::string lock = "/tmp/.X" + n + "-lock";
        // A socket's name ends its line in /proc/net/unix.
        if (sockets.find(socket + "\n") == std::string::npos && ::access(socket.c_str(), F_OK) != 0 &&
            ::access(lock.c_str(), F_OK) != 0)
            return ":" + n;
    }
}

int runProgram(const std::string& program, const std::vector<std::string>& arguments) {
    const int pid = spawn(program, arguments, nullptr);
    if (pid < 0) {
        return -1;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace testsupport
