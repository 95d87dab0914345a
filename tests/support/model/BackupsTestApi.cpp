#include "tests/support/model/BackupsTestApi.h"

#include "platform/foundation/RunLoop.h"

#include <chrono>
#include <thread>

namespace morvaines {

void BackupsTestApi::holdCopiesUntilAbandoned(std::shared_ptr<std::atomic<bool>> held, double seconds) {
    Backups::setCopyHold([held, seconds](const fnd::Cancellation& abandonment) {
        if (held && !held->exchange(true))
            fnd::RunLoop::main().wakeUp(); // the main thread may wait for `held`
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!abandonment.isCancelled() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
}

void BackupsTestApi::letCopiesGo() {
    Backups::setCopyHold({});
}

} // namespace morvaines
