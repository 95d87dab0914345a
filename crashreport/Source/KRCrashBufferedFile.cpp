#include "crashreport/Source/KRCrashBufferedFile.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

KRCrashBufferedFile::KRCrashBufferedFile(int fd, std::uint64_t limit) : fd_(fd), limit_(limit) {}

bool KRCrashBufferedFile::write(const void* bytes, std::size_t length) {
    if (refused_)
        return false;
    if (limit_ != 0 && accepted_ + length > limit_) {
        refused_ = true;
        return false;
    }
    accepted_ += length;
    if (waiting_ + length > kBufferSize && !flush())
        return false;
    if (length > kBufferSize)
        return writeAll(fd_, bytes, length);
    std::memcpy(buffer_ + waiting_, bytes, length);
    waiting_ += length;
    return true;
}

bool KRCrashBufferedFile::flush() {
    if (waiting_ == 0)
        return true;
    if (!writeAll(fd_, buffer_, waiting_))
        return false;
    waiting_ = 0;
    return true;
}

bool KRCrashBufferedFile::close() {
    const bool flushed = flush();
    const bool closed = ::close(fd_) == 0;
    return flushed && closed;
}

bool KRCrashBufferedFile::writeAll(int fd, const void* bytes, std::size_t length) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    while (length > 0) {
        const ssize_t n = ::write(fd, p, length);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            return false;
        }
        p += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}
