#include "tests/support/model/BackupsTestApi.h"

#include "platform/foundation/RunLoop.h"

#include <chrono>
#include <thread>
#include <utility>

namespace morvaines {

BackupsTestApi::Hold& BackupsTestApi::Hold::operator=(Hold&& other) noexcept {
    if (this != &other) {
        letGo();
        holds_ = std::exchange(other.holds_, false);
    }
    return *this;
}

void BackupsTestApi::Hold::letGo() {
    if (std::exchange(holds_, false))
        Backups::setStepHold({});
}

BackupsTestApi::Hold BackupsTestApi::holdCopiesUntilAbandoned(std::shared_ptr<std::atomic<bool>> held,
                                                              double seconds) {
    Backups::setStepHold([held, seconds](BackupStep step, const fnd::Cancellation& abandonment) {
        if (step != BackupStep::NextObject)
            return;
        if (held && !held->exchange(true))
            fnd::RunLoop::main().wakeUp(); // the main thread may wait for `held`
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!abandonment.isCancelled() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    return Hold(true);
}

BackupsTestApi::Hold BackupsTestApi::atEachStep(std::function<void(BackupStep)> reached) {
    Backups::setStepHold(
        [reached = std::move(reached)](BackupStep step, const fnd::Cancellation&) { reached(step); });
    return Hold(true);
}

} // namespace morvaines
