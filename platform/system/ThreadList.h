#pragma once

#include <cstddef>
#include <sys/types.h>

namespace sys {

// The threads of this process as the kernel lists them (/proc/self/task),
// read with raw system calls into the caller's array: async-signal-safe.
class ThreadList {
public:
    // Fills `ids` with up to `capacity` thread ids in the kernel's order;
    // returns their number, or -1 when the list cannot be read.
    static int read(pid_t* ids, std::size_t capacity);
    // The calling thread's id.
    static pid_t currentThreadId();
};

} // namespace sys
