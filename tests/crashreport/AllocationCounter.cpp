#include "tests/crashreport/AllocationCounter.h"

#include <cerrno>
#include <cstddef>

#if defined(MORVAINES_SANITIZED)
#include <sanitizer/allocator_interface.h>
#else
// The C library's allocator, under the names it exports for replacements.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}
#endif

namespace {

thread_local bool tArmed = false;
thread_local long tCount = 0;

inline void count() {
    if (tArmed)
        ++tCount;
}

} // namespace

namespace crashtest {

void armAllocationCounter() {
    tCount = 0;
    tArmed = true;
}

long disarmAllocationCounter() {
    tArmed = false;
    return tCount;
}

long allocationsSoFar() {
    return tCount;
}

} // namespace crashtest

#if defined(MORVAINES_SANITIZED)

// The sanitizers' allocator serves the whole process (malloc and operator new
// alike) and must not be replaced: it tells its hooks of every allocation.
namespace {

void onAllocation(const volatile void*, std::size_t) {
    count();
}

void onRelease(const volatile void*) {}

[[maybe_unused]] const int gHooksInstalled =
    __sanitizer_install_malloc_and_free_hooks(onAllocation, onRelease);

} // namespace

#else

extern "C" {

void* malloc(std::size_t size) {
    count();
    return __libc_malloc(size);
}

void* calloc(std::size_t n, std::size_t size) {
    count();
    return __libc_calloc(n, size);
}

void* realloc(void* p, std::size_t size) {
    count();
    return __libc_realloc(p, size);
}

void* memalign(std::size_t alignment, std::size_t size) {
    count();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
    count();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    count();
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* p = __libc_memalign(alignment, size);
    if (!p && size != 0)
        return ENOMEM;
    *out = p;
    return 0;
}

void free(void* p) {
    __libc_free(p);
}
}

#endif
