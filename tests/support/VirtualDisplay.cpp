#include "tests/support/VirtualDisplay.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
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

// Starts Xvfb with the arguments on the display `number` ("" : the first
// free one) and waits until it is ready; its pid (-1: it did not start, and
// `error` says why) and the number it serves.
int startXvfb(std::vector<std::string> arguments, std::string& number, std::string& error) {
    // Xvfb writes its display's number to the pipe when ready.
    int fds[2];
    if (pipe(fds) != 0) {
        error = std::strerror(errno);
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    arguments.insert(arguments.begin(), {"-displayfd", std::to_string(fds[1])});
    if (!number.empty())
        arguments.insert(arguments.begin(), ":" + number);
    const int pid = spawn("Xvfb", arguments, &actions);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        error = "Xvfb could not start (is the xvfb package installed?)";
        return -1;
    }
    std::string reported;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (reported.empty() || reported.back() != '\n') {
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
        reported.append(buffer, size_t(n));
    }
    close(fds[0]);
    if (reported.empty() || reported.back() != '\n') {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        error = "Xvfb did not report its display";
        return -1;
    }
    reported.pop_back();
    number = reported;
    return pid;
}

// Takes the abstract socket of the display `number` (Linux's, which Xlib
// tries before the socket file); the listening socket, -1 when it is taken.
int takeAbstractSocket(const std::string& number) {
    const std::string path = "/tmp/.X11-unix/X" + number;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, path.data(), path.size());
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener >= 0 && (bind(listener, reinterpret_cast<const sockaddr*>(&address),
                               socklen_t(offsetof(sockaddr_un, sun_path) + 1 + path.size())) != 0 ||
                          listen(listener, 16) != 0)) {
        close(listener);
        return -1;
    }
    return listener;
}

} // namespace

VirtualDisplay::VirtualDisplay(int width, int height, int turnedAway) {
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::vector<std::string> arguments = {"-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
    std::string number;
    int listener = -1;
    if (turnedAway <= 0) {
        pid_ = startXvfb(arguments, number, error_);
    } else {
        // A display whose abstract socket this object takes (not the
        // server, "-nolisten local"), on a number no server has, whose
        // socket is free in whatever namespace holds the server's.
        arguments.insert(arguments.end(), {"-nolisten", "local"});
        for (int tries = 0; tries < 20 && pid_ < 0; ++tries) {
            number = unusedDisplayName().substr(1);
            if ((listener = takeAbstractSocket(number)) < 0)
                continue;
            if ((pid_ = startXvfb(arguments, number, error_)) < 0) {
                close(listener);
                listener = -1;
            }
        }
        if (pid_ > 0 && pipe2(stopTurning_, O_CLOEXEC) != 0) {
            error_ = std::strerror(errno);
            close(listener);
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    if (pid_ <= 0) {
        if (error_.empty())
            error_ = "no free display for Xvfb";
        pid_ = -1;
        return;
    }
    name_ = ":" + number;
    if (listener >= 0) {
        turnedAway_ = false;
        turning_ = std::thread([this, listener, turnedAway, stopped = stopTurning_[0]] {
            pollfd waits[2] = {{listener, POLLIN, 0}, {stopped, POLLIN, 0}};
            for (int left = turnedAway; left > 0 && poll(waits, 2, -1) > 0 && !(waits[1].revents & POLLIN);)
                if (const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                    connection >= 0) {
                    close(connection);
                    --left;
                }
            // From here Xlib finds the socket file.
            close(listener);
            turnedAway_ = true;
        });
    }
    if (const char* before = std::getenv("DISPLAY")) {
        previous_ = before;
        hadPrevious_ = true;
    }
    setenv("DISPLAY", name_.c_str(), 1);
}

bool VirtualDisplay::waitUntilTurnedAway(double seconds) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!turnedAway_ && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return turnedAway_;
}

VirtualDisplay::~VirtualDisplay() {
    if (turning_.joinable()) {
        const char stop = 's';
        if (write(stopTurning_[1], &stop, 1) != 1)
            std::perror("VirtualDisplay");
        turning_.join();
    }
    for (const int end : stopTurning_)
        if (end >= 0)
            close(end);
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
