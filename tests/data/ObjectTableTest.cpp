#include "platform/data/ObjectTable.h"

#include "StoreTestModel.h"

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

namespace {

using namespace storetest;

class ObjectTableTest : public StoreFixture {
protected:
    // Objects of three entities whose keys overlap (each entity counts from 1).
    std::vector<ObjectPtr> makeObjects(int perEntity) {
        std::vector<ObjectPtr> out;
        for (const char* entity : {"Contact", "Event", "EventView"})
            for (int i = 0; i < perEntity; ++i)
                out.push_back(context->insertNewObject(entity).value());
        return out;
    }

    // The table holds exactly `expected`, each found under its own ID.
    static void expectHolds(const data::ObjectTable& table, const std::vector<ObjectPtr>& all,
                            const std::set<data::ManagedObject*>& expected) {
        EXPECT_EQ(table.size(), expected.size());
        for (const auto& o : all) {
            const auto* found = table.find(o->objectID());
            if (expected.count(o.get())) {
                ASSERT_NE(found, nullptr) << o->objectID().uriRepresentation();
                EXPECT_EQ(found->get(), o.get());
            } else {
                EXPECT_EQ(found, nullptr) << o->objectID().uriRepresentation() << " was removed";
            }
        }
        std::set<data::ManagedObject*> visited;
        for (const auto& o : table)
            EXPECT_TRUE(visited.insert(o.get()).second) << "visited twice";
        EXPECT_EQ(visited, expected);
    }
};

// Removing moves later slots back into the hole; whatever order objects
// are removed and added in, every remaining one stays findable.
TEST_F(ObjectTableTest, EveryObjectStaysFindableThroughGrowthAndRemovals) {
    const std::vector<ObjectPtr> all = makeObjects(700);
    data::ObjectTable table;
    std::set<data::ManagedObject*> expected;
    for (const auto& o : all) {
        EXPECT_TRUE(table.insert(o));
        expected.insert(o.get());
    }
    expectHolds(table, all, expected);

    std::vector<ObjectPtr> order = all;
    std::mt19937 random(7);
    std::shuffle(order.begin(), order.end(), random);
    for (std::size_t i = 0; i < order.size(); i += 2) {
        EXPECT_EQ(table.erase(order[i]->objectID()), order[i]);
        expected.erase(order[i].get());
    }
    EXPECT_EQ(table.erase(order[0]->objectID()), nullptr) << "already removed";
    expectHolds(table, all, expected);

    // Half of the removed ones come back, among removals of others.
    for (std::size_t i = 0; i < order.size(); i += 4) {
        EXPECT_TRUE(table.insert(order[i]));
        expected.insert(order[i].get());
        if (i + 1 < order.size()) {
            EXPECT_EQ(table.erase(order[i + 1]->objectID()), order[i + 1]);
            expected.erase(order[i + 1].get());
        }
    }
    expectHolds(table, all, expected);

    table.clear();
    expectHolds(table, all, {});
    EXPECT_TRUE(table.insert(all[0])) << "usable after clearing";
    expectHolds(table, all, {all[0].get()});
}

TEST_F(ObjectTableTest, InsertKeepsTheRegisteredObjectAndAssignReplacesIt) {
    data::ObjectTable table;
    table.reserve(1000);
    auto event = context->insertNewObject("Event").value();
    ASSERT_TRUE(table.insert(event));

    // Another object under the same ID (as a parent context registers its
    // copy of a child's new object).
    auto child = Ctx::create(Ctx::ConcurrencyType::PrivateQueue);
    child->setParentContext(context);
    auto copy = child->objectWithID(event->objectID());
    ASSERT_EQ(copy->objectID(), event->objectID());

    EXPECT_FALSE(table.insert(copy));
    EXPECT_EQ(table.find(event->objectID())->get(), event.get());
    table.assign(copy);
    EXPECT_EQ(table.size(), 1u);
    EXPECT_EQ(table.find(event->objectID())->get(), copy.get());
}

// Finding or inserting in one probe, around the fill limit where adding
// one more grows the table (16 slots hold 12): a registered ID is found
// without making anything or growing, a new one is made once and
// registered, and every object stays findable through the growth.
TEST_F(ObjectTableTest, FindOrInsertMakesOnlyWhatIsMissing) {
    for (const std::size_t registered : {11u, 12u, 13u, 24u}) {
        SCOPED_TRACE(registered);
        const std::vector<ObjectPtr> all = makeObjects(10);
        data::ObjectTable table;
        std::set<data::ManagedObject*> expected;
        for (std::size_t i = 0; i < registered; ++i) {
            table.insert(all[i]);
            expected.insert(all[i].get());
        }
        int made = 0;
        auto makeFrom = [&](const ObjectPtr& o) {
            return [&made, o] {
                ++made;
                return o;
            };
        };
        const auto [found, foundAdded] = table.findOrInsert(all[0]->objectID(), makeFrom(all[0]));
        EXPECT_FALSE(foundAdded);
        EXPECT_EQ(found->get(), all[0].get());
        EXPECT_EQ(made, 0);
        EXPECT_EQ(table.size(), registered);

        for (std::size_t i = registered; i < all.size(); ++i) {
            const auto [slot, added] = table.findOrInsert(all[i]->objectID(), makeFrom(all[i]));
            EXPECT_TRUE(added);
            EXPECT_EQ(slot->get(), all[i].get());
            expected.insert(all[i].get());
        }
        EXPECT_EQ(made, static_cast<int>(all.size() - registered));
        expectHolds(table, all, expected);
    }
}

// Keys of every shape: an entity's objects sit in a run by key where their
// keys are dense and in the hash where they are not (negative, huge, far
// from the others), and a run that grows or is made again over keys the
// hash holds takes them over. Whatever the order, each ID is registered
// once, found where it is, and visited once.
TEST_F(ObjectTableTest, KeysOfEveryShapeAreRegisteredOnceAndFound) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    struct Step {
        enum Kind { Add, Remove, Shrink } kind;
        std::int64_t from = 0, to = 0, by = 1; // keys from..to (inclusive) by `by`
    };
    using S = Step;
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"ascending from 1", {{S::Add, 1, 3000}}},
        {"descending", {{S::Add, 3000, 1, -1}}},
        {"sparse", {{S::Add, 1000, 300000, 1000}}},
        {"huge and negative among dense",
         {{S::Add, kMax - 3, kMax},
          {S::Add, kMin, kMin + 2},
          {S::Add, -5, -1},
          {S::Add, 1, 400},
          {S::Add, std::int64_t{1} << 40, (std::int64_t{1} << 40) + 5}}},
        {"a stray key, then the keys around it", {{S::Add, 300, 300}, {S::Add, 1, 700}}},
        {"dense above, then below it", {{S::Add, 300, 600}, {S::Add, 299, 1, -1}}},
        {"a far key the run grows over later", {{S::Add, 1, 10}, {S::Add, 1000, 1000}, {S::Add, 1, 1200}}},
        {"two ranges far apart", {{S::Add, 1, 2000}, {S::Add, 1000000000, 1000002000}}},
        {"the run let go and made again over hashed keys",
         {{S::Add, 1, 100}, {S::Add, 5000, 5000}, {S::Remove, 1, 100}, {S::Shrink}, {S::Add, 4990, 5100}}},
        {"half removed, shrunk, and back",
         {{S::Add, 1, 4000},
          {S::Remove, 1, 3999, 2},
          {S::Remove, 2, 3000, 2},
          {S::Shrink},
          {S::Add, 1, 4000}}},
        {"removed and added again in turns", {{S::Add, 1, 500}, {S::Remove, 1, 500}, {S::Add, 500, 1, -1}}},
    };
    // Three families of IDs whose keys overlap: two entities of one store
    // and one of another.
    const auto& model = *coordinator->model();
    const std::vector<std::pair<const data::EntityDescription*, const data::SqliteStore*>> families = {
        {model.entity("Event"), userStore.get()},
        {model.entity("EventView"), userStore.get()},
        {model.entity("Event"), holidayStore.get()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        context->reset();
        std::map<std::pair<std::size_t, std::int64_t>, ObjectPtr> made;
        auto object = [&](std::size_t family, std::int64_t key) -> const ObjectPtr& {
            ObjectPtr& o = made[{family, key}];
            if (!o)
                o = context->objectWithID(
                    data::ManagedObjectID(families[family].first, families[family].second, key));
            return o;
        };
        data::ObjectTable table;
        std::set<data::ManagedObject*> expected;
        for (const Step& step : c.steps) {
            if (step.kind == Step::Shrink) {
                table.shrinkToFit();
            } else {
                for (std::int64_t key = step.from;; key += step.by) {
                    for (std::size_t family = 0; family < families.size(); ++family) {
                        const ObjectPtr& o = object(family, key);
                        const bool present = expected.count(o.get()) != 0;
                        if (step.kind == Step::Remove) {
                            EXPECT_EQ(table.erase(o->objectID()), present ? o : nullptr) << key;
                            expected.erase(o.get());
                            continue;
                        }
                        // Each way in, each checked for finding what is there.
                        if (family == 0) {
                            EXPECT_EQ(table.insert(o), !present) << key;
                        } else if (family == 1) {
                            const auto [slot, added] = table.findOrInsert(o->objectID(), [&] { return o; });
                            EXPECT_EQ(added, !present) << key;
                            EXPECT_EQ(slot->get(), o.get()) << key;
                        } else {
                            table.assign(o);
                        }
                        expected.insert(o.get());
                    }
                    if (key == step.to)
                        break;
                }
            }
            std::vector<ObjectPtr> all;
            for (const auto& [id, o] : made)
                all.push_back(o);
            expectHolds(table, all, expected);
        }
        table.clear(data::ObjectTable::Destroy::Here, [&](data::ManagedObject& o, bool) {
            EXPECT_TRUE(expected.erase(&o)) << "let go of twice or never held";
        });
        EXPECT_TRUE(expected.empty()) << expected.size() << " objects not let go of";
        EXPECT_TRUE(table.empty());
    }
}

} // namespace

namespace {

// Removing by a condition, a few objects (each hole closed on its own) or
// most of them (the table rebuilt at its new size), destroyed here or on
// the table's own thread: the others stay findable and the table can grow
// again; the removed ones that only the table held are destroyed, those
// held elsewhere live on.
TEST_F(ObjectTableTest, RemovingByAConditionKeepsTheOthersFindable) {
    using Destroy = data::ObjectTable::Destroy;
    struct Case {
        const char* name;
        int keepEvery; // every keepEvery-th object stays
        int perEntity;
        Destroy where;
    };
    for (const Case c : {Case{"a few go", 1000, 300, Destroy::Here}, Case{"most go", 1, 300, Destroy::Here},
                         Case{"all go", 0, 300, Destroy::Here}, Case{"many go aside", 1, 2100, Destroy::Aside},
                         Case{"a few go aside", 1000, 300, Destroy::Aside}}) {
        SCOPED_TRACE(c.name);
        std::vector<ObjectPtr> all = makeObjects(c.perEntity);
        context->reset(); // the test and the table alone hold them
        data::ObjectTable table;
        for (const auto& o : all)
            table.insert(o);
        std::set<data::ManagedObject*> expected;
        std::vector<std::weak_ptr<data::ManagedObject>> watched;
        std::vector<ObjectPtr> heldElsewhere;
        std::set<data::ManagedObject*> doomed;
        for (std::size_t i = 0; i < all.size(); ++i) {
            const bool keep = c.keepEvery == 1000 ? i % 97 != 0 : c.keepEvery && i % 3 == 0;
            if (keep)
                expected.insert(all[i].get());
            else
                doomed.insert(all[i].get());
        }
        std::vector<ObjectPtr> mine = std::move(all);
        // Half of the doomed ones are held only by the table from now on.
        int n = 0;
        for (auto& o : mine)
            if (doomed.count(o.get()) && n++ % 2 == 0) {
                watched.push_back(o);
                o.reset();
            }
        const std::size_t removed =
            table.removeIf([&](data::ManagedObject& o) { return doomed.count(&o) != 0; }, c.where);
        EXPECT_EQ(removed, doomed.size());
        table.waitForDestruction();
        std::vector<ObjectPtr> alive;
        for (const auto& o : mine)
            if (o)
                alive.push_back(o);
        expectHolds(table, alive, expected);
        for (const auto& w : watched)
            EXPECT_TRUE(w.expired());
        for (const auto& o : alive) {
            if (doomed.count(o.get())) {
                EXPECT_EQ(o.use_count(), 2) << "held by the test and its own list only";
            }
        }
        // The table takes the removed ones back.
        for (const auto& o : alive)
            if (doomed.count(o.get())) {
                EXPECT_TRUE(table.insert(o));
                expected.insert(o.get());
            }
        expectHolds(table, alive, expected);
    }
}

// Dropping a context lets go of its objects in one pass: those held
// elsewhere outlive it, loaded and without a context; those it alone held
// go (many of them on the shared thread), their observers (the objects'
// extras) first, on the thread that dropped the context.
TEST_F(ObjectTableTest, DroppingAContextKeepsHeldObjectsAndLetsTheOthersGo) {
    struct Witness {
        Witness(std::mutex& m, std::vector<std::thread::id>& on) : mutex(m), goneOn(on) {}
        std::mutex& mutex;
        std::vector<std::thread::id>& goneOn;
        ~Witness() {
            std::lock_guard lock(mutex);
            goneOn.push_back(std::this_thread::get_id());
        }
    };
    for (const int perEntity : {30, 2100}) { // below and above what goes aside
        SCOPED_TRACE(perEntity);
        makeObjects(perEntity);
        ASSERT_TRUE(context->save());
        context->reset();
        auto own = makeContext(Ctx::ConcurrencyType::PrivateQueue);
        std::vector<ObjectPtr> held;
        std::vector<std::weak_ptr<data::ManagedObject>> others;
        std::mutex mutex;
        std::vector<std::thread::id> observersGoneOn;
        own->performAndWait([&] {
            int n = 0;
            for (const char* entity : {"Contact", "Event", "EventView"})
                for (auto& o : fetch(*own, entity)) {
                    if (n++ % 3 == 0) {
                        held.push_back(std::move(o));
                        continue;
                    }
                    auto witness = std::make_shared<Witness>(mutex, observersGoneOn);
                    o->addChangeObserver([witness](data::ManagedObject&, const std::string&) {});
                    others.push_back(o);
                }
        });
        ASSERT_EQ(held.size() + others.size(), 3u * static_cast<std::size_t>(perEntity));
        own.reset();
        data::ObjectTable::waitForObjectsDestroyedAside();
        for (const auto& o : held) {
            EXPECT_EQ(o.use_count(), 1);
            EXPECT_EQ(o->managedObjectContext(), nullptr);
            EXPECT_FALSE(o->isFault());
        }
        for (const auto& w : others)
            EXPECT_TRUE(w.expired());
        EXPECT_EQ(observersGoneOn.size(), others.size());
        EXPECT_EQ(std::count(observersGoneOn.begin(), observersGoneOn.end(), std::this_thread::get_id()),
                  static_cast<std::ptrdiff_t>(others.size()))
            << "an observer went on another thread";
        // The next round's objects are all new.
        held.clear();
        for (const char* entity : {"Contact", "Event", "EventView"})
            for (auto& o : fetch(*context, entity))
                context->deleteObject(o);
        ASSERT_TRUE(context->save());
    }
}

} // namespace
