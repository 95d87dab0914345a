#include "StoreTestModel.h"
#include "platform/data/FetchedResultsController.h"
#include "platform/foundation/EndRequest.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ScopedObservation.h"
#include "tests/support/data/SqliteStoreTestApi.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace {

using namespace storetest;
using fnd::Value;

// Merges every did-save of `from` into `into` inside into's performAndWait,
// the way the application wires its contexts.
class MergeObserver {
public:
    MergeObserver(const std::shared_ptr<Ctx>& from, const std::shared_ptr<Ctx>& into) {
        std::weak_ptr<Ctx> weak = into;
        token_ = fnd::NotificationCenter::defaultCenter().addObserver(
            data::kContextDidSaveNotification, from.get(), [weak](const fnd::Notification& n) {
                if (auto c = weak.lock())
                    c->performAndWait([&] { c->mergeChangesFromContextDidSaveNotification(n); });
            });
    }
    ~MergeObserver() { fnd::NotificationCenter::defaultCenter().removeObserver(token_); }

private:
    fnd::ObserverToken token_;
};

class ContextTest : public StoreFixture {};

TEST_F(ContextTest, PrivateSaveOnAnotherThreadMergesIntoMain) {
    auto ana = addContact(*context, "Ana", "Bell", 0);
    ASSERT_TRUE(context->save());
    ASSERT_EQ(ana->objectCount("events"), 1u);  // loaded list, kept current by merges
    auto worker = makeContext(Ctx::ConcurrencyType::PrivateQueue);
    MergeObserver merge(worker, context);
    std::vector<std::shared_ptr<const data::ObjectsDidChangeInfo>> changes;
    auto token = fnd::NotificationCenter::defaultCenter().addObserver(
        data::kContextObjectsDidChangeNotification, context.get(), [&](const fnd::Notification& n) {
            changes.push_back(std::any_cast<std::shared_ptr<const data::ObjectsDidChangeInfo>>(n.payload));
        });

    std::atomic<bool> done{false};
    std::thread t([&] {
        worker->performAndWait([&] {
            for (int i = 0; i < 20; ++i)
                addContact(*worker, "P" + std::to_string(i), "Q", 1);
            auto c = worker
                         ->executeFetchRequest(data::FetchRequest(
                             "Contact", data::Predicate::parse("firstName == 'Ana'").value()))
                         .value()[0];
            c->setString("lastName", "Bellová");
            auto e = worker->insertNewObject("Event").value();
            e->setString("eventID", "second");
            e->setObject("contact", c);
            EXPECT_TRUE(testsupport::succeeded(worker->save()));
        });
        done = true;
    });
    // The main thread keeps working in its context meanwhile, and runs its
    // queue, where the merge comes.
    while (!done) {
        context->performAndWait(
            [&] { (void)context->countForFetchRequest(data::FetchRequest("Contact")).value(); });
        fnd::RunLoop::main().runUntilIdle();
    }
    t.join();
    fnd::NotificationCenter::defaultCenter().removeObserver(token);

    EXPECT_EQ(ana->stringValue("lastName"), "Bellová");
    EXPECT_EQ(ana->objectCount("events"), 2u);
    EXPECT_EQ(context->countForFetchRequest(data::FetchRequest("Contact")).value(), 21);
    EXPECT_FALSE(context->hasChanges());
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0]->inserted.size(), 61u);  // 20 contacts, 20 events, 20 rows, 1 event
    EXPECT_EQ(changes[0]->updated.size(), 1u);
}

// A private context saves under its lock; its did-save merge takes the main
// context, whose lock the main thread holds while it waits for the private
// context. This must finish.
// A value set back to the one the store holds is no change: an object
// whose changes all came back is not written, and keeps its other changes.
TEST_F(ContextTest, ValuesSetBackToTheStoredOnesAreNoChange) {
    auto ana = addContact(*context, "Ana", "Bell", 0);
    ASSERT_TRUE(testsupport::succeeded(context->save()));
    ana->setString("lastName", "Bellová");
    ana->setInteger("source", 2);
    EXPECT_TRUE(context->hasChanges());
    ana->setString("lastName", "Bell");
    ana->setInteger("source", 0);
    EXPECT_FALSE(ana->hasChanges());
    EXPECT_FALSE(context->hasChanges());
    EXPECT_TRUE(context->updatedObjects().empty());

    ana->setString("firstName", "Anna");
    ana->setString("lastName", "Novak");
    ana->setString("lastName", "Bell");
    EXPECT_TRUE(ana->hasChanges());
    EXPECT_EQ(ana->changedKeys(), std::vector<std::string>{"firstName"});
    ASSERT_TRUE(testsupport::succeeded(context->save()));
    auto other = makeContext(Ctx::ConcurrencyType::PrivateQueue);
    other->performAndWait([&] {
        auto read = other->executeFetchRequest(data::FetchRequest("Contact")).value();
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0]->stringValue("firstName"), "Anna");
        EXPECT_EQ(read[0]->stringValue("lastName"), "Bell");
    });
}

// However many values one edit changes (a few, or more than an object keeps
// without growing), each keeps its stored value: setting one back is no
// change, a merge keeps the others over the store's, and a rollback brings
// every one back.
TEST_F(ContextTest, EveryChangedValueKeepsItsStoredOne) {
    struct Change {
        const char* key;
        Value stored, edited;
    };
    const std::vector<Change> changes = {{"firstName", Value("Ana"), Value("Anna")},
                                         {"lastName", Value("Bell"), Value("Novak")},
                                         {"source", Value(0), Value(3)},
                                         {"hidden", Value(false), Value(true)},
                                         {"contactID", Value(), Value("c-1")},
                                         {"klID", Value(), Value("k-1")}};
    auto ana = addContact(*context, "Ana", "Bell", 0);
    ASSERT_TRUE(testsupport::succeeded(context->save()));
    for (std::size_t count = 1; count <= changes.size(); ++count) {
        SCOPED_TRACE(count);
        for (std::size_t i = 0; i < count; ++i)
            ana->setValue(changes[i].key, changes[i].edited);
        for (std::size_t i = 0; i < count; ++i)
            EXPECT_EQ(ana->committedValue(changes[i].key), changes[i].stored) << changes[i].key;

        // The last one set back: the others are still changes.
        const Change& last = changes[count - 1];
        ana->setValue(last.key, last.stored);
        EXPECT_EQ(ana->hasChanges(), count > 1);
        EXPECT_EQ(ana->changedKeys().size(), count - 1);
        ana->setValue(last.key, last.edited);

        // Another save of the same row: the merge keeps these changes over it.
        auto other = makeContext(Ctx::ConcurrencyType::PrivateQueue);
        other->performAndWait([&] {
            auto row = fetch(*other, "Contact");
            ASSERT_EQ(row.size(), 1u);
            row[0]->setString("lastName", "Other");
            EXPECT_TRUE(testsupport::succeeded(other->save()));
        });
        context->refreshObject(ana, true);
        EXPECT_EQ(ana->value("lastName"), count > 1 ? changes[1].edited : Value("Other"));
        for (std::size_t i = 0; i < count; ++i)
            EXPECT_EQ(ana->value(changes[i].key), changes[i].edited) << changes[i].key;

        context->rollback();
        EXPECT_FALSE(context->hasChanges());
        for (std::size_t i = 0; i < changes.size(); ++i)
            EXPECT_EQ(ana->value(changes[i].key), i == 1 ? Value("Other") : changes[i].stored)
                << changes[i].key;
        // Back to the values of the first save for the next round.
        ana->setString("lastName", "Bell");
        ASSERT_TRUE(testsupport::succeeded(context->save()));
    }
}

// The context's lists of inserted, updated and deleted objects through a
// mix of edits that add objects to them and take objects out of them (the
// first, a middle and the last of a list), and again after a save.
TEST_F(ContextTest, ChangeListsFollowEditsThatAddAndTakeOutObjects) {
    std::vector<ObjectPtr> saved;
    for (const char* name : {"C0", "C1", "C2", "C3", "C4", "C5"})
        saved.push_back(addContact(*context, name, "Saved", 0));
    ASSERT_TRUE(testsupport::succeeded(context->save()));
    std::vector<ObjectPtr> added;
    for (const char* name : {"N0", "N1", "N2", "N3"}) {
        added.push_back(context->insertNewObject("Contact").value());
        added.back()->setString("firstName", name);
    }
    context->deleteObject(added[0]);
    context->deleteObject(added[2]);
    for (int i : {0, 1, 2, 3})
        saved[i]->setString("lastName", "Changed");
    saved[1]->setString("lastName", "Saved"); // back as saved: no change
    context->deleteObject(saved[2]);          // changed, then deleted
    context->deleteObject(saved[4]);          // deleted unchanged
    auto names = [](const std::vector<ObjectPtr>& objects) {
        std::vector<std::string> out;
        for (const auto& o : objects)
            if (o->entity().name() == "Contact")
                out.push_back(o->stringValue("firstName").value_or("<nil>"));
        std::sort(out.begin(), out.end());
        return out;
    };
    using Names = std::vector<std::string>;
    EXPECT_EQ(names(context->insertedObjects()), (Names{"N1", "N3"}));
    EXPECT_EQ(names(context->updatedObjects()), (Names{"C0", "C3"}));
    EXPECT_EQ(names(context->deletedObjects()), (Names{"C2", "C4"}));
    ASSERT_TRUE(testsupport::succeeded(context->save()));
    EXPECT_FALSE(context->hasChanges());

    auto fresh = makeContext(Ctx::ConcurrencyType::PrivateQueue);
    fresh->performAndWait([&] {
        std::vector<std::string> stored;
        for (const auto& o : fetch(*fresh, "Contact"))
            stored.push_back(o->stringValue("firstName").value_or("") + " " + o->stringValue("lastName").value_or(""));
        std::sort(stored.begin(), stored.end());
        EXPECT_EQ(stored, (Names{"C0 Changed", "C1 Saved", "C3 Changed", "C5 Saved", "N1 ", "N3 "}));
    });
    saved[5]->setString("lastName", "Again");
    context->deleteObject(saved[0]);
    EXPECT_EQ(names(context->updatedObjects()), (Names{"C5"}));
    EXPECT_EQ(names(context->deletedObjects()), (Names{"C0"}));
    EXPECT_TRUE(context->insertedObjects().empty());
}

// A context's pending objects come in object-ID order however they were
// made or changed: several entities of two stores interleaved, each in key
// order, in reverse, or shuffled.
TEST_F(ContextTest, PendingObjectsComeInObjectIDOrder) {
    auto inIDOrder = [](std::vector<ObjectPtr> objects) {
        std::vector<data::ManagedObjectID> ids;
        for (const auto& o : objects)
            ids.push_back(o->objectID());
        return std::is_sorted(ids.begin(), ids.end()) && std::adjacent_find(ids.begin(), ids.end()) == ids.end();
    };
    std::vector<ObjectPtr> made;
    for (int i = 0; i < 40; ++i)
        for (const char* entity : {"Contact", "Event", "Holiday", "EventView"})
            made.push_back(context->insertNewObject(entity).value());
    const auto inserted = context->insertedObjects();
    EXPECT_EQ(inserted.size(), made.size());
    EXPECT_TRUE(inIDOrder(inserted));
    ASSERT_TRUE(testsupport::succeeded(context->save()));

    struct Case {
        const char* name;
        std::vector<std::size_t> order; // of `made`, the order they change in
    };
    std::vector<std::size_t> forward(made.size()), backward, shuffled;
    for (std::size_t i = 0; i < forward.size(); ++i)
        forward[i] = i;
    backward.assign(forward.rbegin(), forward.rend());
    shuffled = forward;
    for (std::size_t i = 0; i < shuffled.size(); ++i)
        std::swap(shuffled[i], shuffled[(i * 7919 + 13) % shuffled.size()]);
    std::vector<std::size_t> someOfOne; // the holidays only, backwards
    for (std::size_t i = made.size(); i-- > 0;)
        if (made[i]->entity().name() == "Holiday")
            someOfOne.push_back(i);
    const std::vector<Case> cases = {
        {"forward", forward}, {"backward", backward}, {"shuffled", shuffled}, {"one entity", someOfOne}};
    int round = 0;
    for (const auto& c : cases) {
        const std::string mark = "round" + std::to_string(++round);
        for (std::size_t i : c.order) {
            ObjectPtr& o = made[i];
            const auto& e = o->entity().name();
            o->setString(e == "Contact" ? "firstName" : e == "Event" ? "notes" : "name", mark);
        }
        const auto updated = context->updatedObjects();
        EXPECT_EQ(updated.size(), c.order.size()) << c.name;
        EXPECT_TRUE(inIDOrder(updated)) << c.name;
        for (std::size_t i : c.order)
            context->deleteObject(made[i]);
        const auto deleted = context->deletedObjects();
        EXPECT_EQ(deleted.size(), c.order.size()) << c.name;
        EXPECT_TRUE(inIDOrder(deleted)) << c.name;
        context->rollback();
    }
}

// Changed properties of an entity with more properties than one word of
// change flags holds: only those are written, and a conflicting save keeps
// the other context's change of a neighbouring one.
TEST(WideEntityTest, ChangesBeyondTheFirstSixtyFourPropertiesAreSavedAndMerged) {
    constexpr int kAttributes = 70;
    auto model = std::make_shared<data::ManagedObjectModel>();
    auto& wide = model->addEntity("Wide");
    for (int i = 0; i < kAttributes; ++i)
        wide.addAttribute("a" + std::to_string(i), data::AttributeType::Integer32);
    model->addConfiguration("UserData", {"Wide"});
    ASSERT_TRUE(testsupport::succeeded(model->finalize()));
    testsupport::TempDir dir;
    auto coordinator = std::make_shared<data::PersistentStoreCoordinator>(model);
    ASSERT_TRUE(testsupport::succeeded(coordinator->addPersistentStore("UserData", dir / "wide.storedata")));
    auto open = [&] {
        auto c = Ctx::create(Ctx::ConcurrencyType::PrivateQueue);
        c->setPersistentStoreCoordinator(coordinator);
        c->setMergePolicy(data::MergePolicy::MergeByPropertyObjectTrump);
        return c;
    };
    auto first = open();
    auto o = first->insertNewObject("Wide").value();
    for (int i = 0; i < kAttributes; ++i)
        o->setInteger("a" + std::to_string(i), i);
    ASSERT_TRUE(testsupport::succeeded(first->save()));

    auto a = open(), b = open();
    auto inA = a->executeFetchRequest(data::FetchRequest("Wide")).value().at(0);
    auto inB = b->executeFetchRequest(data::FetchRequest("Wide")).value().at(0);
    inB->setInteger("a66", 1066);
    ASSERT_TRUE(testsupport::succeeded(b->save()));
    inA->setInteger("a1", 1001);
    inA->setInteger("a65", 1065);
    EXPECT_EQ(inA->changedKeys(), (std::vector<std::string>{"a1", "a65"}));
    ASSERT_TRUE(testsupport::succeeded(a->save())); // meets b's save

    auto check = open();
    auto stored = check->executeFetchRequest(data::FetchRequest("Wide")).value().at(0);
    for (int i = 0; i < kAttributes; ++i) {
        const int expected = i == 1 ? 1001 : i == 65 ? 1065 : i == 66 ? 1066 : i;
        EXPECT_EQ(stored->integerValue("a" + std::to_string(i)), expected) << "a" << i;
    }
    // A later save without a conflict writes only its own change.
    inB->setInteger("a64", 1064);
    ASSERT_TRUE(testsupport::succeeded(b->save())); // b is behind: resolved again
    inA->setInteger("a69", 1069);
    ASSERT_TRUE(testsupport::succeeded(a->save()));
    auto last = open()->executeFetchRequest(data::FetchRequest("Wide")).value().at(0);
    EXPECT_EQ(last->integerValue("a64"), 1064);
    EXPECT_EQ(last->integerValue("a65"), 1065);
    EXPECT_EQ(last->integerValue("a69"), 1069);
}

TEST_F(ContextTest, MergeDuringPrivateSaveDoesNotDeadlockWithWaitingMainThread) {
    auto worker = makeContext(Ctx::ConcurrencyType::PrivateQueue);
    MergeObserver merge(worker, context);
    std::size_t mergedIn = 0;
    fnd::ScopedObservation reported(fnd::NotificationCenter::defaultCenter(),
                                    data::kContextObjectsDidChangeNotification, context.get(),
                                    [&](const fnd::Notification& n) {
                                        mergedIn += std::any_cast<std::shared_ptr<const data::ObjectsDidChangeInfo>>(
                                                        n.payload)
                                                        ->inserted.size();
                                    });
    std::promise<void> workerInside, mainInside;
    auto finished = std::async(std::launch::async, [&] {
        worker->performAndWait([&] {
            workerInside.set_value();
            mainInside.get_future().wait();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the main thread is now waiting on us
            addContact(*worker, "Ana", "Bell", 0);
            EXPECT_TRUE(worker->save());
        });
    });
    workerInside.get_future().wait();
    std::int64_t seen = -1;
    {
        testsupport::Watchdog watchdog("deadlock between a merging private save and a waiting main thread",
                                       60);
        context->performAndWait([&] {
            mainInside.set_value();
            worker->performAndWait(
                [&] { seen = worker->countForFetchRequest(data::FetchRequest("Contact")).value(); });
        });
    }
    ASSERT_EQ(finished.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "deadlock";
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(context->countForFetchRequest(data::FetchRequest("Contact")).value(), 1);
    EXPECT_EQ(mergedIn, 3u);  // merged in while the main thread waited
}

// After a private context's save, the saved objects that nothing but the
// context holds are let go, and so are the objects a merge made that nobody
// took up: touched again, they come back from their rows. Held objects, and
// objects with observers, stay the same instances; loaded lists still learn
// of new members when nobody listens for the merge's changes.
TEST_F(ContextTest, ObjectsOnlyTheContextHoldsAreLetGoAfterSavesAndMerges) {
    auto ed = addContact(*context, "Ed", "Fox", 0);
    ASSERT_TRUE(testsupport::succeeded(context->save()));
    ASSERT_EQ(ed->objectCount("events"), 1u);
    const std::size_t registeredBefore = context->registeredObjects().size();
    auto worker = makeContext(Ctx::ConcurrencyType::PrivateQueue);
    MergeObserver merge(worker, context);
    ObjectPtr held, watched;
    data::ManagedObjectID dropped;
    worker->performAndWait([&] {
        held = addContact(*worker, "Ana", "Bell", 0);
        dropped = addContact(*worker, "Bo", "Cole", 0)->objectID();
        auto cy = addContact(*worker, "Cy", "Dunn", 0);
        cy->addChangeObserver([](data::ManagedObject&, const std::string&) {});
        watched = cy; // only a weak look at it from here on
        auto edHere = worker->existingObjectWithID(ed->objectID()).value();
        auto added = worker->insertNewObject("Event").value();
        added->setString("eventID", "EdSecond");
        added->setObject("contact", edHere);
        edHere.reset();
        added.reset();
        ASSERT_TRUE(testsupport::succeeded(worker->save()));
        const data::ManagedObject* cyAddress = cy.get();
        watched.reset();
        cy.reset();
        auto registered = worker->registeredObjects();
        ASSERT_EQ(registered.size(), 2u) << "the held contact and the observed one";
        EXPECT_TRUE(std::count(registered.begin(), registered.end(), held));
        EXPECT_TRUE(std::any_of(registered.begin(), registered.end(),
                                [&](const ObjectPtr& o) { return o.get() == cyAddress; }));
        EXPECT_FALSE(worker->objectRegisteredForID(dropped));

        // Read again from its row, with its relationships; an edit saves
        // over the row's current version.
        auto bo = worker->existingObjectWithID(dropped).value();
        EXPECT_EQ(bo->stringValue("firstName"), "Bo");
        ASSERT_EQ(bo->objectCount("events"), 1u);
        EXPECT_EQ(bo->objects("events")[0]->object("view")->stringValue("name"), "Bo Cole");
        EXPECT_EQ(strings(held->objects("events"), "eventID"), std::vector<std::string>{"AnaBell"});
        bo->setString("lastName", "Cole-Dunn");
        EXPECT_TRUE(testsupport::succeeded(worker->save()));
    });
    EXPECT_EQ(context->registeredObjects().size(), registeredBefore) << "nothing took up what the merges made";
    EXPECT_EQ(strings(ed->objects("events"), "eventID"), (std::vector<std::string>{"EdFox", "EdSecond"}));
    EXPECT_EQ(strings(fetch(*context, "Contact", {}, {}, {data::SortDescriptor("firstName")}), "lastName"),
              (std::vector<std::string>{"Bell", "Cole-Dunn", "Dunn", "Fox"}));
}

// A save's did-save information reaches whoever listens to that context or
// to every context, whole (the inserted and updated IDs, and each updated
// object's changed keys), and no one listening to another context.
TEST_F(ContextTest, DidSaveReachesTheListenersOfTheContextAndOfEveryContext) {
    auto ana = addContact(*context, "Ana", "Bell", 0);
    ASSERT_TRUE(testsupport::succeeded(context->save()));
    auto other = makeContext(Ctx::ConcurrencyType::MainQueue);
    struct Listener {
        const char* what;
        const void* object;
        bool hears;
    };
    const Listener listeners[] = {
        {"this context", context.get(), true},
        {"every context", nullptr, true},
        {"another context", other.get(), false},
    };
    for (const Listener& l : listeners) {
        SCOPED_TRACE(l.what);
        std::vector<data::ContextSaveInfo> heard;
        auto& center = fnd::NotificationCenter::defaultCenter();
        auto token =
            center.addObserver(data::kContextDidSaveNotification, l.object, [&](const fnd::Notification& n) {
                if (n.object == context.get())
                    heard.push_back(*std::any_cast<std::shared_ptr<const data::ContextSaveInfo>>(n.payload));
            });
        ana->setString("lastName", std::string("Bell-") + l.what);
        auto bo = addContact(*context, "Bo", l.what, 1);
        ASSERT_TRUE(testsupport::succeeded(context->save()));
        center.removeObserver(token);

        ASSERT_EQ(heard.size(), l.hears ? 1u : 0u);
        if (!l.hears)
            continue;
        EXPECT_EQ(heard[0].inserted.size(), 3u) << "the contact, its event and its row";
        EXPECT_TRUE(std::count(heard[0].inserted.begin(), heard[0].inserted.end(), bo->objectID()));
        ASSERT_EQ(heard[0].updated, std::vector<data::ManagedObjectID>{ana->objectID()});
        ASSERT_EQ(heard[0].updatedKeys.size(), 1u);
        EXPECT_EQ(*heard[0].updatedKeys[0], std::vector<std::string>{"lastName"});
    }
}

// A large save lets go of its objects while the context goes on: they are
// destroyed on another thread, and the strings they share with the objects
// that stay (one block for each repeated name) keep their counts right
// while this thread copies them, reads rows again and edits.
TEST_F(ContextTest, ALargeSaveLetsGoOfItsObjectsWhileTheContextGoesOn) {
    constexpr int kContacts = 2000; // three objects each: enough to be destroyed aside
    const std::string names[] = {"Ana", "Bo", "Cy", "Di"};
    auto worker = makeContext(Ctx::ConcurrencyType::PrivateQueue);
    std::vector<ObjectPtr> held;
    std::vector<std::weak_ptr<data::ManagedObject>> dropped;
    std::vector<data::ManagedObjectID> droppedIDs;
    worker->performAndWait([&] {
        for (int i = 0; i < kContacts; ++i) {
            auto c = addContact(*worker, names[i % 4], "Q", 0);
            if (i % 100 == 0) {
                held.push_back(c);
            } else if (i % 100 == 1) {
                dropped.push_back(c);
                droppedIDs.push_back(c->objectID());
            }
        }
        ASSERT_TRUE(testsupport::succeeded(worker->save()));
        EXPECT_EQ(worker->registeredObjects().size(), held.size()) << "the held contacts alone stay";

        fnd::Array copies;
        for (int round = 0; round < 200; ++round)
            for (const auto& c : held)
                copies.push_back(c->value("firstName"));
        copies.clear();
        for (std::size_t k = 0; k < droppedIDs.size(); ++k) {
            auto again = worker->existingObjectWithID(droppedIDs[k]).value();
            EXPECT_EQ(again->stringValue("firstName"), names[(k * 100 + 1) % 4]);
            again->setString("lastName", names[k % 4]);
        }
        ASSERT_TRUE(testsupport::succeeded(worker->save()));
    });
    worker.reset(); // waits for the objects it let go of
    for (const auto& w : dropped)
        EXPECT_TRUE(w.expired());
    for (std::size_t k = 0; k < held.size(); ++k)
        EXPECT_EQ(held[k]->stringValue("firstName"), names[k * 100 % 4]);
    EXPECT_EQ(fetch(*context, "Contact", "lastName != 'Q'").size(), droppedIDs.size());
}

// A context with a large fetch goes without waiting for its objects: those
// it alone held are destroyed on another thread, yet what they hold that
// may run any code (a change observer and what it captured) goes on the
// context's own thread; the objects held elsewhere live on, readable.
TEST_F(ContextTest, AContextWithManyObjectsLetsThemGoOnAnotherThread) {
    constexpr int kContacts = 2000; // three objects each: enough to be destroyed aside
    const std::string names[] = {"Ana", "Bo", "Cy", "Di"};
    for (int i = 0; i < kContacts; ++i)
        addContact(*context, names[i % 4], "Q" + std::to_string(i), 0);
    ASSERT_TRUE(testsupport::succeeded(context->save()));

    // Where the observer's captures went.
    struct Witness {
        explicit Witness(std::thread::id* at) : at(at) {}
        ~Witness() { *at = std::this_thread::get_id(); }
        std::thread::id* at;
    };
    std::thread::id witnessGone;
    std::vector<ObjectPtr> held;
    std::vector<std::weak_ptr<data::ManagedObject>> dropped;
    auto reader = makeContext(Ctx::ConcurrencyType::PrivateQueue);
    reader->performAndWait([&] {
        std::size_t fetched = 0;
        for (const char* entity : {"Contact", "Event", "EventView"}) {
            const auto objects = fetch(*reader, entity);
            fetched += objects.size();
            for (std::size_t i = 0; i < objects.size(); ++i) {
                if (i % 250 == 0)
                    held.push_back(objects[i]);
                else if (i % 250 == 1)
                    dropped.push_back(objects[i]);
            }
            if (std::string(entity) == "Contact")
                objects[2]->addChangeObserver(
                    [witness = std::make_shared<Witness>(&witnessGone)](data::ManagedObject&, const std::string&) {});
        }
        EXPECT_EQ(fetched, 3u * kContacts);
    });
    reader.reset();
    EXPECT_EQ(witnessGone, std::this_thread::get_id()) << "the extras go on the context's thread";
    data::ObjectTable::waitForObjectsDestroyedAside();
    for (const auto& w : dropped)
        EXPECT_TRUE(w.expired());
    for (const auto& o : held) {
        EXPECT_EQ(o->managedObjectContext(), nullptr);
        if (o->entity().name() == "Contact") {
            EXPECT_EQ(o->stringValue("lastName").value_or("").substr(0, 1), "Q");
        }
    }
}

TEST_F(ContextTest, ConcurrentSavesFromSeveralThreadsAllReachMain) {
    constexpr int kThreads = 4, kRounds = 8;
    std::vector<std::shared_ptr<Ctx>> workers;
    std::vector<std::unique_ptr<MergeObserver>> merges;
    for (int i = 0; i < kThreads; ++i) {
        workers.push_back(makeContext(Ctx::ConcurrencyType::PrivateQueue));
        merges.push_back(std::make_unique<MergeObserver>(workers.back(), context));
    }
    std::atomic<int> running{kThreads};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            for (int r = 0; r < kRounds; ++r)
                workers[i]->performAndWait([&] {
                    addContact(*workers[i], "T" + std::to_string(i), "R" + std::to_string(r), i);
                    EXPECT_TRUE(workers[i]->save());
                });
            --running;
        });
    while (running > 0) {
        context->performAndWait([&] {
            for (const auto& c : fetch(*context, "Contact"))
                (void)c->objectCount("events");
        });
        fnd::RunLoop::main().runUntilIdle();
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(context->countForFetchRequest(data::FetchRequest("EventView")).value(), kThreads * kRounds);
    for (const auto& c : fetch(*context, "Contact"))
        EXPECT_EQ(c->objectCount("events"), 1u);
}

// A row that the main context fetched from the store after another
// context saved it, but before that save's merge, is still reported as
// inserted by the merge: a results controller shows it.
TEST_F(ContextTest, ObjectsFetchedBeforeTheirMergeAreStillReportedInserted) {
    data::FetchedResultsController results(
        data::FetchRequest("EventView", nullptr, {data::SortDescriptor("name")}), context);
    ASSERT_TRUE(testsupport::succeeded(results.performFetch()));
    auto worker = makeContext(Ctx::ConcurrencyType::PrivateQueue);
    std::shared_ptr<const data::ContextSaveInfo> saved;
    auto token = fnd::NotificationCenter::defaultCenter().addObserver(
        data::kContextDidSaveNotification, worker.get(), [&](const fnd::Notification& n) {
            saved = std::any_cast<std::shared_ptr<const data::ContextSaveInfo>>(n.payload);
        });
    addContact(*worker, "Ana", "Bell", 0);
    ASSERT_TRUE(testsupport::succeeded(worker->save()));
    fnd::NotificationCenter::defaultCenter().removeObserver(token);
    ASSERT_TRUE(saved);

    EXPECT_EQ(fetch(*context, "EventView").size(), 1u); // registered before the merge
    context->mergeChangesFromSaveInfo(*saved);
    ASSERT_EQ(results.fetchedObjects().size(), 1u);
    EXPECT_EQ(results.fetchedObjects()[0]->stringValue("name"), "Ana Bell");
}

// A merge of many new rows registers the objects unloaded, yet everything
// that watches the context sees them as before: the objects-did-change
// report lists each (not one whose row is gone again), a results controller
// shows those that match with their values, a loaded relationship list of a
// known object takes its new members, and a touched object reads its row.
TEST_F(ContextTest, AMergeOfManyInsertsRegistersThemUnloadedAndEveryObserverStillSeesThem) {
    auto ana = addContact(*context, "Ana", "Bell", 0);
    ASSERT_TRUE(testsupport::succeeded(context->save()));
    ASSERT_EQ(ana->objectCount("events"), 1u);
    data::FetchedResultsController results(
        data::FetchRequest("EventView", data::Predicate::parse("hidden == NO").value(),
                           {data::SortDescriptor("sortDate")}),
        context);
    ASSERT_TRUE(testsupport::succeeded(results.performFetch()));
    ASSERT_EQ(results.fetchedObjects().size(), 1u);

    auto worker = makeContext(Ctx::ConcurrencyType::PrivateQueue);
    std::shared_ptr<const data::ContextSaveInfo> saved;
    auto token = fnd::NotificationCenter::defaultCenter().addObserver(
        data::kContextDidSaveNotification, worker.get(), [&](const fnd::Notification& n) {
            saved = std::any_cast<std::shared_ptr<const data::ContextSaveInfo>>(n.payload);
        });
    constexpr int kPeople = 20; // every third hidden
    auto workerAna = worker->existingObjectWithID(ana->objectID()).value();
    std::vector<data::ManagedObjectID> events;
    for (int i = 0; i < kPeople; ++i) {
        auto c = addContact(*worker, "P" + std::to_string(i), "Cole", 0, 20260500 + i, i % 3 == 0);
        auto event = c->objects("events")[0];
        events.push_back(event->objectID());
        if (i < 2)
            event->setObject("contact", workerAna);
    }
    ASSERT_TRUE(testsupport::succeeded(worker->save()));
    fnd::NotificationCenter::defaultCenter().removeObserver(token);
    ASSERT_TRUE(saved);
    // Gone before the merge, through a save the main context never hears of.
    auto other = makeContext(Ctx::ConcurrencyType::PrivateQueue);
    other->deleteObject(other->existingObjectWithID(events[5]).value());
    ASSERT_TRUE(testsupport::succeeded(other->save()));

    std::shared_ptr<const data::ObjectsDidChangeInfo> changes;
    token = fnd::NotificationCenter::defaultCenter().addObserver(
        data::kContextObjectsDidChangeNotification, context.get(), [&](const fnd::Notification& n) {
            changes = std::any_cast<std::shared_ptr<const data::ObjectsDidChangeInfo>>(n.payload);
        });
    context->mergeChangesFromSaveInfo(*saved);
    fnd::NotificationCenter::defaultCenter().removeObserver(token);
    ASSERT_TRUE(changes);
    std::set<data::ManagedObjectID> inserted;
    for (const auto& o : changes->inserted)
        inserted.insert(o->objectID());
    EXPECT_EQ(inserted.size(), saved->inserted.size() - 2) << "the deleted event and, by cascade, its row";
    EXPECT_FALSE(inserted.count(events[5])) << "a row that is gone is no insert";
    EXPECT_FALSE(context->objectRegisteredForID(events[5]));

    // Shown: the new visible rows (one of them went with its event's
    // deletion) and Ana's, in date order, with their values.
    std::vector<std::string> shown{"Ana Bell"};
    for (int i = 0; i < kPeople; ++i)
        if (i % 3 != 0 && i != 5)
            shown.push_back("P" + std::to_string(i) + " Cole");
    EXPECT_EQ(strings(results.fetchedObjects(), "name"), shown);

    auto first = context->objectRegisteredForID(events[0]);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isFault()) << "nothing touched it yet";
    EXPECT_EQ(first->stringValue("eventID"), "P0Cole");
    EXPECT_EQ(strings(ana->objects("events"), "eventID"), (std::vector<std::string>{"AnaBell", "P0Cole", "P1Cole"}));
    EXPECT_FALSE(context->hasChanges());
}

// A save of many rows merged into a context that holds some of them loaded
// (one with a change of its own), one as a fault, and none of the others;
// one row is gone by the time of the merge. The rows are read in runs, not
// one by one: every object still gets its row's values.
TEST_F(ContextTest, AMergeOfManyUpdatesGivesEveryObjectItsRowAndKeepsLocalChanges) {
    constexpr int kPeople = 12;
    std::vector<data::ManagedObjectID> ids;
    for (int i = 0; i < kPeople; ++i)
        ids.push_back(addContact(*context, "Old" + std::to_string(i), "Bell", 0)->objectID());
    ASSERT_TRUE(testsupport::succeeded(context->save()));

    auto target = makeContext(Ctx::ConcurrencyType::PrivateQueue);
    auto edited = target->existingObjectWithID(ids[0]).value();
    edited->setString("lastName", "Local");
    auto fault = target->objectWithID(ids[1]);
    ASSERT_TRUE(fault->isFault());

    auto worker = makeContext(Ctx::ConcurrencyType::PrivateQueue);
    std::shared_ptr<const data::ContextSaveInfo> saved;
    auto token = fnd::NotificationCenter::defaultCenter().addObserver(
        data::kContextDidSaveNotification, worker.get(), [&](const fnd::Notification& n) {
            saved = std::any_cast<std::shared_ptr<const data::ContextSaveInfo>>(n.payload);
        });
    for (int i = 0; i < kPeople; ++i)
        worker->existingObjectWithID(ids[i]).value()->setString("firstName", "New" + std::to_string(i));
    ASSERT_TRUE(testsupport::succeeded(worker->save()));
    fnd::NotificationCenter::defaultCenter().removeObserver(token);
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->updated.size(), static_cast<std::size_t>(kPeople));
    // Gone before the merge, through a save the target never hears of.
    auto other = makeContext(Ctx::ConcurrencyType::PrivateQueue);
    other->deleteObject(other->existingObjectWithID(ids[5]).value());
    ASSERT_TRUE(testsupport::succeeded(other->save()));

    std::shared_ptr<const data::ObjectsDidChangeInfo> changes;
    token = fnd::NotificationCenter::defaultCenter().addObserver(
        data::kContextObjectsDidChangeNotification, target.get(), [&](const fnd::Notification& n) {
            changes = std::any_cast<std::shared_ptr<const data::ObjectsDidChangeInfo>>(n.payload);
        });
    target->mergeChangesFromSaveInfo(*saved);
    fnd::NotificationCenter::defaultCenter().removeObserver(token);
    ASSERT_TRUE(changes);
    std::map<data::ManagedObjectID, ObjectPtr> updated;
    for (const auto& o : changes->updated)
        updated[o->objectID()] = o;
    EXPECT_EQ(updated.size(), static_cast<std::size_t>(kPeople - 1));
    EXPECT_FALSE(updated.count(ids[5])) << "a row that is gone is no update";
    for (int i = 0; i < kPeople; ++i) {
        if (i == 5)
            continue;
        ASSERT_TRUE(updated.count(ids[i])) << i;
        EXPECT_EQ(updated[ids[i]]->stringValue("firstName"), "New" + std::to_string(i));
        EXPECT_EQ(updated[ids[i]]->stringValue("lastName"), i == 0 ? "Local" : "Bell");
    }
    EXPECT_EQ(updated[ids[0]].get(), edited.get());
    EXPECT_EQ(updated[ids[1]].get(), fault.get());
    EXPECT_EQ(edited->committedValue("lastName"), Value("Bell"));
    EXPECT_EQ(edited->changedKeys(), std::vector<std::string>{"lastName"});

    // The merged row versions are current: the local change saves cleanly.
    ASSERT_TRUE(testsupport::succeeded(target->save()));
    auto check = makeContext(Ctx::ConcurrencyType::PrivateQueue);
    auto stored = check->existingObjectWithID(ids[0]).value();
    EXPECT_EQ(stored->stringValue("firstName"), "New0");
    EXPECT_EQ(stored->stringValue("lastName"), "Local");
}

TEST_F(ContextTest, MergesKeepLoadedRelationshipListsCurrent) {
    auto cz = context->insertNewObject("HolidayGroup").value();
    cz->setString("key", "CZ");
    for (const char* k : {"christmas", "easter"}) {
        auto h = context->insertNewObject("Holiday").value();
        h->setString("key", std::string(k));
        h->addObject("groups", cz);
    }
    ASSERT_TRUE(context->save());
    ASSERT_EQ(cz->objectCount("holidays"), 2u);
    auto worker = makeContext(Ctx::ConcurrencyType::PrivateQueue);
    MergeObserver merge(worker, context);
    worker->deleteObject(fetch(*worker, "Holiday", "key == 'christmas'")[0]);
    auto fresh = worker->insertNewObject("Holiday").value();
    fresh->setString("key", "newYear");
    fresh->addObject("groups", fetch(*worker, "HolidayGroup")[0]);
    ASSERT_TRUE(worker->save());
    EXPECT_EQ(strings(cz->objects("holidays"), "key"), (std::vector<std::string>{"easter", "newYear"}));
    EXPECT_FALSE(context->hasChanges());
}

TEST_F(ContextTest, PerformAndWaitIsReentrantAndPerformRunsOnTheQueue) {
    auto worker = makeContext(Ctx::ConcurrencyType::PrivateQueue);
    int depth = 0;
    worker->performAndWait([&] {
        ++depth;
        worker->performAndWait([&] {
            ++depth;
            context->performAndWait([&] { worker->performAndWait([&] { ++depth; }); });
        });
    });
    EXPECT_EQ(depth, 3);

    std::promise<std::thread::id> ran;
    worker->perform([&] {
        addContact(*worker, "Ana", "Bell", 0);
        ASSERT_TRUE(worker->save());
        ran.set_value(std::this_thread::get_id());
    });
    auto f = ran.get_future();
    ASSERT_EQ(f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_NE(f.get(), std::this_thread::get_id());

    fnd::RunLoop::main().bindToCurrentThread();
    bool mainRan = false;
    context->perform([&] { mainRan = fnd::RunLoop::isMainThread(); });
    fnd::RunLoop::main().runUntil([&] { return mainRan; }, 5);
    EXPECT_TRUE(mainRan);
}

TEST_F(ContextTest, ChildContextSavesIntoItsParent) {
    addContact(*context, "Ana", "Bell", 0);
    ASSERT_TRUE(context->save());
    auto child = Ctx::create(Ctx::ConcurrencyType::PrivateQueue);
    child->setParentContext(context);
    // The child sees the parent's unsaved change.
    fetch(*context, "Contact")[0]->setString("klID", "kl-1");
    auto inChild = fetch(*child, "Contact", "klID == 'kl-1'");
    ASSERT_EQ(inChild.size(), 1u);

    inChild[0]->setString("firstName", "Anna");
    auto added = addContact(*child, "Bob", "Cole", 2);
    child->deleteObject(inChild[0]->objects("events")[0]);
    int childSaves = 0;
    auto token = fnd::NotificationCenter::defaultCenter().addObserver(data::kContextDidSaveNotification, child.get(),
                                                                      [&](const fnd::Notification&) { ++childSaves; });
    ASSERT_TRUE(testsupport::succeeded(child->save()));
    fnd::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(childSaves, 1);
    EXPECT_FALSE(child->hasChanges());

    // In the parent, not yet in the store.
    EXPECT_TRUE(context->hasChanges());
    auto fresh = makeContext(Ctx::ConcurrencyType::PrivateQueue);
    EXPECT_EQ(strings(fetch(*fresh, "Contact"), "firstName"), std::vector<std::string>{"Ana"});
    auto parentAna = context->objectWithID(inChild[0]->objectID());
    EXPECT_EQ(parentAna->stringValue("firstName"), "Anna");
    EXPECT_EQ(parentAna->objectCount("events"), 0u);
    auto parentBob = context->objectWithID(added->objectID());
    ASSERT_TRUE(parentBob->isInserted());
    ASSERT_EQ(parentBob->objectCount("events"), 1u);
    EXPECT_EQ(parentBob->objects("events")[0]->object("view")->stringValue("name"), "Bob Cole");

    ASSERT_TRUE(testsupport::succeeded(context->save()));
    fresh = makeContext(Ctx::ConcurrencyType::PrivateQueue);
    EXPECT_EQ(strings(fetch(*fresh, "Contact", {}, {}, {data::SortDescriptor("firstName")}), "firstName"),
              (std::vector<std::string>{"Anna", "Bob"}));
    EXPECT_EQ(fresh->countForFetchRequest(data::FetchRequest("Event")).value(), 1);
    EXPECT_EQ(fresh->countForFetchRequest(data::FetchRequest("EventView")).value(), 1);
}

struct PolicyCase {
    const char* name;
    data::MergePolicy policy;
    bool saves;
    const char* firstName;
    const char* lastName;
    std::int64_t source;
};

// Named by its name alone (printed byte by byte, the case's padding would read as unset memory).
void PrintTo(const PolicyCase& c, std::ostream* os) {
    *os << c.name;
}

class MergePolicyTest : public StoreFixture, public testing::WithParamInterface<PolicyCase> {};

// Two contexts change the same contact; the second save meets the first.
TEST_P(MergePolicyTest, ConflictsResolveByPolicy) {
    const PolicyCase& c = GetParam();
    addContact(*context, "Ana", "Bell", 0);
    ASSERT_TRUE(context->save());
    auto a = makeContext(Ctx::ConcurrencyType::PrivateQueue);
    auto b = makeContext(Ctx::ConcurrencyType::PrivateQueue);
    b->setMergePolicy(c.policy);
    auto inA = fetch(*a, "Contact")[0];
    auto inB = fetch(*b, "Contact")[0];
    inA->setString("firstName", "A-first");
    inA->setInteger("source", 5);
    ASSERT_TRUE(a->save());
    inB->setString("firstName", "B-first");
    inB->setString("lastName", "B-last");
    const fnd::Status saved = b->save();
    EXPECT_EQ(saved.ok(), c.saves) << (saved ? std::string() : saved.error().localizedDescription());
    if (!c.saves) {
        EXPECT_EQ(testsupport::failureOf(saved).code, data::StoreMergeConflict);
    }
    auto fresh = makeContext(Ctx::ConcurrencyType::PrivateQueue);
    auto stored = fetch(*fresh, "Contact")[0];
    EXPECT_EQ(stored->stringValue("firstName"), c.firstName);
    EXPECT_EQ(stored->stringValue("lastName"), c.lastName);
    EXPECT_EQ(stored->integerValue("source"), c.source);
    if (c.saves) {
        EXPECT_EQ(inB->stringValue("firstName"), c.firstName);  // the object shows what was written
        inB->setString("klID", "later");  // and saves again without a conflict
        EXPECT_TRUE(testsupport::succeeded(b->save()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Policies, MergePolicyTest,
    testing::Values(PolicyCase{"Error", data::MergePolicy::Error, false, "A-first", "Bell", 5},
                    PolicyCase{"StoreTrump", data::MergePolicy::MergeByPropertyStoreTrump, true, "A-first", "B-last", 5},
                    PolicyCase{"ObjectTrump", data::MergePolicy::MergeByPropertyObjectTrump, true, "B-first", "B-last", 5},
                    PolicyCase{"Overwrite", data::MergePolicy::Overwrite, true, "B-first", "B-last", 0},
                    PolicyCase{"Rollback", data::MergePolicy::Rollback, true, "A-first", "Bell", 5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ContextTest, RefreshKeepsOrDropsLocalChanges) {
    addContact(*context, "Ana", "Bell", 0);
    ASSERT_TRUE(context->save());
    auto other = makeContext(Ctx::ConcurrencyType::PrivateQueue);
    auto mine = fetch(*context, "Contact")[0];
    auto theirs = fetch(*other, "Contact")[0];
    theirs->setString("lastName", "Cole");
    ASSERT_TRUE(other->save());
    mine->setString("firstName", "Anna");
    context->refreshObject(mine, true);
    EXPECT_EQ(mine->stringValue("firstName"), "Anna");
    EXPECT_EQ(mine->stringValue("lastName"), "Cole");
    EXPECT_TRUE(context->hasChanges());
    ASSERT_TRUE(context->save());  // no conflict: the refresh took the new row version
    context->refreshObject(mine, false);
    EXPECT_TRUE(mine->isFault());
    EXPECT_EQ(mine->stringValue("firstName"), "Anna");
    EXPECT_FALSE(context->hasChanges());
}

// A fetch reads again only the rows its context does not hold current: an
// object whose row another context saved since takes the new row, one with
// local changes keeps them, a fault is filled, a current one stays the same
// object.
TEST_F(ContextTest, AFetchTakesNewerRowsAndKeepsLocalChanges) {
    for (const char* first : {"Ana", "Bob", "Cy", "Dan"})
        addContact(*context, first, "Bell", 0);
    ASSERT_TRUE(context->save());
    auto mine = fetch(*context, "Contact", {}, {}, {data::SortDescriptor("firstName")});
    ASSERT_EQ(mine.size(), 4u);
    auto other = makeContext(Ctx::ConcurrencyType::PrivateQueue);
    other->performAndWait([&] {
        for (const auto& c : fetch(*other, "Contact"))
            c->setString("lastName", "Cole");
        EXPECT_TRUE(testsupport::succeeded(other->save()));
    });
    mine[1]->setString("lastName", "Bob's own");
    context->refreshObject(mine[2], false);
    ASSERT_TRUE(mine[2]->isFault());

    auto again = fetch(*context, "Contact", {}, {}, {data::SortDescriptor("firstName")});
    ASSERT_EQ(again.size(), 4u);
    for (std::size_t i = 0; i < again.size(); ++i)
        EXPECT_EQ(again[i], mine[i]) << "one object per row in a context";
    EXPECT_EQ(strings(again, "lastName"), (std::vector<std::string>{"Cole", "Bob's own", "Cole", "Cole"}));
    EXPECT_FALSE(mine[2]->isFault());
}

// A fetch whose stop says to stop (a reader of every row whose results will
// not be used) stops where it stands, also inside SQLite's statement (the
// sort before the first row comes), fails with StoreInterrupted and leaves
// nothing of it in the context. While its stop says nothing it runs
// through, looked at as it goes.
TEST_F(ContextTest, AFetchStopsWhereItStandsOnceItsStopSaysSo) {
    constexpr int kRows = 2000;
    auto writer = makeContext(Ctx::ConcurrencyType::PrivateQueue);
    writer->performAndWait([&] {
        for (int i = 0; i < kRows; ++i) {
            auto v = writer->insertNewObject("EventView").value();
            v->setString("name", "Row " + std::to_string((i * 7919) % kRows));
            v->setInteger("sortDate", 20260401 + i % 30);
        }
        ASSERT_TRUE(writer->save());
    });
    data::FetchRequest request("EventView", nullptr, {data::SortDescriptor("name")});
    int looks = 0;
    request.stop = [&] {
        ++looks;
        return false;
    };
    auto whole = context->executeFetchRequest(request);
    ASSERT_TRUE(testsupport::succeeded(whole));
    EXPECT_EQ(whole->size(), static_cast<std::size_t>(kRows));
    EXPECT_GT(looks, 3) << "looked at as the statement steps, not only between the fetch's stages";
    whole->clear();
    context->reset();

    const std::uint64_t readBefore = data::SqliteStoreTestApi::rowsRead(*userStore);
    looks = 0;
    request.stop = [&] { return ++looks >= 2; };
    const auto stopped = context->executeFetchRequest(request);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(testsupport::failureOf(stopped).code, data::StoreInterrupted);
    EXPECT_EQ(looks, 2) << "stopped at the look that said so";
    EXPECT_LT(data::SqliteStoreTestApi::rowsRead(*userStore) - readBefore, static_cast<std::uint64_t>(kRows))
        << "stopped inside the statement";
    EXPECT_TRUE(context->registeredObjects().empty());

    // A count too (the menu's counts, which no one reads once the end is asked for).
    request.predicate = data::Predicate::parse("sortDate >= %d", {20260401}).value();
    looks = 0;
    request.stop = [&] { return ++looks, false; };
    const auto counted = context->countForFetchRequest(request);
    ASSERT_TRUE(testsupport::succeeded(counted));
    EXPECT_EQ(*counted, kRows);
    ASSERT_GT(looks, 3);
    looks = 0;
    request.stop = [&] { return ++looks >= 2; };
    const auto countStopped = context->countForFetchRequest(request);
    ASSERT_FALSE(countStopped);
    EXPECT_EQ(testsupport::failureOf(countStopped).code, data::StoreInterrupted);
    EXPECT_EQ(looks, 2);
}

// A long statement on the main thread looks for a request to end that only
// the main thread can see (a close waiting among the window's events), and
// goes on; one on another thread does not look.
TEST_F(ContextTest, ALongStatementOnTheMainThreadLooksForARequestToEnd) {
    fnd::RunLoop::main().bindToCurrentThread();
    auto writer = makeContext(Ctx::ConcurrencyType::PrivateQueue);
    writer->performAndWait([&] {
        for (int i = 0; i < 2000; ++i)
            writer->insertNewObject("EventView").value()->setString("name", "Row " + std::to_string(i));
        ASSERT_TRUE(writer->save());
    });
    int looks = 0;
    fnd::EndRequest::setMainThreadLook([&] {
        ++looks;
        fnd::EndRequest::request();
    });
    std::thread([&] {
        auto other = makeContext(Ctx::ConcurrencyType::PrivateQueue);
        other->performAndWait([&] {
            EXPECT_EQ(fetch(*other, "EventView", {}, {}, {data::SortDescriptor("name")}).size(), 2000u);
        });
    }).join();
    EXPECT_EQ(looks, 0) << "not on another thread";
    EXPECT_EQ(fetch(*context, "EventView", {}, {}, {data::SortDescriptor("name")}).size(), 2000u)
        << "a look does not stop the statement";
    EXPECT_EQ(looks, 1);
    EXPECT_TRUE(fnd::EndRequest::isRequested());
    fnd::EndRequest::resetForTesting();
}

// A save that may be given up saves as ever while its stop says to go on.
// Once it says so, at its first look, among its writes or at its commit,
// the save fails with StoreInterrupted where it stands: the store holds
// what it held, and the context's changes are unsaved still.
TEST_F(ContextTest, ASaveGivenUpWhereItsStopSaysSoLeavesTheStoreAsItWas) {
    constexpr int kRows = 1500;
    auto writer = makeContext(Ctx::ConcurrencyType::PrivateQueue);
    auto reader = makeContext(Ctx::ConcurrencyType::PrivateQueue);
    const auto storedNames = [&] {
        std::map<std::string, int> names;
        reader->performAndWait([&] {
            reader->reset();
            for (const auto& o : fetch(*reader, "EventView"))
                ++names[o->stringValue("name").value_or("?")];
        });
        return names;
    };
    const auto rename = [&](int rows, const std::string& name) {
        auto all = fetch(*writer, "EventView");
        for (int i = 0; i < rows; ++i)
            all[static_cast<std::size_t>(i)]->setString("name", name);
    };
    int looks = 0;
    writer->performAndWait([&] {
        for (int i = 0; i < kRows; ++i)
            writer->insertNewObject("EventView").value()->setString("name", "Saved");
        ASSERT_TRUE(writer->save());
        rename(kRows, "Whole");
        ASSERT_TRUE(writer->saveUnlessStopped([&] { return ++looks, false; }));
        rename(kRows, "Saved");
        ASSERT_TRUE(writer->save());
    });
    EXPECT_GT(looks, 3) << "its writes look as they step";

    const struct {
        const char* where;
        int rows;       // changed
        int goesOnFor;  // looks
    } cases[] = {
        {"at its first look", kRows, 0},
        {"among its writes", kRows, 3},
        {"at its commit (one row's writes take no look)", 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        writer->performAndWait([&] {
            rename(c.rows, "Given up");
            looks = 0;
            const fnd::Status saved = writer->saveUnlessStopped([&] { return ++looks > c.goesOnFor; });
            ASSERT_FALSE(saved);
            EXPECT_EQ(saved.error().code, data::StoreInterrupted);
            EXPECT_EQ(looks, c.goesOnFor + 1) << "it ends at the look that says so";
            EXPECT_TRUE(writer->hasChanges());
        });
        EXPECT_EQ(storedNames(), (std::map<std::string, int>{{"Saved", kRows}}));
        writer->performAndWait([&] { writer->rollback(); });
    }
}

// A save into both stores given up at its last look changes neither: the
// stop is looked at once for every store, before the first commits.
TEST_F(ContextTest, ASaveIntoTwoStoresGivenUpAtItsCommitChangesNeither) {
    auto writer = makeContext(Ctx::ConcurrencyType::PrivateQueue);
    const auto rename = [&](const std::string& name) {
        fetch(*writer, "EventView")[0]->setString("name", name);
        fetch(*writer, "Holiday")[0]->setString("key", name);
    };
    const auto stored = [&] {
        auto reader = makeContext(Ctx::ConcurrencyType::PrivateQueue);
        std::vector<std::string> names;
        reader->performAndWait([&] {
            names = {fetch(*reader, "EventView")[0]->stringValue("name").value_or("?"),
                     fetch(*reader, "Holiday")[0]->stringValue("key").value_or("?")};
        });
        return names;
    };
    int looks = 0;
    writer->performAndWait([&] {
        writer->insertNewObject("EventView").value()->setString("name", "Saved");
        writer->insertNewObject("Holiday").value()->setString("key", "Saved");
        ASSERT_TRUE(writer->save());
        rename("Counted");
        ASSERT_TRUE(writer->saveUnlessStopped([&] { return ++looks, false; }));
        rename("Saved");
        ASSERT_TRUE(writer->save());
    });
    ASSERT_EQ(stored(), (std::vector<std::string>{"Saved", "Saved"}));

    const int lastLook = looks;
    writer->performAndWait([&] {
        rename("Given up");
        looks = 0;
        const fnd::Status saved = writer->saveUnlessStopped([&] { return ++looks >= lastLook; });
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().code, data::StoreInterrupted);
        EXPECT_TRUE(writer->hasChanges());
    });
    EXPECT_EQ(stored(), (std::vector<std::string>{"Saved", "Saved"}));
}

// A statement of another thread holds the store: the main thread, waiting
// for it, looks for a request to end that only it can see meanwhile (every
// 50 ms), then runs its own statement as ever.
TEST_F(ContextTest, AWaitForTheStoreOnTheMainThreadLooksForARequestToEnd) {
    fnd::RunLoop::main().bindToCurrentThread();
    auto writer = makeContext(Ctx::ConcurrencyType::PrivateQueue);
    writer->performAndWait([&] {
        for (int i = 0; i < 500; ++i)
            writer->insertNewObject("EventView").value()->setString("name", "Row " + std::to_string(i));
        ASSERT_TRUE(writer->save());
    });
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false, released = false;
    std::atomic<bool> holderDone{false};
    std::thread holder([&] {
        auto other = makeContext(Ctx::ConcurrencyType::PrivateQueue);
        other->performAndWait([&] {
            data::FetchRequest request("EventView");
            // Looked at with the store held, as the statement steps: the
            // first look holds it until the main thread's look lets it go
            // (or a while has passed).
            request.stop = [&] {
                std::unique_lock lock(mutex);
                if (!std::exchange(holding, true)) {
                    changed.notify_all();
                    changed.wait_for(lock, std::chrono::seconds(2), [&] { return released; });
                }
                return false;
            };
            EXPECT_TRUE(other->executeFetchRequest(request));
        });
        holderDone = true;
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return holding; });
    }
    int looks = 0;
    bool lookedWhileHeld = false;
    fnd::EndRequest::setMainThreadLook([&] {
        ++looks;
        lookedWhileHeld = !holderDone;
        fnd::EndRequest::request();
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    });
    EXPECT_EQ(fetch(*context, "EventView", "name == %@", {"Row 7"}).size(), 1u);
    holder.join();
    EXPECT_EQ(looks, 1);
    EXPECT_TRUE(lookedWhileHeld) << "looked while it waited";
    EXPECT_TRUE(fnd::EndRequest::isRequested());
    fnd::EndRequest::resetForTesting();
}

// A fetch of many rows into a context whose object table is at its fill
// limit, some rows registered already (loaded, changed, deleted, faults):
// the table grows while the rows are read, and each row still comes back as
// the one object registered for it, with its stored values unless it has
// changes of its own.
TEST_F(ContextTest, AFetchGrowingTheObjectTableKeepsOneObjectPerRow) {
    constexpr int kRows = 300;
    {
        auto writer = makeContext(Ctx::ConcurrencyType::PrivateQueue);
        writer->performAndWait([&] {
            for (int i = 0; i < kRows; ++i) {
                auto c = writer->insertNewObject("Contact").value();
                c->setString("firstName", "First " + std::to_string(i));
                c->setString("contactID", "contact-id-number-" + std::to_string(i) + "-of-the-address-book");
                c->setInteger("source", i % 5);
                c->setBool("hidden", i % 2 == 0);
            }
            ASSERT_TRUE(writer->save());
        });
    }
    auto all = fetch(*context, "Contact");
    ASSERT_EQ(all.size(), static_cast<std::size_t>(kRows));
    std::vector<data::ManagedObjectID> ids;
    for (const auto& o : all)
        ids.push_back(o->objectID());
    std::sort(ids.begin(), ids.end());
    all.clear();

    // Twelve objects fill a new context's table (16 slots) to its limit.
    context->reset();
    std::map<data::ManagedObjectID, ObjectPtr> registered;
    for (std::size_t i = 0; i < 12; ++i)
        registered[ids[i * 23]] = context->objectWithID(ids[i * 23]);
    auto it = registered.begin();
    ObjectPtr changed = (it++)->second, deleted = (it++)->second, loaded = (it++)->second;
    changed->setString("firstName", "Changed");
    context->deleteObject(deleted);
    ASSERT_TRUE(loaded->stringValue("firstName").has_value());
    ASSERT_TRUE(it->second->isFault());

    const auto fetched = fetch(*context, "Contact");
    ASSERT_EQ(fetched.size(), static_cast<std::size_t>(kRows - 1)) << "the deleted one is left out";
    std::set<data::ManagedObject*> distinct;
    for (const auto& o : fetched) {
        distinct.insert(o.get());
        EXPECT_EQ(context->objectRegisteredForID(o->objectID()), o);
        if (auto r = registered.find(o->objectID()); r != registered.end()) {
            EXPECT_EQ(r->second, o) << "the registered object, not a copy";
        }
        EXPECT_FALSE(o->isFault());
        if (o == changed) {
            EXPECT_EQ(o->stringValue("firstName"), "Changed");
            continue;
        }
        // Each row's own values, whichever way it was read.
        const std::string n = o->stringValue("firstName").value_or("<nil>").substr(6);
        EXPECT_EQ(o->stringValue("contactID"), "contact-id-number-" + n + "-of-the-address-book");
        EXPECT_EQ(o->integerValue("source"), std::stoi(n) % 5);
        EXPECT_EQ(o->boolValue("hidden"), std::stoi(n) % 2 == 0);
        EXPECT_FALSE(o->hasChanges());
    }
    EXPECT_EQ(distinct.size(), fetched.size());
    EXPECT_EQ(context->registeredObjects().size(), static_cast<std::size_t>(kRows));
}

} // namespace
