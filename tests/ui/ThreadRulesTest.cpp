#include "platform/ui/Application.h"
#include "tests/ui/UiTestSupport.h"

#include <functional>
#include <set>
#include <thread>
#include <vector>

namespace {

class ThreadRulesTest : public UiTest {};

void onAnotherThread(const std::function<void()>& fn) {
    std::thread(fn).join();
}

// Background tasks are begun and ended by work on queues: the record stays
// whole whatever threads use it, and identifiers are never handed out twice.
TEST_F(ThreadRulesTest, BackgroundTasksFromAnyThread) {
    auto& app = ui::Application::shared();
    constexpr int kThreads = 8;
    constexpr int kTasksEach = 2000;
    std::vector<std::vector<ui::BackgroundTaskIdentifier>> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&app, &mine = ids[t]] {
            for (int i = 0; i < kTasksEach; ++i) {
                const auto id = app.beginBackgroundTask([] {});
                mine.push_back(id);
                if (i % 2 == 1)
                    app.endBackgroundTask(id);
            }
        });
    }
    // The system's time runs out meanwhile: handlers run while others begin.
    for (int i = 0; i < 20; ++i)
        app.expireBackgroundTasks();
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(app.backgroundTaskCount(), static_cast<std::size_t>(kThreads * kTasksEach / 2));

    std::set<ui::BackgroundTaskIdentifier> unique;
    for (const auto& mine : ids)
        for (auto id : mine) {
            EXPECT_NE(id, ui::kInvalidBackgroundTask);
            unique.insert(id);
        }
    EXPECT_EQ(unique.size(), static_cast<std::size_t>(kThreads * kTasksEach));

    onAnotherThread([&] {
        for (const auto& mine : ids)
            for (auto id : mine)
                app.endBackgroundTask(id);
    });
    EXPECT_EQ(app.backgroundTaskCount(), 0u);
}

} // namespace
