#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace kinlink {

// A bounded in-memory cache by key: at most `countLimit` entries (0: no
// limit) whose costs add up to at most `totalCostLimit` (0: no limit); the
// least recently used ones leave first, each told to the eviction callback
// (outside the cache's lock). Safe from any thread.
template <typename Value> class KLMemoryCache {
public:
    using EvictionCallback = std::function<void(const std::string& key, Value& value)>;

    void setCountLimit(std::size_t limit) {
        std::unique_lock lock(mutex_);
        countLimit_ = limit;
        trim(lock);
    }
    std::size_t countLimit() const {
        std::lock_guard lock(mutex_);
        return countLimit_;
    }
    void setTotalCostLimit(std::size_t limit) {
        std::unique_lock lock(mutex_);
        totalCostLimit_ = limit;
        trim(lock);
    }
    std::size_t totalCostLimit() const {
        std::lock_guard lock(mutex_);
        return totalCostLimit_;
    }
    void setEvictionCallback(EvictionCallback callback) {
        std::lock_guard lock(mutex_);
        onEvict_ = std::move(callback);
    }

    std::optional<Value> get(const std::string& key) {
        std::lock_guard lock(mutex_);
        auto it = index_.find(key);
        if (it == index_.end())
            return std::nullopt;
        order_.splice(order_.begin(), order_, it->second);
        return it->second->value;
    }
    bool contains(const std::string& key) const {
        std::lock_guard lock(mutex_);
        return index_.count(key) != 0;
    }
    void set(const std::string& key, Value value, std::size_t cost = 0) {
        std::unique_lock lock(mutex_);
        eraseLocked(key);
        order_.push_front(Node{key, std::move(value), cost});
        index_.emplace(key, order_.begin());
        totalCost_ += cost;
        trim(lock);
    }
    // Takes the entry out without telling the eviction callback.
    std::optional<Value> take(const std::string& key) {
        std::lock_guard lock(mutex_);
        auto it = index_.find(key);
        if (it == index_.end())
            return std::nullopt;
        Value value = std::move(it->second->value);
        eraseLocked(key);
        return value;
    }
    void remove(const std::string& key) {
        std::lock_guard lock(mutex_);
        eraseLocked(key);
    }
    // Empties the cache without telling the eviction callback.
    void clear() {
        std::lock_guard lock(mutex_);
        order_.clear();
        index_.clear();
        totalCost_ = 0;
    }

private:
    struct Node {
        std::string key;
        Value value;
        std::size_t cost;
    };

    void eraseLocked(const std::string& key) {
        auto it = index_.find(key);
        if (it == index_.end())
            return;
        totalCost_ -= it->second->cost;
        order_.erase(it->second);
        index_.erase(it);
    }
    // Evicts over the limits; the callback runs unlocked.
    void trim(std::unique_lock<std::mutex>& lock) {
        std::list<Node> evicted;
        while (!order_.empty() && ((countLimit_ && order_.size() > countLimit_) ||
                                   (totalCostLimit_ && totalCost_ > totalCostLimit_))) {
            auto last = std::prev(order_.end());
            totalCost_ -= last->cost;
            index_.erase(last->key);
            evicted.splice(evicted.end(), order_, last);
        }
        if (evicted.empty() || !onEvict_)
            return;
        EvictionCallback callback = onEvict_;
        lock.unlock();
        for (Node& node : evicted)
            callback(node.key, node.value);
        lock.lock();
    }

    mutable std::mutex mutex_;
    std::list<Node> order_; // most recent first
    std::unordered_map<std::string, typename std::list<Node>::iterator> index_;
    std::size_t countLimit_ = 0;
    std::size_t totalCostLimit_ = 0;
    std::size_t totalCost_ = 0;
    EvictionCallback onEvict_;
};

} // namespace kinlink
