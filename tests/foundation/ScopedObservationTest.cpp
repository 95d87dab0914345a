/*
 * Drives one NotificationCenter through a ScopedObservation's life. After each post it reads the
 * handler's call count, and through NotificationCenterTestApi it reads the centre's observer
 * count, to show exactly when the registration exists.
 */
#include "platform/foundation/ScopedObservation.h"
#include "tests/support/foundation/NotificationCenterTestApi.h"

#include <gtest/gtest.h>
#include <utility>

using fnd::NotificationCenter;
using fnd::ScopedObservation;

namespace {

// An observation lasts as long as its holder: moved, it keeps observing from
// its new place; reset, replaced or destroyed, it is removed from the centre.
TEST(ScopedObservationTest, RemovedWithItsHolder) {
    NotificationCenter center;
    int calls = 0;
    auto count = [&calls](const fnd::Notification&) { ++calls; };
    {
        ScopedObservation observation(center, "Saved", nullptr, count);
        EXPECT_TRUE(observation.isObserving());
        center.post("Saved");
        EXPECT_EQ(calls, 1);

        ScopedObservation moved = std::move(observation);
        // The moved-from holder stops observing, and the centre still counts one observer, so the
        // move hands over the registration rather than adding one.
        EXPECT_FALSE(observation.isObserving());
        EXPECT_EQ(fnd::NotificationCenterTestApi::observerCount(center), 1u);
        center.post("Saved");
        EXPECT_EQ(calls, 2);

        moved = ScopedObservation(center, "Deleted", nullptr, count);
        EXPECT_EQ(fnd::NotificationCenterTestApi::observerCount(center), 1u) << "the replaced observation ended";
        center.post("Saved");
        EXPECT_EQ(calls, 2);
        center.post("Deleted");
        EXPECT_EQ(calls, 3);
    }
    EXPECT_EQ(fnd::NotificationCenterTestApi::observerCount(center), 0u);
    center.post("Deleted");
    EXPECT_EQ(calls, 3);

    ScopedObservation early(center, "Saved", nullptr, count);
    early.reset();
    // A second reset on a holder that no longer observes is allowed and leaves the count at zero.
    early.reset();
    EXPECT_EQ(fnd::NotificationCenterTestApi::observerCount(center), 0u);
    ScopedObservation none;
    EXPECT_FALSE(none.isObserving());
}

} // namespace
