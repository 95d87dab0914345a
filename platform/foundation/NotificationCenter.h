#pragma once

#include "platform/foundation/Value.h"

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace fnd {

// A broadcast message: its name, the sender, user info and typed extras. The
// center only compares the sender's address with what observers asked for;
// an observer that knows what posts a name may use the sender through it
// while the post runs (the poster keeps it alive until post() returns).
struct Notification {
    std::string name;
    const void* object = nullptr;
    Dictionary userInfo;
    std::any payload;
};

using ObserverToken = std::uint64_t;

// Delivers notifications to the observers registered for them. Posting is
// synchronous: every matching observer runs on the posting thread before
// post() returns, in registration order. Safe to use from any thread.
//
// Removing an observer (from any thread, also from inside a callback of the
// same post) means it is not called again by any post that has not already
// started calling it; a callback already running on another thread may still
// finish after removeObserver() returns, so removeObserver() never blocks on
// another thread (no deadlock when that callback waits for the remover).
class NotificationCenter {
public:
    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    static NotificationCenter& defaultCenter();

    // An empty name matches every name; a null object matches every sender.
    // Returns a token (never 0) for removeObserver().
    ObserverToken addObserver(std::string name, const void* object,
                              std::function<void(const Notification&)> fn);
    // Unknown or already removed tokens are ignored.
    void removeObserver(ObserverToken token);

    // Whether a post of `name` by `object` would reach an observer now: a
    // poster may leave out what nobody would receive.
    bool hasObservers(std::string_view name, const void* object) const;

    void post(const Notification& n);
    void post(std::string name, const void* object = nullptr, Dictionary userInfo = {});

private:
    friend class NotificationCenterTestApi; // tests check that observers went away
    struct Entry;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Entry>> entries_;
    ObserverToken nextToken_ = 1;
};

} // namespace fnd
