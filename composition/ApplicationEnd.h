#pragma once

namespace morvaines {

// The end of the application in a program that is about to end its
// process (fnd::endProcess), in this order: the application terminates
// unless it has begun to already (its delegate keeps what is unsaved, the
// background work gets its grace), the work still queued on other threads
// is cancelled and what runs there is waited for, the book closes its
// stores, and the Contacts' record ids reach their file. Nothing of the
// application runs afterwards; its objects stay as they are until the
// process ends, never taken apart by the process's exit. Main thread.
void closeApplication();

} // namespace morvaines
