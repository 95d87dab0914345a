#include "platform/system/FrameCursor.h"

#include "platform/system/CallFrameInfo.h"
#include "platform/system/LoadedImages.h"
#include "platform/system/SafeMemory.h"

#include <iterator>

namespace sys {

FrameCursor::FrameCursor(const RegisterState& start, const LoadedImages* images)
    : state_(start), images_(images) {}

FrameCursor::Step FrameCursor::step() {
    if (counter_ < 0) {
        ++counter_;
        return Step::Success;
    }
    ++counter_;
    if (images_) {
        // The frame's image, while it is held registered as read.
        CallFrameInfo::Result result = CallFrameInfo::Result::NoInfo;
        RegisterState caller = state_;
        bool callerExact = false;
        const std::uint64_t lookup = exact_ ? state_.pc() : state_.pc() - 1;
        images_->withImageContaining(lookup, [&](const LoadedImage& image) {
            if (verified(image))
                result = CallFrameInfo::step(image, caller, exact_, callerExact);
        });
        switch (result) {
        case CallFrameInfo::Result::Stepped:
            // The caller's frame lies above this one, except when stepping
            // out of a signal handler's frame to the interrupted code.
            if (caller.sp() <= state_.sp() && !callerExact)
                return Step::BadFrame;
            state_ = caller;
            exact_ = callerExact;
            return Step::Success;
        case CallFrameInfo::Result::EndOfStack:
            return Step::NoMoreFrames;
        case CallFrameInfo::Result::Failed:
            return Step::BadFrame;
        case CallFrameInfo::Result::NoInfo:
            break;
        }
    }
#if defined(__x86_64__)
    // A call through a bad pointer stops at an address outside every image
    // before the callee made a frame: its return address is on top of the stack.
    if (counter_ == 1 && exact_ && images_ &&
        !images_->withImageContaining(state_.pc(), [](const LoadedImage&) {})) {
        std::uint64_t returnAddress = 0;
        if (SafeMemory::readValue(state_.sp(), returnAddress) &&
            images_->withImageContaining(returnAddress - 1, [](const LoadedImage&) {})) {
            state_.setDwarf(RegisterState::kStackPointer, state_.sp() + sizeof returnAddress);
            state_.setPc(returnAddress);
            state_.setDwarf(16, returnAddress);
            exact_ = false;
            return Step::Success;
        }
    }
#endif
    return stepByFramePointer();
}

bool FrameCursor::verified(const LoadedImage& image) {
    for (const LoadedImage* seen : verified_) {
        if (seen == &image)
            return true;
    }
    if (!image.stillMapped())
        return false;
    verified_[nextVerified_] = &image;
    nextVerified_ = (nextVerified_ + 1) % static_cast<int>(std::size(verified_));
    return true;
}

FrameCursor::Step FrameCursor::stepByFramePointer() {
    const std::uint64_t framePointer = state_.fp();
    std::uint64_t record[2]; // saved frame pointer, return address
    if (!SafeMemory::read(record, framePointer, sizeof record))
        return Step::BadFrame;
    if (record[0] == 0)
        return Step::NoMoreFrames;
    // The chain runs towards higher addresses (equal is accepted).
    if (record[0] < framePointer)
        return Step::BadFrame;
    state_.setDwarf(RegisterState::kStackPointer, framePointer + sizeof record);
    state_.setDwarf(RegisterState::kFramePointer, record[0]);
    state_.setPc(record[1]);
#if defined(__x86_64__)
    state_.setDwarf(16, record[1]);
#endif
    exact_ = false;
    return Step::Success;
}

} // namespace sys
