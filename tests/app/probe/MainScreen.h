#pragma once

#include "composition/AppDelegate.h"
#include "model/ZoveVize.h"

// What the window programs with a person's clicks in them wait for before
// they act: the main screen is shown and the start's update of the list is
// not running (whether it has begun is another question: see the book's
// loaded()).
inline bool mainScreenRests() {
    const auto delegate = morvaines::AppDelegate::shared();
    return delegate && delegate->mainScreenShown() && !morvaines::ZoveVize::sharedBook().startupProcessing();
}
