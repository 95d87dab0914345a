#include "platform/net/URLConnection.h"

#include "platform/foundation/PlatformThread.h"
#include "platform/net/CurlTransfer.h"
#include "platform/net/URLError.h"

#include <algorithm>
#include <condition_variable>
#include <thread>
#include <vector>

namespace net {

// Drives every asynchronous connection's transfers on one worker thread with
// one curl multi handle, and hands progress to the connections' queues.
class ConnectionEngine {
public:
    static ConnectionEngine& shared() {
        // Never destroyed: its thread lives as long as the process.
        static ConnectionEngine* engine = new ConnectionEngine;
        return *engine;
    }

    void add(std::shared_ptr<URLConnection> connection, URLRequest request) {
        {
            std::lock_guard lock(mutex_);
            adds_.emplace_back(std::move(connection), std::move(request));
        }
        cv_.notify_one();
        multi_.wakeup();
    }

    void cancel(std::weak_ptr<URLConnection> connection) {
        {
            std::lock_guard lock(mutex_);
            cancels_.push_back(std::move(connection));
        }
        cv_.notify_one();
        multi_.wakeup();
    }

private:
    struct Active {
        std::shared_ptr<URLConnection> connection;
        std::unique_ptr<detail::CurlTransfer> transfer;
    };

    static constexpr double kLongestWait = 0.5;

    ConnectionEngine() : thread_(fnd::PlatformThread::start([this] { run(); })) {}

    void run() {
        for (;;) {
            std::vector<std::pair<std::shared_ptr<URLConnection>, URLRequest>> adds;
            std::vector<std::weak_ptr<URLConnection>> cancels;
            {
                std::unique_lock lock(mutex_);
                cv_.wait(lock, [&] { return !active_.empty() || !adds_.empty() || !cancels_.empty(); });
                adds.swap(adds_);
                cancels.swap(cancels_);
            }
            for (auto& [connection, request] : adds) {
                if (connection->ended_)
                    continue;
                Active entry{std::move(connection),
                             std::make_unique<detail::CurlTransfer>(std::move(request))};
                multi_.add(*entry.transfer);
                active_.push_back(std::move(entry));
            }
            for (const auto& weak : cancels) {
                // Gone means it was not loading: the list below holds every loading one.
                auto connection = weak.lock();
                for (auto it = active_.begin(); connection && it != active_.end();) {
                    if (it->connection == connection) {
                        multi_.remove(*it->transfer);
                        it = active_.erase(it);
                    } else {
                        ++it;
                    }
                }
            }
            if (active_.empty())
                continue;

            multi_.perform();
            auto now = detail::CurlTransfer::Clock::now();
            double wait = kLongestWait;
            for (auto it = active_.begin(); it != active_.end();) {
                it->transfer->checkIdle(now);
                if (report(*it)) {
                    multi_.remove(*it->transfer);
                    it = active_.erase(it);
                } else {
                    wait = std::min(wait, it->transfer->secondsUntilIdleTimeout(now));
                    ++it;
                }
            }
            // Socket activity, libcurl's own timers and wakeup() end the
            // wait early; the bound is the next idle time-out.
            if (!active_.empty())
                multi_.poll(wait + 0.001);
        }
    }

    // Posts the transfer's news to its connection; true when it ended.
    static bool report(Active& entry) {
        auto connection = entry.connection;
        detail::CurlTransfer& transfer = *entry.transfer;
        if (auto response = transfer.takeResponse())
            connection->post([connection, r = std::move(*response)] { connection->deliverResponse(r); });
        fnd::Data data = transfer.takeData();
        if (!data.empty())
            connection->post([connection, d = std::move(data)] { connection->deliverData(d); });
        switch (transfer.state()) {
        case detail::CurlTransfer::State::Running:
            return false;
        case detail::CurlTransfer::State::Finished:
            connection->post([connection] { connection->deliverFinish(); });
            return true;
        case detail::CurlTransfer::State::Failed:
            connection->post([connection, e = transfer.error()] { connection->deliverFailure(e); });
            return true;
        case detail::CurlTransfer::State::Redirect:
            connection->post([connection, next = transfer.redirectRequest(), r = transfer.redirectResponse(),
                              body = transfer.redirectBody()] { connection->decideRedirect(next, r, body); });
            return true;
        }
        return true;
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::pair<std::shared_ptr<URLConnection>, URLRequest>> adds_;
    std::vector<std::weak_ptr<URLConnection>> cancels_;
    std::vector<Active> active_; // worker thread only
    detail::CurlMulti multi_;
    std::thread thread_; // last: starts once everything above exists
};

std::shared_ptr<URLConnection> URLConnection::create(URLRequest request,
                                                     std::shared_ptr<URLConnectionDelegate> delegate,
                                                     bool startImmediately) {
    auto connection = std::make_shared<URLConnection>(Passkey{}, std::move(request), std::move(delegate));
    if (startImmediately)
        connection->start();
    return connection;
}

URLConnection::URLConnection(Passkey, URLRequest request, std::shared_ptr<URLConnectionDelegate> delegate)
    : originalRequest_(request), currentRequest_(std::move(request)), delegate_(std::move(delegate)),
      queue_(fnd::DispatchQueue::main()) {}

URLConnection::~URLConnection() = default;

void URLConnection::setDelegateQueue(std::shared_ptr<fnd::DispatchQueue> queue) {
    std::lock_guard lock(mutex_);
    if (!started_ && queue)
        queue_ = std::move(queue);
}

URLRequest URLConnection::currentRequest() const {
    std::lock_guard lock(mutex_);
    return currentRequest_;
}

void URLConnection::start() {
    URLRequest request;
    {
        std::lock_guard lock(mutex_);
        if (started_ || ended_)
            return;
        started_ = true;
        request = currentRequest_;
    }
    auto self = shared_from_this();
    if (auto error = detail::validateRequest(request)) {
        post([self, e = *error] { self->deliverFailure(e); });
        return;
    }
    ConnectionEngine::shared().add(self, std::move(request));
}

void URLConnection::cancel() {
    std::shared_ptr<URLConnectionDelegate> released;
    {
        std::lock_guard lock(mutex_);
        if (ended_.exchange(true))
            return;
        released = std::move(delegate_);
    }
    ConnectionEngine::shared().cancel(weak_from_this());
}

void URLConnection::post(std::function<void()> task) {
    std::shared_ptr<fnd::DispatchQueue> queue;
    {
        std::lock_guard lock(mutex_);
        queue = queue_;
    }
    queue->async(std::move(task));
}

std::shared_ptr<URLConnectionDelegate> URLConnection::liveDelegate() const {
    std::lock_guard lock(mutex_);
    return ended_ ? nullptr : delegate_;
}

void URLConnection::endLoad() {
    std::shared_ptr<URLConnectionDelegate> released;
    std::lock_guard lock(mutex_);
    ended_ = true;
    released = std::move(delegate_);
}

void URLConnection::deliverResponse(const URLResponse& response) {
    if (auto delegate = liveDelegate())
        delegate->didReceiveResponse(*this, response);
}

void URLConnection::deliverData(const fnd::Data& data) {
    if (auto delegate = liveDelegate())
        delegate->didReceiveData(*this, data);
}

void URLConnection::deliverFinish() {
    if (auto delegate = liveDelegate()) {
        endLoad();
        delegate->didFinishLoading(*this);
    }
}

void URLConnection::deliverFailure(const fnd::Error& error) {
    if (auto delegate = liveDelegate()) {
        endLoad();
        delegate->didFailWithError(*this, error);
    }
}

void URLConnection::decideRedirect(const URLRequest& proposed, const URLResponse& redirectResponse,
                                   const fnd::Data& body) {
    auto delegate = liveDelegate();
    if (!delegate)
        return;
    std::optional<URLRequest> next = delegate->willSendRequest(*this, proposed, redirectResponse);
    if (ended_)
        return; // cancelled from the callback
    if (!next) {
        deliverResponse(redirectResponse);
        if (!body.empty())
            deliverData(body);
        deliverFinish();
        return;
    }
    if (++redirectCount_ > detail::kMaximumRedirects) {
        deliverFailure(makeURLError(kURLErrorHTTPTooManyRedirects, next->url(), "too many HTTP redirects"));
        return;
    }
    if (auto error = detail::validateRequest(*next)) {
        deliverFailure(*error);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        currentRequest_ = *next;
    }
    ConnectionEngine::shared().add(shared_from_this(), std::move(*next));
}

fnd::Result<fnd::Data> URLConnection::sendSynchronousRequest(const URLRequest& request,
                                                             URLResponse* response) {
    detail::CurlMulti multi;
    URLRequest current = request;
    for (int redirects = 0;; ++redirects) {
        if (auto invalid = detail::validateRequest(current))
            return std::move(*invalid);
        detail::CurlTransfer transfer(current);
        multi.add(transfer);
        std::optional<URLResponse> head;
        fnd::Data body;
        while (transfer.state() == detail::CurlTransfer::State::Running) {
            multi.perform();
            if (auto r = transfer.takeResponse())
                head = std::move(r);
            fnd::Data chunk = transfer.takeData();
            body.insert(body.end(), chunk.begin(), chunk.end());
            auto now = detail::CurlTransfer::Clock::now();
            if (transfer.state() == detail::CurlTransfer::State::Running && !transfer.checkIdle(now))
                multi.poll(std::min(0.5, transfer.secondsUntilIdleTimeout(now)) + 0.001);
        }
        if (auto r = transfer.takeResponse())
            head = std::move(r);
        fnd::Data chunk = transfer.takeData();
        body.insert(body.end(), chunk.begin(), chunk.end());
        multi.remove(transfer);

        switch (transfer.state()) {
        case detail::CurlTransfer::State::Failed:
            return transfer.error();
        case detail::CurlTransfer::State::Redirect:
            if (redirects + 1 > detail::kMaximumRedirects)
                return makeURLError(kURLErrorHTTPTooManyRedirects, transfer.redirectRequest().url(),
                                    "too many HTTP redirects");
            current = transfer.redirectRequest();
            continue;
        default:
            if (response && head)
                *response = std::move(*head);
            return body;
        }
    }
}

} // namespace net
