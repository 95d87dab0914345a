#pragma once

#include <cstddef>
#include <cstdint>

namespace sys {

// Reads of this process's own memory that fail instead of faulting when the
// address is unmapped or unreadable: the kernel copies the bytes
// (process_vm_readv, or a pipe where that call is not allowed). Used where
// a pointer may be garbage, such as when walking a crashed thread's stack.
// Every function is async-signal-safe.
class SafeMemory {
public:
    // Sets up the pipe fallback. Call once before a crash can happen; reads
    // work without it wherever process_vm_readv is allowed.
    static void prepare();

    // All `length` bytes at `address`, or false.
    static bool read(void* destination, std::uintptr_t address, std::size_t length);
    // The readable bytes at the start of the range; returns their count.
    static std::size_t readPrefix(void* destination, std::uintptr_t address, std::size_t length);
    template <typename T> static bool readValue(std::uintptr_t address, T& value) {
        return read(&value, address, sizeof value);
    }
    // A zero-terminated string at `address`, cut to capacity - 1 bytes and
    // always terminated; returns its length, or -1 when nothing is readable.
    static long copyString(char* destination, std::size_t capacity, std::uintptr_t address);
};

} // namespace sys
