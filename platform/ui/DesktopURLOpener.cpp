#include "platform/ui/DesktopURLOpener.h"

#include "platform/foundation/AsciiText.h"
#include "platform/foundation/Log.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace ui {

namespace {

// Starts `argv` with stdin and stderr on /dev/null and stdout on
// `stdoutFd` (-1: /dev/null). The child's id, or nothing.
std::optional<pid_t> spawn(const std::vector<std::string>& arguments, int stdoutFd) {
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
        return std::nullopt;
    return pid;
}

} // namespace

std::optional<std::string> DesktopURLOpener::schemeOf(const std::string& url) {
    // A letter, then letters, digits, "+", "-" and "." (RFC 3986).
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const std::size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0 || !letter(url[0]))
        return std::nullopt;
    for (std::size_t i = 1; i < colon; ++i) {
        const char c = url[i];
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return std::nullopt;
    }
    return fnd::asciiLowercase(url.substr(0, colon));
}

bool DesktopURLOpener::openURL(const std::string& url) {
    if (!schemeOf(url) || url.find_first_of("\r\n") != std::string::npos)
        return false;
    std::optional<pid_t> child = spawn({"xdg-open", url}, -1);
    if (!child) {
        fnd::log(fnd::LogLevel::Warning, "xdg-open could not be started to open a URL");
        return false;
    }
    // The opener returns once the application took the URL: reap it then.
    std::thread([pid = *child] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

bool DesktopURLOpener::canOpenURL(const std::string& url) const {
    const std::optional<std::string> scheme = schemeOf(url);
    if (!scheme)
        return false;
    if (*scheme == "http" || *scheme == "https")
        return true;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    std::optional<pid_t> child =
        spawn({"xdg-mime", "query", "default", "x-scheme-handler/" + *scheme}, fds[1]);
    close(fds[1]);
    std::string answer;
    if (child) {
        char buffer[256];
        // A few seconds at most: the answer is one short line.
        pollfd p{fds[0], POLLIN, 0};
        while (answer.size() < 4096 && poll(&p, 1, 3000) > 0) {
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            answer.append(buffer, static_cast<std::size_t>(n));
        }
        int status = 0;
        while (waitpid(*child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    close(fds[0]);
    return answer.find(".desktop") != std::string::npos;
}

} // namespace ui
