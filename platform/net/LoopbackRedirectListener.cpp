#include "platform/net/LoopbackRedirectListener.h"

#include "platform/foundation/RunLoop.h"
#include "platform/net/URLError.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace net {

namespace {

constexpr std::size_t kMaxRequestBytes = 8192;
constexpr int kReadTimeoutMs = 5000;

fnd::Error socketError(const char* what) {
    return fnd::Error(kURLErrorDomain, kURLErrorCannotConnectToHost,
                      std::string("the loopback listener can't ") + what + ": " + std::strerror(errno));
}

void sendAll(int fd, const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            return;
        }
        sent += static_cast<std::size_t>(n);
    }
}

std::string htmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

fnd::Result<std::unique_ptr<LoopbackRedirectListener>>
LoopbackRedirectListener::start(std::string path, std::string pageText, Handler handler) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return socketError("make a socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        fnd::Error error = socketError("listen on 127.0.0.1");
        ::close(fd);
        return error;
    }
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        fnd::Error error = socketError("make its wake-up event");
        ::close(fd);
        return error;
    }
    std::unique_ptr<LoopbackRedirectListener> listener(new LoopbackRedirectListener(
        fd, wake, ntohs(address.sin_port), std::move(path), std::move(pageText), std::move(handler)));
    listener->thread_ = std::thread([raw = listener.get()] { raw->serve(); });
    return listener;
}

LoopbackRedirectListener::LoopbackRedirectListener(int listenFd, int wakeFd, int port, std::string path,
                                                   std::string pageText, Handler handler)
    : listenFd_(listenFd), wakeFd_(wakeFd), port_(port), path_(std::move(path)),
      pageText_(std::move(pageText)), handler_(std::make_shared<Handler>(std::move(handler))) {}

LoopbackRedirectListener::~LoopbackRedirectListener() {
    const std::uint64_t one = 1;
    fnd::ignoreResult(::write(wakeFd_, &one, sizeof one),
                      "a wake pipe that is full wakes the listener all the same");
    if (thread_.joinable())
        thread_.join();
    ::close(listenFd_);
    ::close(wakeFd_);
}

std::string LoopbackRedirectListener::redirectURL() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + path_;
}

void LoopbackRedirectListener::serve() {
    while (!answered_) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents)
            return; // going away
        if (!(fds[0].revents & POLLIN))
            continue;
        const int connection = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        answer(connection);
        ::close(connection);
    }
}

void LoopbackRedirectListener::answer(int connection) {
    std::string request;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadTimeoutMs);
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < kMaxRequestBytes) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return;
        pollfd p{connection, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return;
        char buffer[1024];
        const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0)
            return;
        request.append(buffer, static_cast<std::size_t>(n));
    }
    // "GET /<path>?<query> HTTP/1.1"
    const std::string prefix = "GET /" + path_;
    const std::size_t lineEnd = request.find("\r\n");
    const std::string line = request.substr(0, lineEnd);
    const std::size_t targetEnd = line.rfind(' ');
    bool ours = line.starts_with(prefix) && targetEnd != std::string::npos && targetEnd >= prefix.size() &&
                (line[prefix.size()] == '?' || line[prefix.size()] == ' ');
    if (!ours) {
        sendAll(connection, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    std::string query;
    if (line[prefix.size()] == '?')
        query = line.substr(prefix.size() + 1, targetEnd - prefix.size() - 1);
    const std::string page = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body><p>" +
                             htmlEscaped(pageText_) + "</p></body></html>";
    sendAll(connection,
            "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
            "Content-Length: " +
                std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page);
    // Answered before the handler can run, so that whoever the handler
    // wakes already finds the listener answered.
    answered_ = true;
    fnd::RunLoop::main().post([handler = handler_, query] { (*handler)(query); });
}

} // namespace net
