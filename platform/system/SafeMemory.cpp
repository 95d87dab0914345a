#include "platform/system/SafeMemory.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

namespace sys {

namespace {

enum Method { Unknown, VmReadv, Pipe };

std::atomic<int> gMethod{Unknown};
int gPipe[2] = {-1, -1};
std::atomic_flag gPipeBusy = ATOMIC_FLAG_INIT;

// This process's id, kept once prepare() arranged for a child made by
// fork() to forget it, so that a read costs one system call.
std::atomic<bool> gKeepPid{false};
std::atomic<pid_t> gPid{0};

void forgetPid() {
    gPid.store(0, std::memory_order_relaxed);
}

pid_t ownPid() {
    pid_t pid = gPid.load(std::memory_order_relaxed);
    if (pid == 0) {
        pid = static_cast<pid_t>(::syscall(SYS_getpid));
        if (gKeepPid.load(std::memory_order_relaxed))
            gPid.store(pid, std::memory_order_relaxed);
    }
    return pid;
}

// Bytes copied by process_vm_readv, or -1 with errno.
ssize_t vmRead(void* destination, std::uintptr_t address, std::size_t length) {
    iovec local{destination, length};
    iovec remote{reinterpret_cast<void*>(address), length};
    return ::process_vm_readv(ownPid(), &local, 1, &remote, 1, 0);
}

// The pipe fallback: write() from the address fails with EFAULT when it is
// unreadable. Copies in pieces no larger than a pipe's atomic write.
std::size_t pipeRead(void* destination, std::uintptr_t address, std::size_t length) {
    if (gPipe[0] < 0)
        return 0;
    while (gPipeBusy.test_and_set(std::memory_order_acquire)) {
    }
    std::size_t done = 0;
    auto* out = static_cast<char*>(destination);
    while (done < length) {
        const std::size_t piece = length - done < PIPE_BUF ? length - done : PIPE_BUF;
        ssize_t n;
        do {
            n = ::write(gPipe[1], reinterpret_cast<const void*>(address + done), piece);
        } while (n < 0 && errno == EINTR);
        if (n <= 0)
            break;
        std::size_t got = 0;
        while (got < static_cast<std::size_t>(n)) {
            const ssize_t r = ::read(gPipe[0], out + done + got, static_cast<std::size_t>(n) - got);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                break;
            got += static_cast<std::size_t>(r);
        }
        done += got;
        if (got < piece)
            break;
    }
    gPipeBusy.clear(std::memory_order_release);
    return done;
}

} // namespace

void SafeMemory::prepare() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (::pthread_atfork(nullptr, nullptr, forgetPid) == 0)
            gKeepPid.store(true);
    });
    if (gPipe[0] >= 0)
        return;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) == 0) {
        gPipe[0] = fds[0];
        gPipe[1] = fds[1];
    }
}

std::size_t SafeMemory::readPrefix(void* destination, std::uintptr_t address, std::size_t length) {
    if (length == 0)
        return 0;
    if (gMethod.load(std::memory_order_relaxed) != Pipe) {
        const int saved = errno;
        const ssize_t n = vmRead(destination, address, length);
        const int error = errno;
        errno = saved;
        if (n >= 0) {
            gMethod.store(VmReadv, std::memory_order_relaxed);
            return static_cast<std::size_t>(n);
        }
        if (error == EFAULT || error == ESRCH)
            return 0;
        if (error != ENOSYS && error != EPERM)
            return 0;
        gMethod.store(Pipe, std::memory_order_relaxed);
    }
    const int saved = errno;
    const std::size_t n = pipeRead(destination, address, length);
    errno = saved;
    return n;
}

bool SafeMemory::read(void* destination, std::uintptr_t address, std::size_t length) {
    return readPrefix(destination, address, length) == length;
}

long SafeMemory::copyString(char* destination, std::size_t capacity, std::uintptr_t address) {
    if (capacity == 0)
        return -1;
    const std::size_t got = readPrefix(destination, address, capacity - 1);
    if (got == 0) {
        destination[0] = '\0';
        return -1;
    }
    const void* end = std::memchr(destination, '\0', got);
    const std::size_t length =
        end ? static_cast<std::size_t>(static_cast<const char*>(end) - destination) : got;
    destination[length] = '\0';
    return static_cast<long>(length);
}

} // namespace sys
