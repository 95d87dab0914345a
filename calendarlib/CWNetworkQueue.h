#pragma once

// A queue that runs HTTP requests, at most so many at a time: it starts a
// request when a place is free and learns from the request's state changes
// when it finished. The shared queue runs 4 at a time.

#include "calendarlib/CWHTTPRequest.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace cw {

class CWNetworkQueue {
public:
    // The platform's default: as many as the machine has cores (at least 2).
    static constexpr int kDefaultMaxConcurrentOperationCount = -1;

    // Made on first use, for the life of the process; at most 4 requests at a time.
    static const std::shared_ptr<CWNetworkQueue>& sharedNetworkQueue();
    // A new queue with the default concurrency.
    static std::shared_ptr<CWNetworkQueue> networkQueue();

    CWNetworkQueue();
    // Cancels what it still holds.
    ~CWNetworkQueue();
    CWNetworkQueue(const CWNetworkQueue&) = delete;
    CWNetworkQueue& operator=(const CWNetworkQueue&) = delete;

    int maxConcurrentOperationCount() const;
    void setMaxConcurrentOperationCount(int n);

    // Only a ready request that is in no queue is taken; false otherwise.
    bool addOperation(const std::shared_ptr<CWHTTPRequest>& request);
    // Queued and running, in the order added.
    std::vector<std::shared_ptr<CWHTTPRequest>> operations() const;
    std::size_t operationCount() const;
    // Cancels every request (a cancelled queued one still passes through, reporting nothing).
    void cancelAllOperations();
    // Cancels each request of the list, then all.
    void reset();

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace cw
