#pragma once

#include <ostream>
#include <streambuf>
#include <string_view>
#include <vector>

namespace app {

// The program's standard output (the list, the help, the version, the
// holiday groups), written so that a write that fails is known rather than
// lost in a stream's state: the first failure's errno is kept, and nothing
// is written after it. A reader that went away is EPIPE here, never
// SIGPIPE: the signal is held back while the output is written, so the
// program ends through its own door whatever the signal's disposition it
// was started with.
class ProgramOutput : private std::streambuf {
public:
    // The output on the file descriptor `fd` (standard output by default).
    explicit ProgramOutput(int fd = 1);
    ~ProgramOutput() override;
    ProgramOutput(const ProgramOutput&) = delete;
    ProgramOutput& operator=(const ProgramOutput&) = delete;

    std::ostream& stream() { return stream_; }
    // Writes what waits in the buffer; then the errno of the first write
    // that failed, 0 when everything reached the output.
    int finish();

private:
    int overflow(int c) override;
    std::streamsize xsputn(const char* data, std::streamsize size) override;
    int sync() override;
    // Writes the buffer's bytes; false once a write failed.
    bool drain();

    int fd_;
    int failure_ = 0;
    std::vector<char> buffer_;
    std::ostream stream_;
};

// What a run's output leaves of its exit status, once written: `status`
// when every byte reached the output; when a write failed, one line on
// stderr saying so with the C library's words for the cause ("cannot write
// the output: No space left on device") and 1; a reader that went away
// (EPIPE: `morvaines | head -1`) ends the run quietly, with the status of a
// run that SIGPIPE ended (141, as a shell reports it), as other command-line
// tools end there.
int outputStatus(ProgramOutput& output, int status);

// Writes `text` as the whole of a run's output; the status it leaves
// (outputStatus, from 0).
int writeOutput(std::string_view text);

} // namespace app
