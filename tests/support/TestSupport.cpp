#include "tests/support/TestSupport.h"

#include "platform/foundation/RunLoop.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

fnd::Date fixedNow() {
    // 2026-03-15 12:00:00 UTC
    return fnd::Date::fromUnixTime(1773576000.0);
}

fnd::Environment fixedEnvironment() {
    fnd::Environment env;
    env.clock = [] { return fixedNow(); };
    env.timeZone = "Europe/Prague";
    env.locale = "en_US";
    env.languages = {"en"};
    return env;
}

namespace {

// The folder every TempDir of this test process goes in. Made once, named in
// the environment so that processes started from this one (death tests run
// the test program again, and end without destructors) make theirs in it
// too, and removed when this process exits: folders a test leaves (shared
// fixtures that live to the end, a child that died) go with it.
const std::filesystem::path& processTempRoot() {
    static constexpr const char* kVariable = "MORVAINES_TEST_TMPDIR";
    // Never destroyed: the exit handler below reads it after static objects are gone.
    static const std::filesystem::path* const root = []() -> const std::filesystem::path* {
        if (const char* inherited = std::getenv(kVariable); inherited && *inherited)
            return new std::filesystem::path(inherited); // its maker removes it
        std::string pattern = (std::filesystem::temp_directory_path() / "morvaines-test-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        ::setenv(kVariable, pattern.c_str(), 1);
        static pid_t maker = ::getpid();
        static const std::filesystem::path* made = new std::filesystem::path(pattern);
        std::atexit([] {
            // A forked child that exits normally leaves it to its parent.
            if (::getpid() != maker)
                return;
            std::error_code ec;
            std::filesystem::remove_all(*made, ec);
        });
        return made;
    }();
    return *root;
}

} // namespace

TempDir::TempDir() {
    std::string pattern = (processTempRoot() / "dir-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

Watchdog::Watchdog(std::string what, double seconds) {
    thread_ = std::thread([this, what = std::move(what), seconds] {
        std::unique_lock lock(mutex_);
        if (cv_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return done_; }))
            return;
        std::fprintf(stderr, "FAILED: %s (still running after %g s)\n", what.c_str(), seconds);
        std::fflush(stderr);
        std::_Exit(1);
    });
}

Watchdog::~Watchdog() {
    {
        std::lock_guard lock(mutex_);
        done_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

void runOnAnotherThread(const std::function<void()>& work) {
    std::atomic<bool> done{false};
    std::thread thread([&] {
        work();
        done = true;
        fnd::RunLoop::main().wakeUp();
    });
    if (fnd::RunLoop::isMainThread())
        fnd::RunLoop::main().waitServing([&] { return done.load(); });
    thread.join();
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

void writeFile(const std::filesystem::path& path, const std::string& contents) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << contents;
}

std::string pythonWithModule(const std::string& module) {
    for (const char* candidate : {"python3", "/usr/bin/python3"}) {
        const std::string probe = std::string(candidate) + " -c 'import " + module + "' >/dev/null 2>&1";
        if (std::system(probe.c_str()) == 0)
            return candidate;
    }
    return {};
}

namespace {

// The spawn of runProcess and RunningProgram: stdin from `input` (empty:
// nothing), stdout and stderr into `out` and `err`; the pid, or -1 with the
// reason in `failure`.
pid_t spawnProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                   const std::filesystem::path& workingDirectory, const std::filesystem::path& input,
                   const std::filesystem::path& out, const std::filesystem::path& err, std::string& failure) {
    if (argv.empty()) {
        failure = "no program";
        return -1;
    }
    std::vector<std::string> variables;
    for (char** e = environ; *e; ++e)
        variables.emplace_back(*e);
    for (const std::string& change : environment) {
        const std::string name = change.substr(0, change.find('='));
        std::erase_if(variables,
                      [&](const std::string& v) { return v.compare(0, name.size() + 1, name + "=") == 0; });
        if (change.find('=') != std::string::npos)
            variables.push_back(change);
    }
    std::vector<std::string> argvCopy = argv;
    std::vector<char*> args, env;
    for (auto& a : argvCopy)
        args.push_back(a.data());
    args.push_back(nullptr);
    for (auto& v : variables)
        env.push_back(v.data());
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.empty() ? "/dev/null" : input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err == out)
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        failure = "cannot start " + argv[0] + ": " + std::strerror(spawned);
        return -1;
    }
    return pid;
}

// Waits up to `seconds` for the child; its wait status, or -1 when it had
// not ended (it is killed then).
int waitForChild(pid_t pid, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status;
}

int exitCodeOf(int status) {
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

ProgramRun runProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                      const std::filesystem::path& workingDirectory, double seconds,
                      const std::string& input) {
    ProgramRun run;
    TempDir files;
    const std::filesystem::path in = input.empty() ? std::filesystem::path() : files / "in";
    if (!input.empty())
        writeFile(in, input);
    const pid_t pid =
        spawnProgram(argv, environment, workingDirectory, in, files / "out", files / "err", run.err);
    if (pid < 0)
        return run;
    run.exitCode = exitCodeOf(waitForChild(pid, seconds));
    run.out = readFile(files / "out");
    run.err = readFile(files / "err");
    return run;
}

RunningProgram::RunningProgram(const std::vector<std::string>& argv,
                               const std::vector<std::string>& environment,
                               const std::filesystem::path& output,
                               const std::filesystem::path& workingDirectory) {
    std::string failure;
    pid_ = spawnProgram(argv, environment, workingDirectory, {}, output, output, failure);
    if (pid_ < 0)
        writeFile(output, failure);
}

RunningProgram::~RunningProgram() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

bool RunningProgram::running() {
    if (pid_ <= 0)
        return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == 0)
        return true;
    status_ = status;
    pid_ = -1;
    return false;
}

int RunningProgram::wait(double seconds) {
    if (pid_ > 0) {
        status_ = waitForChild(pid_, seconds);
        pid_ = -1;
    }
    return exitCodeOf(status_);
}

std::map<std::string, std::string> khardShownDates(const std::string& uid,
                                                   const std::vector<std::string>& options,
                                                   const std::vector<std::string>& environment) {
    std::vector<std::string> argv = {"khard"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"show", "--uid", uid});
    const ProgramRun shown = runProcess(argv, environment, {}, 30);
    EXPECT_EQ(shown.exitCode, 0) << shown.err;
    std::map<std::string, std::string> dates;
    std::smatch m;
    for (const char* key : {"Birthday", "Anniversary"})
        if (std::regex_search(shown.out, m, std::regex(std::string("\n\\s*") + key + ": ([^\n]*)")))
            dates[key] = m[1];
    return dates;
}

bool hasProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':'))
        if (!folder.empty() && ::access((std::filesystem::path(folder) / name).c_str(), X_OK) == 0)
            return true;
    return false;
}

std::string zoneFileOfRuleAlone(int offset, const std::string& abbreviation, const std::string& rule) {
    auto number = [](std::uint32_t n) {
        return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                           static_cast<char>(n)};
    };
    const std::string characters = abbreviation + '\0';
    std::string part = "TZif2" + std::string(15, '\0');
    for (std::uint32_t count : {0u, 0u, 0u, 0u, 1u, static_cast<std::uint32_t>(characters.size())})
        part += number(count);
    part += number(static_cast<std::uint32_t>(offset)) + std::string(2, '\0') + characters;
    return part + part + "\n" + rule + "\n";
}

std::string shellQuoted(const std::string& s) {
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

} // namespace testsupport
