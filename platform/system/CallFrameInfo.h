#pragma once

#include "platform/system/RegisterState.h"

#include <cstdint>

namespace sys {

class LoadedImage;

// One step of unwinding by the call frame information that compilers emit
// for every function (.eh_frame, found through .eh_frame_hdr): from the
// registers of a frame to those of its caller. Unlike a frame-pointer walk
// it also steps through code built without frame pointers (the system
// libraries). The image's tables are read directly, within its readable
// segment; the stack is read only through SafeMemory. Async-signal-safe:
// nothing is allocated and all working state is on the stack.
class CallFrameInfo {
public:
    enum class Result {
        Stepped,    // `state` now holds the caller's registers
        NoInfo,     // no table entry covers the frame's address
        EndOfStack, // the table marks the frame as the outermost one
        Failed,     // the table or the stack could not be read or made no sense
    };

    // `exactPc`: the frame's pc is where it was interrupted (the innermost
    // frame, or one reached through a signal frame); otherwise it is a
    // return address and the call lies just before it. On Stepped,
    // `callerPcIsExact` tells the same for the caller.
    static Result step(const LoadedImage& image, RegisterState& state, bool exactPc, bool& callerPcIsExact);
};

} // namespace sys
