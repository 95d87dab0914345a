#include "StoreTestModel.h"
#include "platform/data/FetchedResultsController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

#include <atomic>
#include <future>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace storetest;

// Counts what the results controller reports, and where.
struct ResultsCounter : data::FetchedResultsControllerDelegate {
    std::atomic<int> changes{0};
    std::atomic<int> offMainThread{0};
    void controllerDidChangeContent(data::FetchedResultsController&) override {
        ++changes;
        if (!fnd::RunLoop::isMainThread())
            ++offMainThread;
    }
};

class ContextStressTest : public StoreFixture {};

// Several private contexts save on their own threads, each save merged into
// the main context before the save returns, while the main thread reads
// the main context (a fetch, relationships, a results controller) and now
// and then waits for one of the private contexts, whose thread may be
// waiting for the main thread's merge at that moment. No deadlock, no data
// race (run under ThreadSanitizer), the main context changes only on the
// main thread (its results controller reports there), and it ends up as the
// stores hold it.
TEST_F(ContextStressTest, PrivateSavesMergeIntoTheMainContextWhileItReads) {
    constexpr int kWorkers = 4;
    constexpr int kIterations = 10000; // saves, over all workers
    constexpr std::size_t kKept = 6;   // contacts each worker keeps; older ones are deleted

    ResultsCounter counter;
    auto delegate = std::shared_ptr<ResultsCounter>(&counter, [](ResultsCounter*) {});
    data::FetchedResultsController results(
        data::FetchRequest("EventView", nullptr,
                           {data::SortDescriptor("sortDate"), data::SortDescriptor("name")}),
        context);
    results.setDelegate(delegate);
    context->performAndWait([&] { ASSERT_TRUE(testsupport::succeeded(results.performFetch())); });

    // Half of the workers merge inside the main context's performAndWait,
    // the others call the merge directly: both run it on the main thread.
    std::vector<std::shared_ptr<Ctx>> workers;
    std::vector<fnd::ObserverToken> merges;
    for (int w = 0; w < kWorkers; ++w) {
        workers.push_back(makeContext(Ctx::ConcurrencyType::PrivateQueue));
        std::weak_ptr<Ctx> main = context;
        const bool direct = w % 2 == 1;
        merges.push_back(fnd::NotificationCenter::defaultCenter().addObserver(
            data::kContextDidSaveNotification, workers.back().get(),
            [main, direct](const fnd::Notification& n) {
                auto c = main.lock();
                if (!c)
                    return;
                if (direct)
                    c->mergeChangesFromContextDidSaveNotification(n);
                else
                    c->performAndWait([&] { c->mergeChangesFromContextDidSaveNotification(n); });
            }));
    }
    testsupport::Watchdog watchdog("deadlock between private saves and the main context", 300);

    std::atomic<int> running{kWorkers};
    std::atomic<int> failures{0};
    std::vector<std::future<void>> threads;
    for (int w = 0; w < kWorkers; ++w)
        threads.push_back(std::async(std::launch::async, [&, w] {
            Ctx& worker = *workers[w];
            std::vector<data::ManagedObjectID> mine;
            for (int i = w; i < kIterations; i += kWorkers) {
                worker.performAndWait([&] {
                    auto contact = addContact(worker, "W" + std::to_string(w), "N" + std::to_string(i), w,
                                              20260101 + i % 365);
                    mine.push_back(contact->objectID());
                    if (i % 3 == 0 && mine.size() > 1) {
                        auto earlier = worker.existingObjectWithID(mine[mine.size() - 2]);
                        if (earlier)
                            (*earlier)->setString("lastName", "R" + std::to_string(i));
                    }
                    if (mine.size() > kKept) {
                        if (auto oldest = worker.existingObjectWithID(mine.front()))
                            worker.deleteObject(*oldest);
                        mine.erase(mine.begin());
                    }
                    if (!worker.save())
                        ++failures;
                    // Objects saved long ago need not stay registered here.
                    if (i % 64 == w)
                        worker.reset();
                });
            }
            --running;
        }));

    // The main thread reads, runs its queue (where the merges come), and
    // sometimes waits for a worker while that worker may wait for it.
    int rounds = 0;
    int enteredMidBlock = 0;
    while (running > 0) {
        context->performAndWait([&] {
            auto rows = context->executeFetchRequest(
                data::FetchRequest("EventView", nullptr, {data::SortDescriptor("sortDate")}));
            ASSERT_TRUE(testsupport::succeeded(rows));
            for (const auto& row : *rows)
                if (auto event = row->object("event"))
                    if (auto contact = event->object("contact"))
                        (void)contact->stringValue("lastName");
            for (const auto& row : results.fetchedObjects())
                (void)row->stringValue("name");
        });
        if (++rounds % 16 == 0) {
            Ctx& worker = *workers[rounds / 16 % kWorkers];
            worker.performAndWait([&] {
                // Between two of the worker's blocks, each of which saves.
                if (worker.hasChanges())
                    ++enteredMidBlock;
                (void)worker.registeredObjects();
            });
        }
        fnd::RunLoop::main().runUntilIdle();
    }
    for (auto& t : threads)
        t.get();
    fnd::RunLoop::main().runUntilIdle();
    for (auto token : merges)
        fnd::NotificationCenter::defaultCenter().removeObserver(token);

    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(enteredMidBlock, 0) << "two threads were inside a worker's context";
    EXPECT_GT(counter.changes.load(), 0);
    EXPECT_EQ(counter.offMainThread.load(), 0) << "the main context changes on the main thread only";
    // The main context shows what the store holds, and the controller with it.
    auto fresh = makeContext(Ctx::ConcurrencyType::PrivateQueue);
    std::multiset<std::string> stored, shown;
    for (const auto& c : fetch(*fresh, "Contact"))
        stored.insert(c->stringValue("firstName").value_or("") + " " +
                      c->stringValue("lastName").value_or(""));
    context->performAndWait([&] {
        EXPECT_FALSE(context->hasChanges());
        for (const auto& c : fetch(*context, "Contact")) {
            shown.insert(c->stringValue("firstName").value_or("") + " " +
                         c->stringValue("lastName").value_or(""));
            EXPECT_EQ(c->objectCount("events"), 1u);
        }
        EXPECT_EQ(results.fetchedObjects().size(), stored.size());
    });
    EXPECT_EQ(stored.size(), kWorkers * kKept);
    EXPECT_EQ(shown, stored);
}

} // namespace
