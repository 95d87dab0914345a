#include "StoreTestModel.h"

#include "platform/data/FetchedResultsController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

namespace {

using namespace storetest;
using data::IndexPath;
using data::ResultsChangeType;

std::string text(const std::optional<IndexPath>& p) {
    return p ? "[" + std::to_string(p->section) + "," + std::to_string(p->row) + "]" : "-";
}

const char* typeName(ResultsChangeType t) {
    switch (t) {
    case ResultsChangeType::Insert:
        return "insert";
    case ResultsChangeType::Delete:
        return "delete";
    case ResultsChangeType::Move:
        return "move";
    case ResultsChangeType::Update:
        return "update";
    }
    return "?";
}

// Writes down every callback as one line.
struct Recorder : data::FetchedResultsControllerDelegate {
    std::vector<std::string> calls;
    void controllerWillChangeContent(data::FetchedResultsController&) override { calls.push_back("will"); }
    void controllerDidChangeSection(data::FetchedResultsController&, const data::SectionInfo& s, std::size_t index,
                                    ResultsChangeType type) override {
        calls.push_back(std::string("section ") + typeName(type) + " " + std::to_string(index) + " " + s.name);
    }
    void controllerDidChangeObject(data::FetchedResultsController&, const std::shared_ptr<data::ManagedObject>& o,
                                   std::optional<IndexPath> from, ResultsChangeType type,
                                   std::optional<IndexPath> to) override {
        calls.push_back(std::string(typeName(type)) + " " + o->stringValue("name").value_or("?") + " " + text(from) +
                        " " + text(to));
    }
    void controllerDidChangeContent(data::FetchedResultsController&) override { calls.push_back("did"); }
    std::vector<std::string> take() { return std::exchange(calls, {}); }
};

class FetchedResultsControllerTest : public StoreFixture {
protected:
    ObjectPtr row(Ctx& ctx, const std::string& name, int section, int sortDate) {
        auto v = ctx.insertNewObject("EventView").value();
        v->setString("name", name);
        v->setBool("hidden", false);
        v->setInteger("section", section);
        v->setInteger("sortDate", sortDate);
        return v;
    }
    ObjectPtr find(Ctx& ctx, const std::string& name) { return fetch(ctx, "EventView", "name == %@", {name})[0]; }
    std::vector<std::string> layout(const data::FetchedResultsController& frc) {
        std::vector<std::string> out;
        for (const auto& s : frc.sections()) {
            std::string line = s.name + ":";
            for (const auto& o : s.objects)
                line += " " + o->stringValue("name").value_or("?");
            out.push_back(line);
        }
        return out;
    }
};

TEST_F(FetchedResultsControllerTest, ReportsInsertsMovesBetweenSectionsAndDeletesFromMergedSaves) {
    row(*context, "A", 20260401, 20260405);
    row(*context, "B", 20260401, 20260410);
    row(*context, "C", 20260501, 20260502);
    auto hidden = row(*context, "H", 20260401, 20260401);
    hidden->setBool("hidden", true);
    ASSERT_TRUE(context->save());

    data::FetchRequest request("EventView", data::Predicate::parse("hidden == NO").value(),
                               {data::SortDescriptor("section"), data::SortDescriptor("sortDate")});
    data::FetchedResultsController frc(request, context, "section");
    auto recorder = std::make_shared<Recorder>();
    frc.setDelegate(recorder);
    ASSERT_TRUE(frc.performFetch());
    EXPECT_EQ(layout(frc), (std::vector<std::string>{"20260401: A B", "20260501: C"}));
    EXPECT_EQ(frc.sections()[0].numberOfObjects(), 2u);

    auto worker = makeContext(Ctx::ConcurrencyType::PrivateQueue);
    auto token = fnd::NotificationCenter::defaultCenter().addObserver(
        data::kContextDidSaveNotification, worker.get(), [&](const fnd::Notification& n) {
            context->performAndWait([&] { context->mergeChangesFromContextDidSaveNotification(n); });
        });

    row(*worker, "D", 20260601, 20260605);
    ASSERT_TRUE(worker->save());
    EXPECT_EQ(recorder->take(),
              (std::vector<std::string>{"will", "section insert 2 20260601", "insert D - [2,0]", "did"}));

    auto b = find(*worker, "B");
    b->setInteger("section", 20260501);
    b->setInteger("sortDate", 20260501);
    ASSERT_TRUE(worker->save());
    EXPECT_EQ(recorder->take(), (std::vector<std::string>{"will", "move B [0,1] [1,0]", "did"}));
    EXPECT_EQ(layout(frc), (std::vector<std::string>{"20260401: A", "20260501: B C", "20260601: D"}));

    worker->deleteObject(find(*worker, "A"));
    ASSERT_TRUE(worker->save());
    EXPECT_EQ(recorder->take(),
              (std::vector<std::string>{"will", "section delete 0 20260401", "delete A [0,0] -", "did"}));

    find(*worker, "C")->setString("canonicalName", "c");  // stays in place
    find(*worker, "D")->setBool("hidden", true);          // leaves the results
    find(*worker, "H")->setBool("hidden", false);         // joins them
    ASSERT_TRUE(worker->save());
    EXPECT_EQ(recorder->take(), (std::vector<std::string>{"will", "section delete 1 20260601",
                                                          "section insert 0 20260401", "delete D [1,0] -",
                                                          "insert H - [0,0]", "update C [0,1] [1,1]", "did"}));
    EXPECT_EQ(layout(frc), (std::vector<std::string>{"20260401: H", "20260501: B C"}));
    EXPECT_EQ(frc.indexPathForObject(*find(*worker, "C")), (IndexPath{1, 1}));
    fnd::NotificationCenter::defaultCenter().removeObserver(token);

    // The context's own saves report too; a change that leaves the results as they were does not.
    row(*context, "E", 20260501, 20260503);
    ASSERT_TRUE(context->save());
    EXPECT_EQ(recorder->take(), (std::vector<std::string>{"will", "insert E - [1,2]", "did"}));
    auto other = context->insertNewObject("Contact").value();
    other->setString("firstName", "x");
    ASSERT_TRUE(context->save());
    EXPECT_TRUE(recorder->take().empty());
}

TEST_F(FetchedResultsControllerTest, UnsavedMainContextChangesReportAfterTheRunLoopPass) {
    fnd::RunLoop::main().bindToCurrentThread();
    row(*context, "A", 20260401, 20260405);
    ASSERT_TRUE(context->save());
    fnd::RunLoop::main().runUntilIdle();
    data::FetchedResultsController frc(data::FetchRequest("EventView", nullptr, {data::SortDescriptor("sortDate")}),
                                       context, "section");
    auto recorder = std::make_shared<Recorder>();
    frc.setDelegate(recorder);
    ASSERT_TRUE(frc.performFetch());
    row(*context, "B", 20260401, 20260406);
    find(*context, "A")->setInteger("sortDate", 20260410);
    EXPECT_TRUE(recorder->calls.empty());
    fnd::RunLoop::main().runUntilIdle();
    EXPECT_EQ(recorder->take(), (std::vector<std::string>{"will", "insert B - [0,0]", "move A [0,0] [0,1]", "did"}));
}

// Once its request's stop says to stop (the list will not be shown), the
// controller lets its results go: the next change of the context empties
// them, the delegate told as for a refetch, instead of sorting them again;
// later changes are not followed; a fetch fails with StoreInterrupted.
TEST_F(FetchedResultsControllerTest, OnceItsStopSaysSoTheResultsGoAndTheContextIsNoLongerFollowed) {
    row(*context, "A", 20260401, 20260405);
    row(*context, "B", 20260501, 20260502);
    ASSERT_TRUE(context->save());
    bool stop = false;
    data::FetchRequest request("EventView", nullptr,
                               {data::SortDescriptor("section"), data::SortDescriptor("sortDate")});
    request.stop = [&stop] { return stop; };
    data::FetchedResultsController frc(request, context, "section");
    auto recorder = std::make_shared<Recorder>();
    frc.setDelegate(recorder);
    ASSERT_TRUE(frc.performFetch());
    EXPECT_EQ(layout(frc), (std::vector<std::string>{"20260401: A", "20260501: B"}));

    stop = true;
    row(*context, "C", 20260401, 20260403);
    ASSERT_TRUE(context->save());
    EXPECT_EQ(recorder->take(), (std::vector<std::string>{"will", "did"}));
    EXPECT_TRUE(frc.fetchedObjects().empty());
    EXPECT_TRUE(frc.sections().empty());
    row(*context, "D", 20260401, 20260404);
    ASSERT_TRUE(context->save());
    EXPECT_TRUE(recorder->take().empty()) << "no longer followed";

    const fnd::Status again = frc.performFetch();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().code, data::StoreInterrupted);
    EXPECT_TRUE(frc.fetchedObjects().empty());
}

// A change of a long list, looked at to stop (a list the window may not
// show): the results are sorted again as without a stop, stable and ties by
// object ID, while the stop says to go on; once it says so in the middle of
// that sort (the look itself finds the request, as the end's does), the
// results go, the delegate told as for a refetch, and the sort ends there.
TEST_F(FetchedResultsControllerTest, AStopThatSaysSoWhileALongListIsSortedAgainLetsTheResultsGoThere) {
    constexpr int kRows = 700;
    std::uint32_t seed = 7;
    const auto next = [&seed](int range) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 16) % static_cast<std::uint32_t>(range));
    };
    for (int i = 0; i < kRows; ++i)
        row(*context, "R" + std::to_string(i), 20260401 + next(3), 20260401 + next(40));
    ASSERT_TRUE(context->save());
    const std::vector<data::SortDescriptor> order{data::SortDescriptor("section"), data::SortDescriptor("sortDate")};
    bool armed = false;
    int looks = 0;
    data::FetchRequest request("EventView", nullptr, order);
    request.stop = [&] { return armed && ++looks > 2; };
    data::FetchedResultsController frc(request, context, "section");
    auto recorder = std::make_shared<Recorder>();
    frc.setDelegate(recorder);
    ASSERT_TRUE(frc.performFetch());

    // Every row moves: the new order is the store's (by section, date, then key).
    for (const auto& o : fetch(*context, "EventView"))
        o->setInteger("sortDate", 20260401 + next(40));
    ASSERT_TRUE(context->save());
    std::vector<std::string> names;
    for (const auto& o : frc.fetchedObjects())
        names.push_back(o->stringValue("name").value_or("?"));
    std::vector<std::string> stored;
    for (const auto& o : fetch(*context, "EventView", {}, {}, order))
        stored.push_back(o->stringValue("name").value_or("?"));
    EXPECT_EQ(names, stored);
    recorder->take();

    armed = true;
    for (const auto& o : fetch(*context, "EventView"))
        o->setInteger("sortDate", 20260401 + next(40));
    ASSERT_TRUE(context->save());
    EXPECT_EQ(recorder->take(), (std::vector<std::string>{"will", "did"}));
    EXPECT_TRUE(frc.fetchedObjects().empty());
    EXPECT_TRUE(frc.sections().empty());
    EXPECT_EQ(looks, 3) << "the sort ends at the look that said to stop";
}

TEST_F(FetchedResultsControllerTest, SectionIndexTitles) {
    for (const char* last : {"bell", "Benda", "Cole", "Čapek", "Dee"}) {
        auto c = context->insertNewObject("Contact").value();
        c->setString("lastName", std::string(last));
    }
    ASSERT_TRUE(context->save());
    data::FetchRequest request("Contact", nullptr,
                               {data::SortDescriptor("lastName", true, data::SortDescriptor::Comparison::LocalizedCaseInsensitive)});
    data::FetchedResultsController frc(request, context, "lastName");
    ASSERT_TRUE(frc.performFetch());
    ASSERT_EQ(frc.sections().size(), 5u);
    EXPECT_EQ(frc.sectionIndexTitles(), (std::vector<std::string>{"B", "Č", "C", "D"}));
    EXPECT_EQ(frc.sectionForSectionIndexTitle("C", 2), 3u);
    EXPECT_EQ(frc.sectionForSectionIndexTitle("X", 0), std::nullopt);
    EXPECT_EQ(frc.objectAtIndexPath({4, 0})->stringValue("lastName"), "Dee");
    EXPECT_EQ(frc.objectAtIndexPath({5, 0}), nullptr);
}

} // namespace
