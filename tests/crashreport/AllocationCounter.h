#pragma once

// Counts the heap allocations the calling thread makes while armed. The
// test executable replaces malloc and its relatives (forwarding to the C
// library's own), so every allocation of the process passes through here;
// under the sanitizers, whose allocator can't be replaced, their allocation
// hook counts instead.
namespace crashtest {

void armAllocationCounter();
// Stops counting and returns the allocations made while armed.
long disarmAllocationCounter();
// The count so far on this thread, without stopping (async-signal-safe).
long allocationsSoFar();

} // namespace crashtest
