#pragma once

// SQLite's file layer with faults put in where a test says: a file system
// (VFS) of its own over the default one, made SQLite's default, through which
// every connection opened afterwards reads and writes. With no fault set it
// passes every call on as it is. The program never links it: the faults reach
// the store through SQLite's own seam, with nothing in the store for tests.
// (Test support.)

#include <cstdint>
#include <optional>
#include <string>

namespace datatest {

// One fault of the disk under the store's files.
struct DiskFault {
    // The call of the file layer that fails.
    enum class Call {
        Open,   // opening a file (the store's, its log, a journal)
        Read,   // reading from one
        Write,  // writing to one (or cutting it short)
        Sync,   // syncing one to the disk
        ShmMap, // growing the log's shared index (the "-shm" file) beside the store
    };
    Call call = Call::Write;
    // The files it hits: those whose name (without its folder) begins with
    // this (the store's name hits its log and journal too); empty: every file.
    std::string file;
    // What passes before the fault: for Write the bytes written (the room
    // the disk has left), for the other calls the number of calls.
    std::int64_t after = 0;
    // How many calls fail, then pass again (a fault that comes and goes);
    // 0: every call from then on.
    int times = 0;
    // What the failing call answers SQLite (SQLITE_FULL, SQLITE_IOERR_WRITE,
    // SQLITE_CANTOPEN ...) and the errno the call leaves for it to read
    // (sqlite3_system_errno(): ENOSPC, EIO, EACCES, EROFS; 0: none).
    int result = 0;
    int error = 0;
    // A failing call waits until FaultyDisk::release() before it fails: a
    // test decides the moment a failure on another thread comes.
    bool held = false;
};

class FaultyDisk {
public:
    FaultyDisk() = delete;
    // Makes the faulty file layer SQLite's default, once in the process:
    // connections opened from then on go through it (those opened before
    // keep the file layer they had).
    static void install();
    // The fault from now on (none: every call passes); the count of
    // failures starts again.
    static void set(std::optional<DiskFault> fault);
    // How many calls failed since the fault was set.
    static int failures();
    // Lets the failing calls of a held fault fail, from now on.
    static void release();
};

// A fault for as long as the object lives (the disk whole again after it).
class ScopedDiskFault {
public:
    explicit ScopedDiskFault(DiskFault fault) {
        FaultyDisk::install();
        FaultyDisk::set(std::move(fault));
    }
    ~ScopedDiskFault() { FaultyDisk::set(std::nullopt); }
    ScopedDiskFault(const ScopedDiskFault&) = delete;
    ScopedDiskFault& operator=(const ScopedDiskFault&) = delete;
};

// A fault written as the test programs take it on their command line,
// "CALL:RESULT:ERRNO:AFTER:FILE" (write:full:::MorvainesPlus.storedata,
// shm:ioerr-shmsize:ENOSPC::MorvainesPlus.storedata, open:cantopen:EACCES::x):
// CALL open, read, write, sync or shm; RESULT full, ioerr-read, ioerr-write,
// ioerr-fsync, ioerr-shmsize, cantopen, readonly or corrupt; ERRNO empty,
// ENOSPC, EDQUOT, EIO, EACCES, EPERM or EROFS; AFTER empty or a number.
// Nothing when it is not one.
std::optional<DiskFault> parseDiskFault(const std::string& text);

} // namespace datatest
