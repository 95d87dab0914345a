#pragma once

// One running instance of an application per name: the first start holds a
// lock and serves a Unix socket in the user's private runtime folder; a
// later start hands its messages (the URLs it was asked to open) to the
// running instance and is done. Only a peer of the same user is heard, and
// a later start talks only to a server of the same user. An instance that
// has begun to end (beginEnding(), or as soon as the process is asked to
// end: fnd::EndRequest) takes no more messages: a later start waits until
// it has ended (its lock is let go as it ends) and becomes the running
// instance itself, or hands its messages to the one that did.
//
// The protocol is text: "MORVAINES-OPEN 1", one message a line, an empty
// line; the server answers "OK <count>", "ENDING" (the messages were not
// taken) or "ERR". Messages are at most kMaxMessageBytes bytes without
// control characters, at most kMaxMessages of them.

#include "platform/foundation/Result.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fnd {

class SingleInstance {
public:
    // Called on the main run loop with the messages of each later start.
    using Handler = std::function<void(std::vector<std::string> messages)>;

    static constexpr std::size_t kMaxMessages = 64;
    static constexpr std::size_t kMaxMessageBytes = 8192;

    // The user's private folder for the application's sockets:
    // $XDG_RUNTIME_DIR/<application> when XDG_RUNTIME_DIR is an absolute
    // folder of this user that only they can enter, else
    // <application>-runtime in the user's cache folder ($XDG_CACHE_HOME, or
    // ~/.cache): never a shared folder, where another user could make the
    // name first. Made (mode 0700) when missing, with the cache folder above
    // it; when it cannot be, the error is the file error of the first folder
    // that could not be made (its words name it from "~" and the cause, such
    // as a disk that may only be read). Refused with the reason when it is a
    // link, belongs to someone else or is open to others, or when neither
    // variable names a folder.
    static Result<std::filesystem::path> privateRuntimeDirectory(const std::string& application);

    // A short stable name for a key (an application's home folder): "app-"
    // and 16 hexadecimal digits.
    static std::string nameForKey(const std::string& key);

    struct Started {
        // Set when this process is the running instance (it serves until
        // the object goes).
        std::unique_ptr<SingleInstance> primary;
        // Whether a running instance took `messages`.
        bool handedOver = false;
    };
    struct StartOptions {
        // How long to wait for the running instance's answer.
        double timeoutSeconds = 5;
        // How long to wait for a running instance that is ending to be gone.
        double endWaitSeconds = 30;
        // Runs when this process becomes the running instance, before it
        // serves later starts (before its socket and its serving thread):
        // work that wants the process to have one thread still. Its failure
        // is the start's: the lock is let go and nothing was served, so a
        // later start becomes the running instance itself.
        std::function<Status()> beforeServing;
        // Runs once when the running instance answers that it is ending,
        // before this start waits for it to end.
        std::function<void()> waitingForEnd;
    };
    // Becomes the running instance for `name` in `directory`, or hands
    // `messages` to the one running. When that one is ending, waits for it
    // to end and becomes the running instance, or hands `messages` to the
    // start that became it first (two starts waiting for the same end: one
    // serves, the other hands over). Fails with a one-line reason: "still
    // ending" only while the ending one still answers so.
    static Result<Started> start(const std::filesystem::path& directory, const std::string& name,
                                 const std::vector<std::string>& messages, Handler handler,
                                 const StartOptions& options);

    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    const std::filesystem::path& socketPath() const { return socketPath_; }

    // The application has begun to end: the messages already taken reach
    // the handler now (their starts were told they were taken), and later
    // starts hear that it is ending. The lock is held until the object goes
    // or the process ends. Main thread.
    void beginEnding();

private:
    struct Inbox;
    SingleInstance(std::filesystem::path socketPath, int lockFd, int listenFd, Handler handler);
    void serve();
    void answer(int connection);

    std::filesystem::path socketPath_;
    int lockFd_ = -1;
    int listenFd_ = -1;
    std::shared_ptr<Inbox> inbox_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

} // namespace fnd
