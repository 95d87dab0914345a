#include "platform/foundation/NotificationCenter.h"
#include "tests/support/foundation/NotificationCenterTestApi.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using fnd::Notification;
using fnd::NotificationCenter;
using fnd::ObserverToken;

namespace {

struct Registration {
    const char* name;
    int object; // 0 = any sender, else index into senders
};

struct MatchCase {
    const char* name;
    int object;
    std::vector<int> expected; // observers called, in registration order
};

TEST(NotificationCenter, DeliversByNameAndSenderInRegistrationOrder) {
    NotificationCenter center;
    int senderA = 0, senderB = 0;
    const void* senders[] = {nullptr, &senderA, &senderB};
    const std::vector<Registration> observers = {
        {"Saved", 0}, {"Saved", 1}, {"", 0}, {"", 2}, {"Deleted", 1},
    };
    std::vector<int> calls;
    for (std::size_t i = 0; i < observers.size(); ++i)
        center.addObserver(observers[i].name, senders[observers[i].object],
                           [&calls, i](const Notification&) { calls.push_back(int(i)); });
    const std::vector<MatchCase> cases = {
        {"Saved", 0, {0, 2}},   {"Saved", 1, {0, 1, 2}}, {"Saved", 2, {0, 2, 3}},
        {"Deleted", 1, {2, 4}}, {"Deleted", 2, {2, 3}},  {"Other", 0, {2}},
    };
    for (const auto& c : cases) {
        calls.clear();
        center.post(c.name, senders[c.object]);
        EXPECT_EQ(calls, c.expected) << c.name << " from sender " << c.object;
    }
}

TEST(NotificationCenter, PassesUserInfoAndPayload) {
    NotificationCenter center;
    std::string seenName;
    fnd::Value seenValue;
    std::vector<int> seenPayload;
    center.addObserver("Changed", nullptr, [&](const Notification& n) {
        seenName = n.name;
        seenValue = n.userInfo.get("key");
        if (auto* p = std::any_cast<std::vector<int>>(&n.payload))
            seenPayload = *p;
    });
    Notification n;
    n.name = "Changed";
    n.userInfo.set("key", fnd::Value("value"));
    n.payload = std::vector<int>{1, 2, 3};
    center.post(n);
    EXPECT_EQ(seenName, "Changed");
    EXPECT_EQ(seenValue, fnd::Value("value"));
    EXPECT_EQ(seenPayload, (std::vector<int>{1, 2, 3}));
}

TEST(NotificationCenter, ObserversRemovedOrAddedDuringAPost) {
    NotificationCenter center;
    std::string log;
    ObserverToken second = 0, self = 0, added = 0;
    center.addObserver("N", nullptr, [&](const Notification&) {
        log += 'a';
        center.removeObserver(second); // not called by this post any more
        if (!added)
            added = center.addObserver("N", nullptr, [&](const Notification&) { log += 'd'; });
    });
    second = center.addObserver("N", nullptr, [&](const Notification&) { log += 'b'; });
    self = center.addObserver("N", nullptr, [&](const Notification&) {
        log += 'c';
        center.removeObserver(self); // removes itself while running
        center.post("M");            // posting from a callback
    });
    center.post("N");
    EXPECT_EQ(log, "ac"); // the observer added meanwhile waits for the next post
    log.clear();
    center.post("N");
    EXPECT_EQ(log, "ad");
    EXPECT_EQ(fnd::NotificationCenterTestApi::observerCount(center), 2u);
    center.removeObserver(self); // twice: ignored
    center.removeObserver(9999);
}

TEST(NotificationCenter, RemovalFromAnotherThreadStopsDeliveryOfAPostInProgress) {
    NotificationCenter center;
    std::mutex mutex;
    std::condition_variable cv;
    bool firstRunning = false, removed = false;
    std::atomic<bool> secondCalled{false};
    center.addObserver("N", nullptr, [&](const Notification&) {
        std::unique_lock lock(mutex);
        firstRunning = true;
        cv.notify_all();
        cv.wait_for(lock, std::chrono::seconds(10), [&] { return removed; });
    });
    ObserverToken second =
        center.addObserver("N", nullptr, [&](const Notification&) { secondCalled = true; });
    std::thread poster([&] { center.post("N"); });
    {
        std::unique_lock lock(mutex);
        cv.wait_for(lock, std::chrono::seconds(10), [&] { return firstRunning; });
    }
    center.removeObserver(second);
    {
        std::lock_guard lock(mutex);
        removed = true;
        cv.notify_all();
    }
    poster.join();
    EXPECT_FALSE(secondCalled);
}

TEST(NotificationCenter, ConcurrentPostsAndRegistrations) {
    NotificationCenter center;
    std::atomic<long> delivered{0};
    center.addObserver("N", nullptr, [&](const Notification&) { ++delivered; });
    std::atomic<bool> stop{false};
    std::thread churn([&] {
        while (!stop) {
            auto t = center.addObserver("N", nullptr, [](const Notification&) {});
            center.removeObserver(t);
        }
    });
    std::vector<std::thread> posters;
    for (int i = 0; i < 4; ++i)
        posters.emplace_back([&] {
            for (int k = 0; k < 2000; ++k)
                center.post("N");
        });
    for (auto& t : posters)
        t.join();
    stop = true;
    churn.join();
    EXPECT_EQ(delivered.load(), 8000);
    EXPECT_EQ(fnd::NotificationCenterTestApi::observerCount(center), 1u);
}

} // namespace
