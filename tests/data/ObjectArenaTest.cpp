#include "platform/data/ObjectArena.h"

#include "StoreTestModel.h"
#include "platform/data/ObjectTable.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <thread>

namespace {

using namespace storetest;

// The chunks the arenas hold beyond those held when the test began, once
// the objects let go of aside are gone.
class ChunkCount {
public:
    ChunkCount() : before_(now()) {}
    std::ptrdiff_t held() const {
        return static_cast<std::ptrdiff_t>(now()) - static_cast<std::ptrdiff_t>(before_);
    }

private:
    static std::size_t now() {
        data::ObjectTable::waitForObjectsDestroyedAside();
        return data::ObjectArena::chunksHeld();
    }
    std::size_t before_;
};

enum class Order { Forward, Backward, Shuffled };

struct ArenaCase {
    const char* name;
    std::size_t blocks;
    std::size_t bytes;
    Order order;
    bool takesChunks;
};

// Every block keeps what was written into it until it is released (no two
// overlap), and the chunks go back with the last of their blocks whatever
// the order, even after the arena itself went.
TEST(ObjectArena, BlocksKeepTheirBytesAndChunksGoWithTheirLastBlock) {
    const ArenaCase cases[] = {
        {"a few blocks come from the heap", 20, 300, Order::Forward, false},
        {"many blocks, released in order", 5000, 200, Order::Forward, true},
        {"many blocks, released backwards", 5000, 440, Order::Backward, true},
        {"odd sizes, released shuffled", 3000, 123, Order::Shuffled, true},
        {"blocks too large for a chunk", 200, 20000, Order::Shuffled, false},
    };
    for (const ArenaCase& c : cases) {
        SCOPED_TRACE(c.name);
        ChunkCount chunks;
        std::vector<unsigned char*> blocks;
        {
            data::ObjectArena arena;
            for (std::size_t i = 0; i < c.blocks; ++i) {
                auto* block = static_cast<unsigned char*>(arena.allocate(c.bytes));
                ASSERT_EQ(reinterpret_cast<std::uintptr_t>(block) % 8, 0u);
                std::memset(block, static_cast<int>(i % 251), c.bytes);
                blocks.push_back(block);
            }
            EXPECT_EQ(chunks.held() > 0, c.takesChunks);
        }
        std::vector<std::size_t> order(blocks.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        if (c.order == Order::Backward)
            std::reverse(order.begin(), order.end());
        if (c.order == Order::Shuffled)
            std::shuffle(order.begin(), order.end(), std::mt19937(7));
        // A block from the middle stays to the end: its chunk stays with it.
        const std::size_t last = blocks.size() / 2;
        order.erase(std::find(order.begin(), order.end(), last));
        order.push_back(last);
        for (std::size_t n = 0; n < order.size(); ++n) {
            const std::size_t i = order[n];
            const auto expected = static_cast<unsigned char>(i % 251);
            ASSERT_TRUE(
                std::all_of(blocks[i], blocks[i] + c.bytes, [&](unsigned char b) { return b == expected; }))
                << "block " << i;
            if (n + 1 == order.size() && c.takesChunks) {
                EXPECT_GT(chunks.held(), 0) << "the chunk of the last block went before it";
            }
            data::ObjectArena::release(blocks[i]);
        }
        EXPECT_EQ(chunks.held(), 0);
    }
}

// Blocks released on other threads than the one that made them, at once.
TEST(ObjectArena, BlocksReleasedOnOtherThreadsGiveTheirChunksBack) {
    ChunkCount chunks;
    std::vector<void*> blocks;
    {
        data::ObjectArena arena;
        for (int i = 0; i < 8000; ++i)
            blocks.push_back(arena.allocate(96));
    }
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < 4; ++t)
        threads.emplace_back([&blocks, t] {
            for (std::size_t i = t; i < blocks.size(); i += 4)
                data::ObjectArena::release(blocks[i]);
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(chunks.held(), 0);
}

class FetchArenaTest : public StoreFixture {
protected:
    static constexpr int kContacts = 1500;
    void SetUp() override {
        StoreFixture::SetUp();
        for (int i = 0; i < kContacts; ++i)
            addContact(*context, "First" + std::to_string(i), "Last" + std::to_string(i), i % 3);
        ASSERT_TRUE(testsupport::succeeded(context->save()));
        context->reset();
    }
    std::vector<ObjectPtr> fetchAll(Ctx& ctx) { return fetch(ctx, "Contact"); }
    // The contact of `all` whose first name ends in `n`.
    static ObjectPtr numbered(const std::vector<ObjectPtr>& all, int n) {
        for (const auto& o : all)
            if (o->stringValue("firstName") == "First" + std::to_string(n))
                return o;
        ADD_FAILURE() << "no contact " << n;
        return nullptr;
    }
};

// An object and a text kept from a large fetch outlive the fetch and its
// context; the chunks of the others go, and the kept object's with it.
TEST_F(FetchArenaTest, AnObjectKeptFromALargeFetchOutlivesItsContext) {
    ChunkCount chunks;
    ObjectPtr kept, small;
    fnd::Value text;
    {
        auto ctx = makeContext(Ctx::ConcurrencyType::MainQueue);
        auto one = fetch(*ctx, "Contact", "lastName == %@", {fnd::Value("Last7")});
        ASSERT_EQ(one.size(), 1u);
        EXPECT_EQ(chunks.held(), 0) << "a fetch of one row takes no chunk";
        auto everyone = fetchAll(*ctx);
        ASSERT_EQ(everyone.size(), static_cast<std::size_t>(kContacts));
        EXPECT_GT(chunks.held(), 0);
        small = one.front();
        kept = numbered(everyone, 1000);
        text = numbered(everyone, 900)->value("lastName");
    }
    EXPECT_GT(chunks.held(), 0) << "the kept object's chunk went before it";
    EXPECT_EQ(kept->stringValue("firstName"), "First1000");
    EXPECT_EQ(kept->stringValue("lastName"), "Last1000");
    EXPECT_EQ(kept->integerValue("source"), 1000 % 3);
    EXPECT_FALSE(kept->managedObjectContext());
    EXPECT_EQ(small->stringValue("firstName"), "First7");
    kept.reset();
    small.reset();
    EXPECT_EQ(chunks.held(), 0);
    EXPECT_EQ(text.stringView(), "Last900");
}

// A context and its objects let go of on another thread than the one that
// fetched them; every chunk goes back.
TEST_F(FetchArenaTest, AContextDroppedOnAnotherThreadGivesItsChunksBack) {
    ChunkCount chunks;
    auto ctx = makeContext(Ctx::ConcurrencyType::PrivateQueue);
    std::vector<ObjectPtr> all;
    ctx->performAndWait([&] { all = fetchAll(*ctx); });
    ASSERT_EQ(all.size(), static_cast<std::size_t>(kContacts));
    std::thread([ctx = std::move(ctx), all = std::move(all)]() mutable {
        EXPECT_EQ(numbered(all, 42)->stringValue("lastName"), "Last42");
        all.clear();
        ctx.reset();
    }).join();
    EXPECT_EQ(chunks.held(), 0);
}

// Fetch after fetch in one context and in new ones: the values stay right
// through a reset, a refresh and the faults they leave, and what a context
// let go of is given back (the chunks do not pile up).
TEST_F(FetchArenaTest, FetchAfterFetchKeepsValuesAndGivesChunksBack) {
    ChunkCount chunks;
    std::ptrdiff_t firstRound = -1;
    for (int round = 0; round < 4; ++round) {
        auto ctx = makeContext(Ctx::ConcurrencyType::MainQueue);
        auto all = fetchAll(*ctx);
        ASSERT_EQ(all.size(), static_cast<std::size_t>(kContacts));
        ObjectPtr tenth = numbered(all, 10);
        ASSERT_TRUE(tenth);
        ctx->refreshObject(tenth, false); // a fault: read again when touched
        EXPECT_TRUE(tenth->isFault());
        EXPECT_EQ(tenth->stringValue("lastName"), "Last10");
        auto again = fetchAll(*ctx); // the registered objects found again
        EXPECT_EQ(numbered(again, 10).get(), tenth.get());
        ctx->reset();
        auto afterReset = fetchAll(*ctx);
        ASSERT_EQ(afterReset.size(), static_cast<std::size_t>(kContacts));
        EXPECT_NE(numbered(afterReset, 10).get(), tenth.get());
        EXPECT_EQ(numbered(afterReset, 1499)->stringValue("lastName"), "Last1499");
        EXPECT_EQ(numbered(all, 1499)->stringValue("lastName"), "Last1499"); // let go of by the reset
        if (firstRound < 0)
            firstRound = chunks.held();
        EXPECT_LE(chunks.held(), firstRound) << "round " << round;
        all.clear();
        again.clear();
        afterReset.clear();
        tenth.reset();
        ctx.reset();
        EXPECT_EQ(chunks.held(), 0) << "round " << round;
    }
}

} // namespace
