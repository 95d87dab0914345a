#include "calendarlib/CWNetworkQueue.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <thread>

namespace cw {

struct CWNetworkQueue::State : std::enable_shared_from_this<State> {
    struct Entry {
        std::shared_ptr<CWHTTPRequest> request;
        std::uint64_t observer = 0;
        bool running = false;
    };

    mutable std::mutex mutex;
    std::vector<Entry> entries; // in the order added
    int maxConcurrent = kDefaultMaxConcurrentOperationCount;

    int limit() const {
        if (maxConcurrent > 0) {
            return maxConcurrent;
        }
        return static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
    }

    // Starts queued requests while places are free (outside the lock: a
    // start tells the observers, and a cancelled request may finish at once).
    void startMore() {
        std::vector<std::shared_ptr<CWHTTPRequest>> starting;
        {
            std::lock_guard lock(mutex);
            int running = static_cast<int>(
                std::count_if(entries.begin(), entries.end(), [](const Entry& e) { return e.running; }));
            for (auto& e : entries) {
                if (running >= limit()) {
                    break;
                }
                if (!e.running) {
                    e.running = true;
                    ++running;
                    starting.push_back(e.request);
                }
            }
        }
        for (auto& request : starting) {
            request->start();
        }
    }

    void finished(CWHTTPRequest* request) {
        std::shared_ptr<CWHTTPRequest> done;
        std::uint64_t observer = 0;
        {
            std::lock_guard lock(mutex);
            auto it = std::find_if(entries.begin(), entries.end(),
                                   [request](const Entry& e) { return e.request.get() == request; });
            if (it == entries.end()) {
                return;
            }
            done = std::move(it->request);
            observer = it->observer;
            entries.erase(it);
        }
        done->removeStateObserver(observer);
        startMore();
    }
};

const std::shared_ptr<CWNetworkQueue>& CWNetworkQueue::sharedNetworkQueue() {
    static const std::shared_ptr<CWNetworkQueue> queue = [] {
        auto q = std::make_shared<CWNetworkQueue>();
        q->setMaxConcurrentOperationCount(4);
        return q;
    }();
    return queue;
}

std::shared_ptr<CWNetworkQueue> CWNetworkQueue::networkQueue() {
    return std::make_shared<CWNetworkQueue>();
}

CWNetworkQueue::CWNetworkQueue() : state_(std::make_shared<State>()) {}

CWNetworkQueue::~CWNetworkQueue() {
    cancelAllOperations();
}

int CWNetworkQueue::maxConcurrentOperationCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->maxConcurrent;
}

void CWNetworkQueue::setMaxConcurrentOperationCount(int n) {
    {
        std::lock_guard lock(state_->mutex);
        state_->maxConcurrent = n;
    }
    state_->startMore();
}

bool CWNetworkQueue::addOperation(const std::shared_ptr<CWHTTPRequest>& request) {
    if (!request || !request->isReady()) {
        return false;
    }
    {
        std::lock_guard lock(state_->mutex);
        for (const auto& e : state_->entries) {
            if (e.request == request) {
                return false;
            }
        }
        state_->entries.push_back({request, 0, false});
    }
    // Outside the queue's lock: a request tells its observers under its own
    // lock, and the queue's observer takes the queue's.
    std::weak_ptr<State> weak = state_;
    const std::uint64_t observer =
        request->addStateObserver([weak](CWHTTPRequest& r, const std::string& key, bool didChange) {
            if (didChange && key == "isFinished" && r.isFinished()) {
                if (auto state = weak.lock()) {
                    state->finished(&r);
                }
            }
        });
    {
        std::lock_guard lock(state_->mutex);
        for (auto& e : state_->entries) {
            if (e.request == request) {
                e.observer = observer;
            }
        }
    }
    // Another request's end may have started this one before its observer
    // was in place, and a cancelled request finishes at once.
    if (request->isFinished()) {
        state_->finished(request.get());
    }
    state_->startMore();
    return true;
}

std::vector<std::shared_ptr<CWHTTPRequest>> CWNetworkQueue::operations() const {
    std::lock_guard lock(state_->mutex);
    std::vector<std::shared_ptr<CWHTTPRequest>> out;
    for (const auto& e : state_->entries) {
        out.push_back(e.request);
    }
    return out;
}

std::size_t CWNetworkQueue::operationCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->entries.size();
}

void CWNetworkQueue::cancelAllOperations() {
    for (auto& request : operations()) {
        request->cancel();
    }
}

void CWNetworkQueue::reset() {
    for (auto& request : operations()) {
        request->cancel();
    }
    cancelAllOperations();
}

} // namespace cw
