#pragma once

#include "platform/system/RegisterState.h"

#include <cstdint>

namespace sys {

class LoadedImages;

// Walks a thread's call stack from a starting register state, innermost
// frame first. Each step unwinds by the call frame information of the
// frame's image (CallFrameInfo) and, where an address has none, by the
// frame-pointer record {saved frame pointer, return address} that the frame
// pointer leads to. Every stack read goes through SafeMemory, so a broken
// stack ends the walk instead of faulting. Async-signal-safe.
class FrameCursor {
public:
    enum class Step {
        Success = 0,
        NoMoreFrames = 2,
        BadFrame = 3,
    };

    // `images` finds each frame's image and its tables; may be null (frame pointers only).
    FrameCursor(const RegisterState& start, const LoadedImages* images);

    // The first step yields the starting state itself; each later one its
    // caller. After Success, pc() is the frame's instruction address: the
    // interrupted pc for the innermost frame, a return address otherwise.
    Step step();
    std::uint64_t pc() const { return state_.pc(); }
    const RegisterState& registers() const { return state_; }
    // Whether pc() is exact (the innermost frame) or a return address.
    bool pcIsExact() const { return exact_; }

private:
    Step stepByFramePointer();

    // Whether `image` is still mapped, remembering the images already seen so.
    bool verified(const class LoadedImage& image);

    RegisterState state_;
    const LoadedImages* images_;
    const class LoadedImage* verified_[4] = {};
    int nextVerified_ = 0;
    int counter_ = -1;
    bool exact_ = true;
};

} // namespace sys
