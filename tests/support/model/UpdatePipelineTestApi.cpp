#include "tests/support/model/UpdatePipelineTestApi.h"

#include <chrono>
#include <thread>
#include <utility>

namespace morvaines {

void UpdatePipelineTestApi::holdStartupUpdateUntilStopped(std::function<void()> held, double seconds) {
    UpdatePipeline::setStartupHold(
        [held = std::move(held), seconds](const std::function<bool()>& stopRequested) {
            if (held)
                held();
            const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
            while (!stopRequested() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
}

void UpdatePipelineTestApi::letStartupUpdateGo() {
    UpdatePipeline::setStartupHold({});
}

} // namespace morvaines
