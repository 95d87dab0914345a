/*
 * Buffers a run's standard output in its own streambuf and writes it with plain write calls, so a
 * failure is kept as an errno rather than as a stream state. The stream's puts reach xsputn or
 * overflow, which drain the buffer through writeAll. Once failure_ is set, later bytes are
 * dropped. finish and outputStatus turn that errno into the exit status.
 */
#include "app/ProgramOutput.h"

#include "app/ProgressReporter.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/TerminationSignals.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <system_error>
#include <unistd.h>

namespace app {

namespace {

// A put that does not fit and is at least this large goes straight to the descriptor once the
// buffer is drained.
constexpr std::size_t kBufferBytes = 64 * 1024;

// Writes all of `data` to `fd`: 0, or the errno of the write that failed.
// SIGPIPE is held back meanwhile, and the one a write to a reader that went
// away raised is taken back before it is let through again (one that waited
// already is left waiting).
int writeAll(int fd, const char* data, std::size_t size) {
    sigset_t pipe;
    sigset_t previous;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &previous);
    sigset_t waiting;
    sigpending(&waiting);
    const bool waitedAlready = sigismember(&waiting, SIGPIPE) == 1;
    int failure = 0;
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            failure = errno;
            break;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    // Takes back, with a zero timeout, only the SIGPIPE this write raised, so restoring the mask
    // below does not deliver it.
    if (failure == EPIPE && !waitedAlready) {
        const timespec none{};
        while (sigtimedwait(&pipe, nullptr, &none) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return failure;
}

} // namespace

ProgramOutput::ProgramOutput(int fd) : fd_(fd), buffer_(kBufferBytes), stream_(this) {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
}

ProgramOutput::~ProgramOutput() {
    drain();
}

// Resets the buffer even after a failure, so anything waiting then is dropped rather than written.
bool ProgramOutput::drain() {
    const std::size_t pending = static_cast<std::size_t>(pptr() - pbase());
    if (pending > 0 && failure_ == 0)
        failure_ = writeAll(fd_, pbase(), pending);
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return failure_ == 0;
}

int ProgramOutput::overflow(int c) {
    if (!drain())
        return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

// With 60 KiB waiting and 10 KiB put, the 4 KiB of room is too little: the buffer is drained and
// the 10 KiB copied in. A 100 KiB put is written straight through.
std::streamsize ProgramOutput::xsputn(const char* data, std::streamsize size) {
    if (size > epptr() - pptr()) {
        // Larger than the room left: what waits goes first, then this at once.
        if (!drain())
            return 0;
        if (size >= static_cast<std::streamsize>(buffer_.size())) {
            failure_ = writeAll(fd_, data, static_cast<std::size_t>(size));
            return failure_ == 0 ? size : 0;
        }
    }
    std::memcpy(pptr(), data, static_cast<std::size_t>(size));
    pbump(static_cast<int>(size));
    return size;
}

int ProgramOutput::sync() {
    return drain() ? 0 : -1;
}

// Flushing the stream reaches sync, so its result is folded into failure_ as well.
int ProgramOutput::finish() {
    stream_.flush();
    drain();
    return failure_;
}

int outputStatus(ProgramOutput& output, int status) {
    const int failure = output.finish();
    if (failure == 0)
        return status;
    if (failure == EPIPE)
        return fnd::TerminationSignals::exitStatus(SIGPIPE);
    printMessage(fnd::formatLocalized("Program_OutputNotWritten", "cannot write the output: %@",
                                      fnd::kDefaultStringsTable,
                                      {fnd::Value(std::generic_category().message(failure))}));
    return 1;
}

int writeOutput(std::string_view text) {
    ProgramOutput output;
    output.stream() << text;
    return outputStatus(output, 0);
}

} // namespace app
