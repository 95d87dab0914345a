#pragma once

#include "screens/main/EventListViewController.h"
#include "tests/support/foundation/HoldUntilStopped.h"

#include <functional>
#include <utility>

namespace morvaines {

// What tests do with the event list that the application never does: hold
// the main screen's first read of its list busy. (Test support, header
// only: the program never includes it.)
class EventListViewControllerTestApi {
public:
    EventListViewControllerTestApi() = delete;

    // The next first read of a list, as it begins, waits until it must stop
    // (looking every 5 ms, as the read looks while SQLite steps), `seconds`
    // at most; `held` runs once it waits, on the main thread. The read then
    // goes on (and stops at once when it must).
    static void holdFirstReadUntilStopped(std::function<void()> held = {}, double seconds = 60) {
        EventListViewController::setFirstReadHold(testsupport::holdUntilStopped(std::move(held), seconds));
    }
};

} // namespace morvaines
