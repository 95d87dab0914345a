#include "StoreTestModel.h"
#include "platform/foundation/ThreadChecks.h"

#include <functional>

namespace {

using namespace storetest;

class ContextThreadRulesTest : public StoreFixture {};

// The main thread waits serving: a performAndWait() on the main-queue
// context from another thread runs its block on the main thread.
void onAnotherThread(const std::function<void()>& fn) {
    testsupport::runOnAnotherThread(fn);
}

// The main-queue context belongs to the main thread: another thread reaches
// it inside performAndWait(), and without it the process stops, naming the
// call. A private-queue context may be used by whichever thread holds it.
TEST_F(ContextThreadRulesTest, MainQueueContextOffTheMainThreadOnlyInsidePerformAndWait) {
    if (!fnd::kDCheckIsOn)
        GTEST_SKIP() << "this build has no checks";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto main = context;
    EXPECT_DEATH(onAnotherThread([main] { (void)main->insertNewObject("Contact"); }),
                 "ManagedObjectContext::insertNewObject.* called off the main thread");
    EXPECT_DEATH(onAnotherThread([main] { (void)main->save(); }),
                 "ManagedObjectContext::save.* called off the main thread");

    // Reading one of its objects on another thread enters it there (the
    // object's fault fires under the context's lock): stopped too.
    auto contact = addContact(*main, "Bo", "Dale", 0);
    ASSERT_TRUE(testsupport::succeeded(main->save()));
    main->refreshObject(contact, false);
    ASSERT_TRUE(contact->isFault());
    EXPECT_DEATH(onAnotherThread([contact] { (void)contact->stringValue("firstName"); }),
                 "lock\\(\\) of a main-queue context called off the main thread");

    bool inserted = false;
    onAnotherThread([&] { main->performAndWait([&] { inserted = main->insertNewObject("Contact").ok(); }); });
    EXPECT_TRUE(inserted);
    EXPECT_TRUE(main->hasChanges());

    auto privateContext = makeContext(Ctx::ConcurrencyType::PrivateQueue);
    onAnotherThread([&] { addContact(*privateContext, "Ana", "Bell", 0); });
    EXPECT_TRUE(privateContext->hasChanges());
}

} // namespace
