#pragma once

#include "platform/foundation/NotificationCenter.h"

#include <functional>
#include <string>

namespace fnd {

// An observer of a notification centre for as long as this object lives:
// made registered, removed when destroyed, reset or assigned another
// observation. Keep it as a member of whatever the callback reaches, so the
// registration cannot outlive what it calls:
//
//     class Saver {
//         fnd::ScopedObservation didSave_{fnd::NotificationCenter::defaultCenter(), kDidSave,
//                                         nullptr, [this](const fnd::Notification& n) { ... }};
//     };
//
// The centre's rules hold: a callback already running on another thread may
// still finish after the observation ended. Movable, not copyable.
class [[nodiscard]] ScopedObservation {
public:
    ScopedObservation() = default;
    ScopedObservation(NotificationCenter& center, std::string name, const void* object,
                      std::function<void(const Notification&)> fn);
    ~ScopedObservation();
    ScopedObservation(ScopedObservation&& other) noexcept;
    ScopedObservation& operator=(ScopedObservation&& other) noexcept;
    ScopedObservation(const ScopedObservation&) = delete;
    ScopedObservation& operator=(const ScopedObservation&) = delete;

    bool isObserving() const { return center_ != nullptr; }
    // Ends the observation now (nothing when there is none).
    void reset();

private:
    NotificationCenter* center_ = nullptr;
    ObserverToken token_ = 0;
};

} // namespace fnd
