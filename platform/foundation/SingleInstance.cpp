#include "platform/foundation/SingleInstance.h"

#include "platform/foundation/EndRequest.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PlatformThread.h"
#include "platform/foundation/RunLoop.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace fnd {

namespace fs = std::filesystem;

namespace {

constexpr const char* kErrorDomain = "MorvainesSingleInstanceError";
constexpr const char* kHeader = "MORVAINES-OPEN 1";
constexpr const char* kEndingReply = "ENDING\n";

Error instanceError(const std::string& what, int errnoValue = 0) {
    std::string text = what;
    if (errnoValue != 0)
        text += ": " + std::string(std::strerror(errnoValue));
    return Error(kErrorDomain, errnoValue, text);
}

// A folder of this user that nobody else may enter (made when missing).
Status checkPrivateFolder(const fs::path& folder, bool create) {
    if (create && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return FileManager::errorFor(errno, folder, "create the folder");
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0)
        return instanceError("cannot read " + folder.string(), errno);
    if (!S_ISDIR(st.st_mode))
        return instanceError(folder.string() + " is not a folder");
    if (st.st_uid != ::getuid())
        return instanceError(folder.string() + " belongs to another user");
    if ((st.st_mode & 077) != 0)
        return instanceError(folder.string() + " is open to other users");
    return {};
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

bool peerIsThisUser(int fd) {
    struct ucred cred {};
    socklen_t length = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 && cred.uid == ::getuid();
}

void setTimeout(int fd, double seconds) {
    struct timeval tv {};
    tv.tv_sec = static_cast<time_t>(seconds);
    tv.tv_usec = static_cast<suseconds_t>((seconds - static_cast<double>(tv.tv_sec)) * 1e6);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool sendAll(int fd, const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads until the peer stops writing, at most `limit` bytes; false on a
// timeout, an error or more than the limit.
bool receiveAll(int fd, std::size_t limit, std::string& out) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        out.append(buffer, static_cast<std::size_t>(n));
        if (out.size() > limit)
            return false;
    }
}

bool validMessage(const std::string& message) {
    if (message.empty() || message.size() > SingleInstance::kMaxMessageBytes)
        return false;
    for (unsigned char c : message)
        if (c < 0x20 || c == 0x7f)
            return false;
    return true;
}

// The messages of a request, or nullopt when it breaks the protocol.
std::optional<std::vector<std::string>> parseRequest(const std::string& request) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < request.size()) {
        const std::size_t end = request.find('\n', start);
        if (end == std::string::npos)
            return std::nullopt;
        lines.push_back(request.substr(start, end - start));
        start = end + 1;
    }
    if (lines.size() < 2 || lines.front() != kHeader || !lines.back().empty())
        return std::nullopt;
    std::vector<std::string> messages(lines.begin() + 1, lines.end() - 1);
    if (messages.size() > SingleInstance::kMaxMessages)
        return std::nullopt;
    for (const std::string& message : messages)
        if (!validMessage(message))
            return std::nullopt;
    return messages;
}

bool fillAddress(const fs::path& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.native().size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.native().size());
    return true;
}

// What became of a start's messages.
enum class HandOver {
    Taken,   // the running instance took them
    Ending,  // it is ending and took none
    LockFree // there is no running instance (any more): the lock was let go
};

// Whether the lock could be taken now; an error other than its being held.
Result<bool> tryLock(int lockFd, const fs::path& lockPath) {
    if (::flock(lockFd, LOCK_EX | LOCK_NB) == 0)
        return true;
    if (errno != EWOULDBLOCK)
        return instanceError("cannot lock " + lockPath.string(), errno);
    return false;
}

// Hands the messages to the server at `path`. The running instance may
// still be setting up its socket, or be gone already and its lock about to
// be let go: until `timeoutSeconds` pass, a socket that does not answer is
// tried again, and the lock too.
Result<HandOver> handOver(const fs::path& path, int lockFd, const fs::path& lockPath,
                          const std::vector<std::string>& messages, double timeoutSeconds) {
    sockaddr_un address{};
    if (!fillAddress(path, address))
        return instanceError("the socket path " + path.string() + " is too long");
    std::string request = std::string(kHeader) + "\n";
    for (const std::string& message : messages) {
        if (!validMessage(message))
            return instanceError(
                "a message can't be handed over (empty, too long or with control characters)");
        request += message + "\n";
    }
    request += "\n";

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    for (;;) {
        FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (fd.get() < 0)
            return instanceError("cannot make a socket", errno);
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            if (!peerIsThisUser(fd.get()))
                return instanceError("the socket " + path.string() + " is served by another user");
            setTimeout(fd.get(), timeoutSeconds);
            std::string reply;
            if (!sendAll(fd.get(), request) || ::shutdown(fd.get(), SHUT_WR) != 0 ||
                !receiveAll(fd.get(), 64, reply))
                return instanceError("the running application did not answer");
            if (reply == kEndingReply)
                return HandOver::Ending;
            if (reply.rfind("OK", 0) != 0)
                return instanceError("the running application refused the request");
            return HandOver::Taken;
        }
        const int error = errno;
        if (error != ENOENT && error != ECONNREFUSED)
            return instanceError("cannot reach the running application at " + path.string(), error);
        if (FND_TRY(tryLock(lockFd, lockPath)))
            return HandOver::LockFree;
        if (std::chrono::steady_clock::now() >= deadline)
            return instanceError("cannot reach the running application at " + path.string(), error);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Hands the messages over as handOver() does; while the running instance
// answers that it is ending, waits for it to be gone (up to `endWaitSeconds`
// from its first such answer, `waitingForEnd` called then): then the lock is
// free, or another start that waited beside this one took it and serves, and
// the messages go to that one.
Result<HandOver> handOverOnceEnded(const fs::path& path, int lockFd, const fs::path& lockPath,
                                   const std::vector<std::string>& messages, double timeoutSeconds,
                                   double endWaitSeconds, const std::function<void()>& waitingForEnd) {
    std::optional<std::chrono::steady_clock::time_point> deadline;
    for (;;) {
        const HandOver handed = FND_TRY(handOver(path, lockFd, lockPath, messages, timeoutSeconds));
        if (handed != HandOver::Ending)
            return handed;
        const auto now = std::chrono::steady_clock::now();
        if (!deadline) {
            deadline = now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(endWaitSeconds));
            if (waitingForEnd)
                waitingForEnd();
        } else if (now >= *deadline) {
            return instanceError("the running application is still ending after " +
                                 std::to_string(static_cast<int>(endWaitSeconds)) + " s");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

} // namespace

Result<fs::path> SingleInstance::privateRuntimeDirectory(const std::string& application) {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        if (checkPrivateFolder(runtime, false)) {
            const fs::path folder = fs::path(runtime) / application;
            FND_TRY(checkPrivateFolder(folder, true));
            return folder;
        }
    }
    // Never a shared folder such as /tmp, where anyone could make the
    // folder's name first: the user's own cache folder.
    fs::path cache;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/')
        cache = xdg;
    else if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        cache = fs::path(home) / ".cache";
    else
        return instanceError("no private folder for the application's socket: neither XDG_RUNTIME_DIR nor "
                             "HOME names one");
    // A folder that exists keeps its mode; the check below is on ours. What
    // keeps the cache folder from being made (a disk that may only be read)
    // is the cause said, not the folder missing in it that the next step meets.
    FND_TRY(FileManager::createDirectory(cache));
    const fs::path folder = cache / (application + "-runtime");
    FND_TRY(checkPrivateFolder(folder, true));
    return folder;
}

std::string SingleInstance::nameForKey(const std::string& key) {
    std::uint64_t hash = 14695981039346656037ull; // FNV-1a
    for (unsigned char c : key) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char text[21];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return std::string("app-") + text;
}

Result<SingleInstance::Started> SingleInstance::start(const fs::path& directory, const std::string& name,
                                                      const std::vector<std::string>& messages,
                                                      Handler handler, const StartOptions& options) {
    const fs::path lockPath = directory / (name + ".lock");
    const fs::path socketPath = directory / (name + ".sock");
    FileDescriptor lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lock.get() < 0)
        return instanceError("cannot open " + lockPath.string(), errno);

    if (!FND_TRY(tryLock(lock.get(), lockPath))) {
        // Another start holds the lock: it is the running instance.
        const HandOver handed =
            FND_TRY(handOverOnceEnded(socketPath, lock.get(), lockPath, messages, options.timeoutSeconds,
                                      options.endWaitSeconds, options.waitingForEnd));
        if (handed == HandOver::Taken) {
            Started started;
            started.handedOver = true;
            return started;
        }
    }

    // The running instance now, once its own work before serving is done;
    // a socket left by one that ended goes.
    if (options.beforeServing)
        FND_TRY(options.beforeServing());
    sockaddr_un address{};
    if (!fillAddress(socketPath, address))
        return instanceError("the socket path " + socketPath.string() + " is too long");
    struct stat st {};
    if (::lstat(socketPath.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode))
            return instanceError(socketPath.string() + " is in the way");
        ::unlink(socketPath.c_str());
    }
    FileDescriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (listener.get() < 0)
        return instanceError("cannot make a socket", errno);
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return instanceError("cannot serve " + socketPath.string(), errno);
    ::chmod(socketPath.c_str(), 0600);
    if (::listen(listener.get(), 8) != 0)
        return instanceError("cannot serve " + socketPath.string(), errno);

    Started started;
    started.primary.reset(
        new SingleInstance(socketPath, lock.release(), listener.release(), std::move(handler)));
    return started;
}

// The messages of the starts that were told they were taken, until the
// main run loop hands them to the handler.
struct SingleInstance::Inbox {
    std::mutex mutex;
    bool ending = false;
    std::vector<std::vector<std::string>> taken;
    Handler handler;

    // Hands what was taken to the handler. Main thread.
    void deliver() {
        std::vector<std::vector<std::string>> batches;
        {
            std::lock_guard lock(mutex);
            batches.swap(taken);
        }
        for (auto& messages : batches)
            if (handler)
                handler(std::move(messages));
    }
};

SingleInstance::SingleInstance(fs::path socketPath, int lockFd, int listenFd, Handler handler)
    : socketPath_(std::move(socketPath)), lockFd_(lockFd), listenFd_(listenFd),
      inbox_(std::make_shared<Inbox>()) {
    inbox_->handler = std::move(handler);
    thread_ = PlatformThread::start([this] { serve(); });
}

SingleInstance::~SingleInstance() {
    stopping_.store(true);
    // Wakes the accept() the serving thread waits in.
    ::shutdown(listenFd_, SHUT_RDWR);
    if (thread_.joinable())
        thread_.join();
    ::close(listenFd_);
    ::unlink(socketPath_.c_str());
    ::close(lockFd_);
}

void SingleInstance::beginEnding() {
    {
        std::lock_guard lock(inbox_->mutex);
        inbox_->ending = true;
    }
    inbox_->deliver();
}

void SingleInstance::serve() {
    while (!stopping_.load()) {
        const int connection = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            break;
        }
        answer(connection);
        ::close(connection);
    }
}

void SingleInstance::answer(int connection) {
    if (!peerIsThisUser(connection)) {
        log(LogLevel::Warning, "A start of another user was refused at " + socketPath_.string());
        return;
    }
    setTimeout(connection, 2);
    std::string request;
    const std::size_t limit = kMaxMessages * (kMaxMessageBytes + 1) + 64;
    std::optional<std::vector<std::string>> messages;
    if (receiveAll(connection, limit, request))
        messages = parseRequest(request);
    if (!messages) {
        sendAll(connection, "ERR\n");
        return;
    }
    const std::size_t count = messages->size();
    {
        // Taken, or not at all: once the end has begun nothing more is, nor
        // once the process was asked to end (the main thread may be busy
        // for a while before it begins the end).
        std::lock_guard lock(inbox_->mutex);
        if (inbox_->ending || EndRequest::isRequested()) {
            sendAll(connection, kEndingReply);
            return;
        }
        inbox_->taken.push_back(std::move(*messages));
    }
    RunLoop::main().post([inbox = inbox_] { inbox->deliver(); });
    sendAll(connection, "OK " + std::to_string(count) + "\n");
}

} // namespace fnd
