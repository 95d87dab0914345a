/*
 * Keeps observers as shared entries in a vector guarded by one mutex, in registration order.
 * post() copies the matching entries under the lock and calls them after releasing it, skipping
 * any whose removed flag is set by then. removeObserver() sets that flag, erases the entry and
 * drops its reference, so an entry copied by a running post stays alive until that post lets it
 * go. Tokens come from a counter read under the same lock.
 */
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <atomic>

namespace fnd {

struct NotificationCenter::Entry {
    ObserverToken token;
    std::string name;
    const void* object;
    std::function<void(const Notification&)> fn;
    // Atomic because posts read it after leaving the lock while another thread may be removing the
    // entry.
    std::atomic<bool> removed{false};

    bool matches(std::string_view postedName, const void* sender) const {
        // An empty stored name or a null stored object acts as a wildcard; the posted name and
        // sender are compared as given.
        return (name.empty() || name == postedName) && (object == nullptr || object == sender);
    }
};

NotificationCenter::NotificationCenter() = default;
NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never destroyed: observers may be removed from static destructors.
    static NotificationCenter* center = new NotificationCenter;
    return *center;
}

ObserverToken NotificationCenter::addObserver(std::string name, const void* object,
                                              std::function<void(const Notification&)> fn) {
    auto entry = std::make_shared<Entry>();
    entry->name = std::move(name);
    entry->object = object;
    entry->fn = std::move(fn);
    std::lock_guard lock(mutex_);
    // The counter starts at 1 and only grows, so tokens are unique and never 0.
    entry->token = nextToken_++;
    entries_.push_back(entry);
    return entry->token;
}

void NotificationCenter::removeObserver(ObserverToken token) {
    std::shared_ptr<Entry> removed;
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(entries_.begin(), entries_.end(), [&](auto& e) { return e->token == token; });
        if (it == entries_.end())
            return;
        removed = std::move(*it);
        // Set before erasing so that a post which already copied this entry skips it.
        removed->removed.store(true);
        entries_.erase(it);
    }
    // The callback (and what it captured) goes when the last post holding the
    // entry lets it go, outside the lock.
}

bool NotificationCenter::hasObservers(std::string_view name, const void* object) const {
    std::lock_guard lock(mutex_);
    for (const auto& e : entries_)
        if (e->matches(name, object) && !e->removed.load())
            return true;
    return false;
}

void NotificationCenter::post(const Notification& n) {
    std::vector<std::shared_ptr<Entry>> matching;
    {
        std::lock_guard lock(mutex_);
        // Copied under the lock so callbacks can add or remove observers without invalidating this
        // loop.
        for (auto& e : entries_)
            if (e->matches(n.name, n.object))
                matching.push_back(e);
    }
    // Callbacks run without the lock: they may post, add and remove observers.
    for (auto& e : matching)
        if (!e->removed.load())
            e->fn(n);
}

void NotificationCenter::post(std::string name, const void* object, Dictionary userInfo) {
    Notification n;
    n.name = std::move(name);
    n.object = object;
    n.userInfo = std::move(userInfo);
    post(n);
}

} // namespace fnd
