#include "tests/support/model/UpdatePipelineTestApi.h"

#include "tests/support/foundation/HoldUntilStopped.h"

#include <utility>

namespace morvaines {

void UpdatePipelineTestApi::holdStartupUpdateUntilStopped(std::function<void()> held, double seconds) {
    UpdatePipeline::setStartupHold(testsupport::holdUntilStopped(std::move(held), seconds));
}

void UpdatePipelineTestApi::letStartupUpdateGo() {
    UpdatePipeline::setStartupHold({});
}

bool UpdatePipelineTestApi::updateOnMainContext(ZoveVize& book, const std::function<bool()>& stopRequested) {
    return UpdatePipeline::updateOnMainContext(book, stopRequested);
}

} // namespace morvaines
