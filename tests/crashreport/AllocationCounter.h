#pragma once

// Counts the heap allocations the calling thread makes while armed. The
// test executable replaces malloc and its relatives (forwarding to the C
// library's own), so every allocation of the process passes through here.
namespace crashtest {

void armAllocationCounter();
// Stops counting and returns the allocations made while armed.
long disarmAllocationCounter();
// The count so far on this thread, without stopping (async-signal-safe).
long allocationsSoFar();

} // namespace crashtest
