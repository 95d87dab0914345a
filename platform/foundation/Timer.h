#pragma once

// Timers live with the run loop that fires them.
#include "platform/foundation/RunLoop.h"
