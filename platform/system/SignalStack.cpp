#include "platform/system/SignalStack.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/PlatformThread.h"
#include "platform/system/PosixError.h"

#include <cerrno>
#include <csignal>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

namespace sys {

namespace {

// Stacks of ended threads, kept for the next threads: queue workers come
// and go often, and a kept stack saves three system calls per thread.
constexpr std::size_t kKeptStacks = 16;

std::mutex gKeptMutex;
void* gKept[kKeptStacks];
std::size_t gKeptCount = 0;
thread_local void* tMapping = nullptr;

std::size_t pageSize() {
    static const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

// A mapping of one guard page and kSize bytes of stack above it.
void* takeStack() {
    {
        std::lock_guard lock(gKeptMutex);
        if (gKeptCount > 0)
            return gKept[--gKeptCount];
    }
    void* mapping = ::mmap(nullptr, pageSize() + SignalStack::kSize, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapping == MAP_FAILED)
        return nullptr;
    if (::mprotect(mapping, pageSize(), PROT_NONE) != 0) {
        const int error = errno;
        ::munmap(mapping, pageSize() + SignalStack::kSize);
        errno = error;
        return nullptr;
    }
    return mapping;
}

void giveBack(void* mapping) {
    {
        std::lock_guard lock(gKeptMutex);
        if (gKeptCount < kKeptStacks) {
            gKept[gKeptCount++] = mapping;
            return;
        }
    }
    ::munmap(mapping, pageSize() + SignalStack::kSize);
}

void installHook() {
    if (fnd::Status installed = SignalStack::installOnCurrentThread(); !installed)
        fnd::log(fnd::LogLevel::Warning,
                 "A thread runs without a signal stack of its own (a crash of it on an "
                 "exhausted stack goes unreported): " +
                     installed.error().localizedDescription());
}
void removeHook() {
    SignalStack::removeFromCurrentThread();
}

} // namespace

bool SignalStack::currentThreadHasStack() {
    stack_t current{};
    return ::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE);
}

fnd::Status SignalStack::installOnCurrentThread() {
    if (currentThreadHasStack())
        return {};
    void* mapping = takeStack();
    if (!mapping)
        return PosixError::make(errno, "could not map an alternate signal stack");
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(mapping) + pageSize();
    stack.ss_size = kSize;
    stack.ss_flags = 0;
    if (::sigaltstack(&stack, nullptr) != 0) {
        const int error = errno;
        giveBack(mapping);
        return PosixError::make(error, "sigaltstack failed");
    }
    tMapping = mapping;
    return {};
}

void SignalStack::removeFromCurrentThread() {
    if (!tMapping)
        return;
    stack_t disable{};
    disable.ss_flags = SS_DISABLE;
    if (::sigaltstack(&disable, nullptr) != 0)
        return; // still in use by a running handler: keep it mapped
    giveBack(tMapping);
    tMapping = nullptr;
}

void SignalStack::installOnPlatformThreads() {
    static std::once_flag once;
    std::call_once(once, [] { fnd::PlatformThread::addHooks(installHook, removeHook); });
}

} // namespace sys
