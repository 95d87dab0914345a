#include "platform/foundation/ScopedObservation.h"

#include <utility>

namespace fnd {

ScopedObservation::ScopedObservation(NotificationCenter& center, std::string name, const void* object,
                                     std::function<void(const Notification&)> fn)
    : center_(&center), token_(center.addObserver(std::move(name), object, std::move(fn))) {}

ScopedObservation::~ScopedObservation() {
    reset();
}

ScopedObservation::ScopedObservation(ScopedObservation&& other) noexcept
    : center_(std::exchange(other.center_, nullptr)), token_(std::exchange(other.token_, 0)) {}

ScopedObservation& ScopedObservation::operator=(ScopedObservation&& other) noexcept {
    if (this != &other) {
        reset();
        center_ = std::exchange(other.center_, nullptr);
        token_ = std::exchange(other.token_, 0);
    }
    return *this;
}

void ScopedObservation::reset() {
    if (auto* center = std::exchange(center_, nullptr))
        center->removeObserver(std::exchange(token_, 0));
}

} // namespace fnd
