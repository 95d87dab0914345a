// Built with -fomit-frame-pointer: walking out of these frames needs the
// call frame information.
#include "tests/system/SystemTestSupport.h"

extern "C" {

__attribute__((noinline)) void framelessInner(void (*callback)(void*), void* context) {
    volatile char pad[40] = {};
    callback(context);
    asm volatile("" ::: "memory");
    (void)pad;
}

__attribute__((noinline)) void framelessOuter(void (*callback)(void*), void* context) {
    framelessInner(callback, context);
    asm volatile("" ::: "memory");
}
}
