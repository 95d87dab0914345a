#pragma once

// Counts the big-change notifications posted while it lives: every
// "will begin" a screen or the book posts should meet one "did end".

#include "model/Backups.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ScopedObservation.h"

namespace morvaines {

struct BigChangeCounter {
    int began = 0;
    int ended = 0;
    fnd::ScopedObservation begin{fnd::NotificationCenter::defaultCenter(),
                                 kMorvainesBigChangeWillBeginNotification, nullptr,
                                 [this](const fnd::Notification&) { ++began; }};
    fnd::ScopedObservation end{fnd::NotificationCenter::defaultCenter(),
                               kMorvainesBigChangeDidEndNotification, nullptr,
                               [this](const fnd::Notification&) { ++ended; }};
};

} // namespace morvaines
