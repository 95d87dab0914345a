#include "app/AppOptions.h"
#include "app/AppStartup.h"
#include "app/Program.h"
#include "model/Backups.h"
#include "model/ZoveVize.h"
#include "platform/foundation/RunLoop.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/syscall.h>
#include <unistd.h>

// The program killed (SIGKILL, as the system or a power cut ends it) at one
// moment of its run, for the tests of what the next run finds:
//
//     morvaines_kill_probe marker <program options>   its first run, as the home's marker is put in place
//     morvaines_kill_probe backup <program options>   a run, while its automatic backup is half written
//     morvaines_kill_probe batch <program options>    a first run, between the Contacts sync's batches
//
// The moment is caught in the C library calls the program makes, which this
// executable defines over the library's: the rename of a written file to
// the marker's name (the marker is whole, not yet in place), the sync of
// a backup's rollback journal (the journal is whole, the backup half
// written), and the second sync of the Contacts map's journal (the links of
// the sync's second batch: the first batch is saved, the second not). All
// then go on to the system as the library's would.

namespace {

std::string gMoment;
int gMapJournalSyncs = 0;

bool endsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The file an open descriptor names.
std::string pathOf(int fd) {
    char link[64], target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

void killedIf(bool now) {
    if (now)
        ::kill(::getpid(), SIGKILL);
}

void syncing(int fd) {
    const std::string path = pathOf(fd);
    killedIf(gMoment == "backup" && endsWith(path, ".partial-journal"));
    killedIf(gMoment == "batch" && endsWith(path, ".journal") && ++gMapJournalSyncs == 2);
}

} // namespace

extern "C" int rename(const char* from, const char* to) {
    killedIf(gMoment == "marker" && endsWith(to, "/.morvaines-home"));
    return ::renameat(AT_FDCWD, from, AT_FDCWD, to);
}

extern "C" int fsync(int fd) {
    syncing(fd);
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int fdatasync(int fd) {
    syncing(fd);
    return static_cast<int>(::syscall(SYS_fdatasync, fd));
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: morvaines_kill_probe marker|backup|batch [options]\n");
        return 2;
    }
    gMoment = argv[1];
    // The moment stands where the program's name would.
    if (gMoment == "marker" || gMoment == "batch")
        return app::runProgram(argc - 1, argv + 1);
    fnd::Result<app::AppOptions> options = app::parseOptions(argc - 1, argv + 1);
    fnd::Status ready = options ? app::applyEnvironment(*options) : fnd::Status(options.error());
    app::StartupInfo info;
    if (ready)
        ready = app::startApplication(*options, info);
    if (!ready) {
        std::fprintf(stderr, "morvaines_kill_probe: %s\n", ready.error().localizedDescription().c_str());
        return 1;
    }
    bool done = false;
    morvaines::ZoveVize::sharedBook().backup(true, [&](const morvaines::BackupResult&) { done = true; });
    fnd::RunLoop::main().runUntil([&] { return done; }, 60);
    std::fprintf(stderr, "morvaines_kill_probe: the backup ended without the moment\n");
    return 3;
}
