#pragma once

namespace morvaines {

// The end of the application in a program that is about to end its
// process (fnd::endProcess), in this order: the application terminates
// unless it has begun to already (its delegate keeps what is unsaved, the
// background work gets its grace), the work still queued on other threads
// is cancelled and what runs there is waited for, the book closes its
// stores, the Contacts' record ids reach their file, and so do the settings
// changed since the background writer last wrote them (a failure is
// logged; a program that says such a failure writes them again itself).
// Nothing of the application runs afterwards; its objects stay as they are
// until the process ends, never taken apart by the process's exit. Main
// thread.
void closeApplication();

// Ends a program's run with `status` once a thread of the application may
// be running, however early (a start that failed, a walk that went
// through): closeApplication(), then the process ends without its exit
// handlers (fnd::endProcess), which would take static objects apart under
// a thread still using them.
[[noreturn]] void endApplication(int status);

} // namespace morvaines
