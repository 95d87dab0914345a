#pragma once

#include "kinlink/src/KLRequestConnection.h"

namespace kinlink {
// The connections started and not yet done with their answers.
struct KLRequestConnectionTestApi {
    static int running() { return KLRequestConnection::running_; }
};
} // namespace kinlink
