#pragma once

#include "platform/foundation/Result.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace net {

// Waits on 127.0.0.1, at a port of its own, for a browser to come back to
// the application after a login on a web page (the loopback redirect of
// native applications, where no URL scheme of theirs is registered): the
// first "GET /<path>?..." hands its query to the handler on the main run
// loop, is answered with a short page, and ends the wait. Other requests
// get 404. Requests are read with a time limit and a size limit (8 KiB);
// nothing but 127.0.0.1 is listened on.
class LoopbackRedirectListener {
public:
    using Handler = std::function<void(const std::string& query)>;

    static fnd::Result<std::unique_ptr<LoopbackRedirectListener>>
    start(std::string path, std::string pageText, Handler handler);
    ~LoopbackRedirectListener();
    LoopbackRedirectListener(const LoopbackRedirectListener&) = delete;
    LoopbackRedirectListener& operator=(const LoopbackRedirectListener&) = delete;

    // "http://127.0.0.1:<port>/<path>".
    std::string redirectURL() const;
    int port() const { return port_; }
    // Whether the answer came (the wait is over).
    bool answered() const { return answered_; }

private:
    LoopbackRedirectListener(int listenFd, int wakeFd, int port, std::string path, std::string pageText,
                             Handler handler);
    void serve();
    // Answers one connection; the request to the listener's path marks it
    // answered and hands its query on.
    void answer(int connection);

    int listenFd_;
    int wakeFd_;
    int port_;
    std::string path_;
    std::string pageText_;
    std::shared_ptr<Handler> handler_;
    std::atomic<bool> answered_{false};
    std::thread thread_;
};

} // namespace net
