#include "platform/system/ThreadList.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace sys {

namespace {

struct LinuxDirent64 {
    std::uint64_t inode;
    std::int64_t offset;
    unsigned short length;
    unsigned char type;
    char name[];
};

} // namespace

pid_t ThreadList::currentThreadId() {
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

int ThreadList::read(pid_t* ids, std::size_t capacity) {
    const int saved = errno;
    const int fd =
        static_cast<int>(::syscall(SYS_open, "/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd < 0) {
        errno = saved;
        return -1;
    }
    alignas(8) char buffer[2048];
    std::size_t count = 0;
    bool failed = false;
    for (;;) {
        const long n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            failed = true;
            break;
        }
        if (n == 0)
            break;
        for (long at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const LinuxDirent64*>(buffer + at);
            at += entry->length;
            pid_t id = 0;
            const char* p = entry->name;
            if (*p < '0' || *p > '9')
                continue; // "." and ".."
            while (*p >= '0' && *p <= '9')
                id = id * 10 + (*p++ - '0');
            if (count < capacity)
                ids[count++] = id;
        }
    }
    ::syscall(SYS_close, fd);
    errno = saved;
    return failed && count == 0 ? -1 : static_cast<int>(count);
}

} // namespace sys
