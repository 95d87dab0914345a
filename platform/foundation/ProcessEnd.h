#pragma once

namespace fnd {

// Ends the process with `status` once a program has closed what it needed
// kept (its stores, its files): the standard streams are flushed, and the
// process ends without running its exit handlers, so that no static object
// is taken apart while another thread may still use it, and a large object
// graph is not freed piece by piece for nothing. In a build with
// LeakSanitizer its leak check runs first.
[[noreturn]] void endProcess(int status);

} // namespace fnd
