#include "platform/device/ScopedBackgroundTask.h"

#include "platform/device/BackgroundTasks.h"

#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <utility>

namespace {

std::size_t openTasks() {
    return dev::BackgroundTasks::shared().count();
}

// A task lives exactly as long as its holder, whichever thread lets it go,
// and a move hands it on without ending it.
TEST(ScopedBackgroundTaskTest, EndsWithItsLastHolder) {
    const std::size_t before = openTasks();
    {
        dev::ScopedBackgroundTask task;
        EXPECT_NE(task.identifier(), dev::kInvalidBackgroundTask);
        EXPECT_EQ(openTasks(), before + 1);

        dev::ScopedBackgroundTask moved = std::move(task);
        EXPECT_EQ(task.identifier(), dev::kInvalidBackgroundTask);
        EXPECT_EQ(openTasks(), before + 1) << "moving does not end it";

        dev::ScopedBackgroundTask other;
        moved = std::move(other);
        EXPECT_EQ(openTasks(), before + 1) << "the replaced task ended, the new one is open";
        moved.end();
        moved.end();
        EXPECT_EQ(openTasks(), before);
    }
    EXPECT_EQ(openTasks(), before);

    auto shared = std::make_shared<dev::ScopedBackgroundTask>();
    std::thread([held = std::move(shared)]() mutable { held.reset(); }).join();
    EXPECT_EQ(openTasks(), before) << "ended on the worker thread";
}

// The expiration handler runs when the system's time runs out; the handler
// may end the task it belongs to.
TEST(ScopedBackgroundTaskTest, ExpirationHandlerRuns) {
    const std::size_t before = openTasks();
    auto task = std::make_unique<dev::ScopedBackgroundTask>();
    int expired = 0;
    *task = dev::ScopedBackgroundTask([&] {
        ++expired;
        task->end();
    });
    dev::BackgroundTasks::shared().expire();
    EXPECT_EQ(expired, 1);
    EXPECT_EQ(openTasks(), before);
    dev::BackgroundTasks::shared().expire();
    EXPECT_EQ(expired, 1) << "an ended task has no handler left to run";
}

} // namespace
