#pragma once

#include <atomic>
#include <cstdint>
#include <sched.h>
#include <utility>

namespace sys {

// A list that signal handlers can read while other threads change it.
// Writers (append, remove) serialise on a spin lock; readers take no lock:
// they announce themselves in an atomic reader count and walk the list from
// the oldest entry along published links. A node is fully written before a
// single compare-and-swap publishes it, so a reader sees the old or the new
// chain, and a removed node is freed only once the readers that were
// walking when it was unlinked have finished. A crash on a thread that holds
// the writer lock therefore cannot block a reader.
//
// Readers are counted in one of two counts: a remover switches new readers
// to the other count before it waits for one to drain, so a steady stream
// of readers cannot keep it waiting.
template <typename T> class AsyncSafeList {
public:
    struct Node {
        T value;
        std::atomic<Node*> next{nullptr};
        Node* previous = nullptr;

        explicit Node(T v) : value(std::move(v)) {}
    };

    AsyncSafeList() = default;
    ~AsyncSafeList() {
        Node* node = head_.load(std::memory_order_acquire);
        while (node) {
            Node* next = node->next.load(std::memory_order_relaxed);
            delete node;
            node = next;
        }
    }
    AsyncSafeList(const AsyncSafeList&) = delete;
    AsyncSafeList& operator=(const AsyncSafeList&) = delete;

    static_assert(std::atomic<Node*>::is_always_lock_free);
    static_assert(std::atomic<std::int32_t>::is_always_lock_free);

    // Appends at the newest end (allocates: never from a signal handler).
    void append(T value) {
        Node* node = new Node(std::move(value));
        std::atomic_thread_fence(std::memory_order_seq_cst);
        lock();
        Node* tail = tail_;
        if (tail) {
            Node* expected = nullptr;
            tail->next.compare_exchange_strong(expected, node, std::memory_order_seq_cst);
            node->previous = tail;
        } else {
            Node* expected = nullptr;
            head_.compare_exchange_strong(expected, node, std::memory_order_seq_cst);
        }
        tail_ = node;
        unlock();
    }

    // Removes the oldest entry for which `matches(value)` holds, waits until
    // no reader walks the list and destroys it. Returns whether one was found.
    template <typename Matches> bool remove(Matches&& matches) {
        lock();
        Node* node = head_.load(std::memory_order_acquire);
        while (node && !matches(node->value))
            node = node->next.load(std::memory_order_acquire);
        if (!node) {
            unlock();
            return false;
        }
        Node* next = node->next.load(std::memory_order_acquire);
        if (node == head_.load(std::memory_order_acquire)) {
            Node* expected = node;
            head_.compare_exchange_strong(expected, next, std::memory_order_seq_cst);
        } else {
            Node* expected = node;
            node->previous->next.compare_exchange_strong(expected, next, std::memory_order_seq_cst);
        }
        if (next)
            next->previous = node->previous;
        else
            tail_ = node->previous;
        // Readers that start from now on cannot reach the node; wait for
        // those that may have. Two switches: a reader that read which count
        // to use before the first one may still be counted in either.
        for (int phase = 0; phase < 2; ++phase) {
            const int draining = current_.fetch_xor(1, std::memory_order_seq_cst);
            while (readers_[draining].load(std::memory_order_seq_cst) > 0)
                sched_yield();
        }
        delete node;
        unlock();
        return true;
    }

    // Readers: between beginRead() and endRead(), nodes reached through
    // first() and next() stay valid. endRead() takes what beginRead() returned.
    int beginRead() const {
        const int count = current_.load(std::memory_order_seq_cst);
        readers_[count].fetch_add(1, std::memory_order_seq_cst);
        return count;
    }
    void endRead(int token) const { readers_[token].fetch_sub(1, std::memory_order_seq_cst); }
    const Node* first() const { return head_.load(std::memory_order_acquire); }
    static const Node* next(const Node* node) { return node->next.load(std::memory_order_acquire); }

    // beginRead() and endRead() for a scope.
    class ReadGuard {
    public:
        explicit ReadGuard(const AsyncSafeList& list) : list_(list), token_(list.beginRead()) {}
        ~ReadGuard() { list_.endRead(token_); }
        ReadGuard(const ReadGuard&) = delete;
        ReadGuard& operator=(const ReadGuard&) = delete;

    private:
        const AsyncSafeList& list_;
        int token_;
    };

private:
    // Writers only (never signal handlers), so waiting may yield.
    void lock() {
        while (lock_.test_and_set(std::memory_order_acquire))
            sched_yield();
    }
    void unlock() { lock_.clear(std::memory_order_release); }

    std::atomic_flag lock_ = ATOMIC_FLAG_INIT;
    std::atomic<Node*> head_{nullptr};
    Node* tail_ = nullptr;
    mutable std::atomic<int> current_{0};
    mutable std::atomic<std::int32_t> readers_[2] = {0, 0};
};

} // namespace sys
