#include "platform/foundation/Progress.h"

#include <memory>
#include <mutex>

namespace fnd {

namespace {

std::mutex handlerMutex;
std::shared_ptr<const ProgressHandler> currentHandler;

} // namespace

void setProgressHandler(ProgressHandler handler) {
    std::lock_guard lock(handlerMutex);
    currentHandler = handler ? std::make_shared<const ProgressHandler>(std::move(handler)) : nullptr;
}

void reportProgress(std::string_view phase, std::size_t done, std::size_t total) {
    std::shared_ptr<const ProgressHandler> handler;
    {
        std::lock_guard lock(handlerMutex);
        handler = currentHandler;
    }
    if (handler)
        (*handler)(phase, done, total);
}

} // namespace fnd
