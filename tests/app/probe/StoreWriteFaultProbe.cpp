#include "app/Program.h"
#include "tests/support/data/FaultyDisk.h"

#include <cstdio>

// The program, run on a disk with a fault under its store (one that can't
// be written, as a read-only or immutable file, which the tests, run as
// root, can't make; a full disk; a disk that fails to read):
//
//     morvaines_store_fault_probe <fault> <program options>
//
// <fault> as datatest::parseDiskFault() reads it, e.g.
// "write:ioerr-write:::MorvainesPlus.storedata" (every write to the store's
// files fails with an I/O error while reading them works) or
// "write:full:::MorvainesPlus.storedata" (the disk is full). The fault is put
// in through SQLite's file layer, made the default before the program opens
// anything; the rest is the program's own run.

int main(int argc, char** argv) {
    const auto fault = argc >= 2 ? datatest::parseDiskFault(argv[1]) : std::nullopt;
    if (!fault) {
        std::fprintf(stderr, "usage: morvaines_store_fault_probe CALL:RESULT:ERRNO:AFTER:FILE [options]\n");
        return 2;
    }
    datatest::FaultyDisk::install();
    datatest::FaultyDisk::set(*fault);
    // The fault stands where the program's name would.
    return app::runProgram(argc - 1, argv + 1);
}
