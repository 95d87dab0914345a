#include "app/Program.h"

#include <cstdio>
#include <cstring>
#include <sqlite3.h>
#include <string>

// The program, run with a store that can't be written: every write SQLite
// makes to a file whose name begins with the first argument fails with an
// I/O error, as on a read-only or immutable file (which the tests, run as
// root, can't make), while reading it works. The rest is the program's own
// run:
//
//     morvaines_store_fault_probe <store file name> <program options>
//
// The fault is put in through SQLite's file layer: a file system (VFS) of
// its own, over the default one, made the default before the program opens
// anything.

namespace {

std::string gRefusedName;
sqlite3_vfs* gUnderlying = nullptr;

// Our file: the flag, then the underlying file system's file.
struct FaultFile {
    sqlite3_file base;
    bool refuseWrites;
};

sqlite3_file* underlying(sqlite3_file* file) {
    return reinterpret_cast<sqlite3_file*>(reinterpret_cast<FaultFile*>(file) + 1);
}

int faultClose(sqlite3_file* f) {
    return underlying(f)->pMethods->xClose(underlying(f));
}
int faultRead(sqlite3_file* f, void* out, int amount, sqlite3_int64 offset) {
    return underlying(f)->pMethods->xRead(underlying(f), out, amount, offset);
}
int faultWrite(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
    if (reinterpret_cast<FaultFile*>(f)->refuseWrites)
        return SQLITE_IOERR_WRITE;
    return underlying(f)->pMethods->xWrite(underlying(f), data, amount, offset);
}
int faultTruncate(sqlite3_file* f, sqlite3_int64 size) {
    if (reinterpret_cast<FaultFile*>(f)->refuseWrites)
        return SQLITE_IOERR_TRUNCATE;
    return underlying(f)->pMethods->xTruncate(underlying(f), size);
}
int faultSync(sqlite3_file* f, int flags) {
    return underlying(f)->pMethods->xSync(underlying(f), flags);
}
int faultFileSize(sqlite3_file* f, sqlite3_int64* size) {
    return underlying(f)->pMethods->xFileSize(underlying(f), size);
}
int faultLock(sqlite3_file* f, int level) {
    return underlying(f)->pMethods->xLock(underlying(f), level);
}
int faultUnlock(sqlite3_file* f, int level) {
    return underlying(f)->pMethods->xUnlock(underlying(f), level);
}
int faultCheckReservedLock(sqlite3_file* f, int* out) {
    return underlying(f)->pMethods->xCheckReservedLock(underlying(f), out);
}
int faultFileControl(sqlite3_file* f, int op, void* arg) {
    return underlying(f)->pMethods->xFileControl(underlying(f), op, arg);
}
int faultSectorSize(sqlite3_file* f) {
    return underlying(f)->pMethods->xSectorSize(underlying(f));
}
int faultDeviceCharacteristics(sqlite3_file* f) {
    return underlying(f)->pMethods->xDeviceCharacteristics(underlying(f));
}
int faultShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
    return underlying(f)->pMethods->xShmMap(underlying(f), region, size, extend, out);
}
int faultShmLock(sqlite3_file* f, int offset, int n, int flags) {
    return underlying(f)->pMethods->xShmLock(underlying(f), offset, n, flags);
}
void faultShmBarrier(sqlite3_file* f) {
    underlying(f)->pMethods->xShmBarrier(underlying(f));
}
int faultShmUnmap(sqlite3_file* f, int deleteFlag) {
    return underlying(f)->pMethods->xShmUnmap(underlying(f), deleteFlag);
}
int faultFetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
    return underlying(f)->pMethods->xFetch(underlying(f), offset, amount, out);
}
int faultUnfetch(sqlite3_file* f, sqlite3_int64 offset, void* page) {
    return underlying(f)->pMethods->xUnfetch(underlying(f), offset, page);
}

// Version 3 methods; the unix file system's files have all of them.
const sqlite3_io_methods kFaultMethods = {
    3,
    faultClose,
    faultRead,
    faultWrite,
    faultTruncate,
    faultSync,
    faultFileSize,
    faultLock,
    faultUnlock,
    faultCheckReservedLock,
    faultFileControl,
    faultSectorSize,
    faultDeviceCharacteristics,
    faultShmMap,
    faultShmLock,
    faultShmBarrier,
    faultShmUnmap,
    faultFetch,
    faultUnfetch,
};

int faultOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    auto* ours = reinterpret_cast<FaultFile*>(file);
    ours->base.pMethods = nullptr;
    sqlite3_file* inner = underlying(file);
    const int rc = gUnderlying->xOpen(gUnderlying, name, inner, flags, outFlags);
    if (rc != SQLITE_OK) {
        if (inner->pMethods)
            inner->pMethods->xClose(inner);
        return rc;
    }
    const char* slash = name ? std::strrchr(name, '/') : nullptr;
    const char* base = slash ? slash + 1 : name;
    ours->refuseWrites = base && std::strncmp(base, gRefusedName.c_str(), gRefusedName.size()) == 0;
    ours->base.pMethods = &kFaultMethods;
    return SQLITE_OK;
}

// Everything but opening is the underlying file system's.
int faultDelete(sqlite3_vfs*, const char* name, int syncDir) {
    return gUnderlying->xDelete(gUnderlying, name, syncDir);
}
int faultAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
    return gUnderlying->xAccess(gUnderlying, name, flags, out);
}
int faultFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
    return gUnderlying->xFullPathname(gUnderlying, name, size, out);
}
void* faultDlOpen(sqlite3_vfs*, const char* name) {
    return gUnderlying->xDlOpen(gUnderlying, name);
}
void faultDlError(sqlite3_vfs*, int size, char* out) {
    gUnderlying->xDlError(gUnderlying, size, out);
}
void (*faultDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
    return gUnderlying->xDlSym(gUnderlying, handle, symbol);
}
void faultDlClose(sqlite3_vfs*, void* handle) {
    gUnderlying->xDlClose(gUnderlying, handle);
}
int faultRandomness(sqlite3_vfs*, int size, char* out) {
    return gUnderlying->xRandomness(gUnderlying, size, out);
}
int faultSleep(sqlite3_vfs*, int microseconds) {
    return gUnderlying->xSleep(gUnderlying, microseconds);
}
int faultCurrentTime(sqlite3_vfs*, double* out) {
    return gUnderlying->xCurrentTime(gUnderlying, out);
}
int faultGetLastError(sqlite3_vfs*, int size, char* out) {
    return gUnderlying->xGetLastError(gUnderlying, size, out);
}
int faultCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) {
    return gUnderlying->xCurrentTimeInt64(gUnderlying, out);
}

sqlite3_vfs gFaultVfs;

bool installFaultVfs() {
    gUnderlying = sqlite3_vfs_find(nullptr);
    if (!gUnderlying || gUnderlying->iVersion < 2)
        return false;
    gFaultVfs = sqlite3_vfs{};
    gFaultVfs.iVersion = 2;
    gFaultVfs.szOsFile = static_cast<int>(sizeof(FaultFile)) + gUnderlying->szOsFile;
    gFaultVfs.mxPathname = gUnderlying->mxPathname;
    gFaultVfs.zName = "store-write-fault";
    gFaultVfs.xOpen = faultOpen;
    gFaultVfs.xDelete = faultDelete;
    gFaultVfs.xAccess = faultAccess;
    gFaultVfs.xFullPathname = faultFullPathname;
    gFaultVfs.xDlOpen = faultDlOpen;
    gFaultVfs.xDlError = faultDlError;
    gFaultVfs.xDlSym = faultDlSym;
    gFaultVfs.xDlClose = faultDlClose;
    gFaultVfs.xRandomness = faultRandomness;
    gFaultVfs.xSleep = faultSleep;
    gFaultVfs.xCurrentTime = faultCurrentTime;
    gFaultVfs.xGetLastError = faultGetLastError;
    gFaultVfs.xCurrentTimeInt64 = faultCurrentTimeInt64;
    return sqlite3_vfs_register(&gFaultVfs, 1) == SQLITE_OK;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || !*argv[1]) {
        std::fprintf(stderr, "usage: morvaines_store_fault_probe <store file name> [options]\n");
        return 2;
    }
    gRefusedName = argv[1];
    if (!installFaultVfs()) {
        std::fprintf(stderr, "morvaines_store_fault_probe: SQLite's file layer can't be wrapped\n");
        return 2;
    }
    // The file name stands where the program's name would.
    return app::runProgram(argc - 1, argv + 1);
}
