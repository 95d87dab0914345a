#pragma once

#include <cstddef>
#include <cstdint>

// The crash report's output: a file descriptor behind a 256-byte buffer, with
// an optional limit on the bytes it accepts. Used inside the fatal-signal
// handler, so it only calls write() and close() and allocates nothing.
class KRCrashBufferedFile {
public:
    static constexpr std::size_t kBufferSize = 256;

    // `limit` is the most bytes the file accepts in all; 0 means no limit.
    KRCrashBufferedFile(int fd, std::uint64_t limit);
    ~KRCrashBufferedFile() = default;
    KRCrashBufferedFile(const KRCrashBufferedFile&) = delete;
    KRCrashBufferedFile& operator=(const KRCrashBufferedFile&) = delete;

    // Accepts all `length` bytes or none. A write that would pass the limit
    // is refused whole, and so is every write after it: a refused report
    // stops where it was refused instead of going on with later, smaller
    // pieces that could no longer be read.
    bool write(const void* bytes, std::size_t length);
    // Writes out the waiting bytes; a failed write keeps them waiting.
    bool flush();
    // Flushes and closes the descriptor; true only when both succeed.
    bool close();

    std::uint64_t bytesAccepted() const { return accepted_; }
    bool refused() const { return refused_; }

    // write() until every byte is out, repeating a call interrupted by a
    // signal; false when the descriptor fails.
    static bool writeAll(int fd, const void* bytes, std::size_t length);

private:
    int fd_;
    std::uint64_t limit_;
    std::uint64_t accepted_ = 0;
    std::size_t waiting_ = 0;
    bool refused_ = false;
    unsigned char buffer_[kBufferSize];
};
