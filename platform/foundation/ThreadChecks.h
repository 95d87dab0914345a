#pragma once

// Checked thread rules. What belongs to the main thread (the thread that owns
// the main run loop: the run loop's run functions, the application object,
// views, the main-queue context) says so at its entry points:
//
//     void View::setNeedsLayout() {
//         FND_DCHECK_ON_MAIN_THREAD();
//         ...
//
// In builds with checks (MORVAINES_DCHECK_IS_ON: debug builds and every tree
// that builds the tests) a call from another thread ends the process at once
// with the function's name, before it can corrupt anything. Builds without
// checks (the shipping program) compile the check to nothing.

#ifndef MORVAINES_DCHECK_IS_ON
#define MORVAINES_DCHECK_IS_ON 0
#endif

namespace fnd {

inline constexpr bool kDCheckIsOn = MORVAINES_DCHECK_IS_ON != 0;

// Ends the process with "<function> called off the main thread" unless the
// calling thread owns the main run loop.
void dcheckOnMainThread(const char* function);

} // namespace fnd

#if MORVAINES_DCHECK_IS_ON
#define FND_DCHECK_ON_MAIN_THREAD() ::fnd::dcheckOnMainThread(__PRETTY_FUNCTION__)
#else
#define FND_DCHECK_ON_MAIN_THREAD() static_cast<void>(0)
#endif
