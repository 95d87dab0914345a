#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/ui/Application.h"
#include "platform/ui/View.h"
#include "tests/ui/UiTestSupport.h"

#include <algorithm>
#include <functional>
#include <set>
#include <thread>
#include <vector>

namespace {

class ThreadRulesTest : public UiTest {};

void onAnotherThread(const std::function<void()>& fn) {
    std::thread(fn).join();
}

// What belongs to the main thread ends the process when another thread uses
// it, naming the function, before it can corrupt anything.
TEST_F(ThreadRulesTest, MainThreadObjectsUsedFromAnotherThreadStopTheProcess) {
    if (!fnd::kDCheckIsOn)
        GTEST_SKIP() << "this build has no checks";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto view = std::make_shared<ui::View>(ui::Rect(0, 0, 10, 10));
    auto child = std::make_shared<ui::View>();
    struct Case {
        const char* what;
        std::function<void()> use;
        const char* message;
    };
    const Case cases[] = {
        {"application", [] { ui::Application::shared().setApplicationIconBadgeNumber(3); },
         "Application::setApplicationIconBadgeNumber.* called off the main thread"},
        {"application state", [] { (void)ui::Application::shared().applicationState(); },
         "Application::applicationState.* called off the main thread"},
        {"new view", [] { std::make_shared<ui::View>(); }, "View::View.* called off the main thread"},
        {"view tree", [view, child] { view->addSubview(child); },
         "View::addSubview.* called off the main thread"},
        {"view layout", [view] { view->setNeedsLayout(); },
         "View::setNeedsLayout.* called off the main thread"},
        {"run loop", [] { fnd::RunLoop::main().runUntilIdle(); },
         "RunLoop::runUntilIdle.* called off the main thread"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DEATH(onAnotherThread(c.use), c.message);
    }
}

// Background tasks are begun and ended by work on queues: the record stays
// whole whatever threads use it, and identifiers are never handed out twice.
TEST_F(ThreadRulesTest, BackgroundTasksFromAnyThread) {
    auto& app = ui::Application::shared();
    constexpr int kThreads = 8;
    constexpr int kTasksEach = 2000;
    std::vector<std::vector<dev::BackgroundTaskIdentifier>> ids(kThreads);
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

    std::set<dev::BackgroundTaskIdentifier> unique;
    for (const auto& mine : ids)
        for (auto id : mine) {
            EXPECT_NE(id, dev::kInvalidBackgroundTask);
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
