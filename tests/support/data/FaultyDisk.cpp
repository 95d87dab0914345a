#include "tests/support/data/FaultyDisk.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <sqlite3.h>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace datatest {

namespace {

sqlite3_vfs* gUnderlying = nullptr;
sqlite3_vfs gFaultyVfs;

struct FaultState {
    std::mutex mutex;
    std::condition_variable released;
    std::optional<DiskFault> fault;
    std::int64_t passed = 0; // calls (or bytes written) that passed
    int failures = 0;
};

FaultState& state() {
    static FaultState s;
    return s;
}

// The errno of the fault set, once it failed a call: what SQLite's
// xGetLastError answers while the fault is set.
std::atomic<int> gInjectedErrno{0};

// Our file: its name (SQLite keeps it until the file is closed), then the
// underlying file system's file.
struct FaultyFile {
    sqlite3_file base;
    const char* name;
};

sqlite3_file* underlying(sqlite3_file* file) {
    return reinterpret_cast<sqlite3_file*>(reinterpret_cast<FaultyFile*>(file) + 1);
}

bool nameMatches(const char* name, const std::string& prefix) {
    if (prefix.empty())
        return true;
    if (!name)
        return false;
    const char* slash = std::strrchr(name, '/');
    const std::string_view base = slash ? slash + 1 : name;
    return base.substr(0, prefix.size()) == prefix;
}

// The answer of a call of `kind` on the file `name` (`amount`: the bytes a
// write writes); SQLITE_OK when it passes.
int injected(DiskFault::Call kind, const char* name, std::int64_t amount = 1) {
    FaultState& s = state();
    std::unique_lock lock(s.mutex);
    if (!s.fault || s.fault->call != kind || !nameMatches(name, s.fault->file))
        return SQLITE_OK;
    if (s.passed + amount <= s.fault->after || (s.fault->times > 0 && s.failures >= s.fault->times)) {
        s.passed += amount;
        return SQLITE_OK;
    }
    s.released.wait(lock, [&s] { return !s.fault || !s.fault->held; });
    if (!s.fault)
        return SQLITE_OK;
    ++s.failures;
    gInjectedErrno = s.fault->error;
    errno = s.fault->error;
    return s.fault->result;
}

int faultyClose(sqlite3_file* f) {
    return underlying(f)->pMethods->xClose(underlying(f));
}
int faultyRead(sqlite3_file* f, void* out, int amount, sqlite3_int64 offset) {
    if (const int rc = injected(DiskFault::Call::Read, reinterpret_cast<FaultyFile*>(f)->name))
        return rc;
    return underlying(f)->pMethods->xRead(underlying(f), out, amount, offset);
}
int faultyWrite(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
    if (const int rc = injected(DiskFault::Call::Write, reinterpret_cast<FaultyFile*>(f)->name, amount))
        return rc;
    return underlying(f)->pMethods->xWrite(underlying(f), data, amount, offset);
}
int faultyTruncate(sqlite3_file* f, sqlite3_int64 size) {
    if (const int rc = injected(DiskFault::Call::Write, reinterpret_cast<FaultyFile*>(f)->name, 0))
        return rc;
    return underlying(f)->pMethods->xTruncate(underlying(f), size);
}
int faultySync(sqlite3_file* f, int flags) {
    if (const int rc = injected(DiskFault::Call::Sync, reinterpret_cast<FaultyFile*>(f)->name))
        return rc;
    return underlying(f)->pMethods->xSync(underlying(f), flags);
}
int faultyFileSize(sqlite3_file* f, sqlite3_int64* size) {
    return underlying(f)->pMethods->xFileSize(underlying(f), size);
}
int faultyLock(sqlite3_file* f, int level) {
    return underlying(f)->pMethods->xLock(underlying(f), level);
}
int faultyUnlock(sqlite3_file* f, int level) {
    return underlying(f)->pMethods->xUnlock(underlying(f), level);
}
int faultyCheckReservedLock(sqlite3_file* f, int* out) {
    return underlying(f)->pMethods->xCheckReservedLock(underlying(f), out);
}
int faultyFileControl(sqlite3_file* f, int op, void* arg) {
    return underlying(f)->pMethods->xFileControl(underlying(f), op, arg);
}
int faultySectorSize(sqlite3_file* f) {
    return underlying(f)->pMethods->xSectorSize(underlying(f));
}
int faultyDeviceCharacteristics(sqlite3_file* f) {
    return underlying(f)->pMethods->xDeviceCharacteristics(underlying(f));
}
int faultyShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
    if (const int rc = injected(DiskFault::Call::ShmMap, reinterpret_cast<FaultyFile*>(f)->name)) {
        *out = nullptr;
        return rc;
    }
    return underlying(f)->pMethods->xShmMap(underlying(f), region, size, extend, out);
}
int faultyShmLock(sqlite3_file* f, int offset, int n, int flags) {
    return underlying(f)->pMethods->xShmLock(underlying(f), offset, n, flags);
}
void faultyShmBarrier(sqlite3_file* f) {
    underlying(f)->pMethods->xShmBarrier(underlying(f));
}
int faultyShmUnmap(sqlite3_file* f, int deleteFlag) {
    return underlying(f)->pMethods->xShmUnmap(underlying(f), deleteFlag);
}
int faultyFetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
    return underlying(f)->pMethods->xFetch(underlying(f), offset, amount, out);
}
int faultyUnfetch(sqlite3_file* f, sqlite3_int64 offset, void* page) {
    return underlying(f)->pMethods->xUnfetch(underlying(f), offset, page);
}

// Version 3 methods; the unix file system's files have all of them.
const sqlite3_io_methods kFaultyMethods = {
    3,
    faultyClose,
    faultyRead,
    faultyWrite,
    faultyTruncate,
    faultySync,
    faultyFileSize,
    faultyLock,
    faultyUnlock,
    faultyCheckReservedLock,
    faultyFileControl,
    faultySectorSize,
    faultyDeviceCharacteristics,
    faultyShmMap,
    faultyShmLock,
    faultyShmBarrier,
    faultyShmUnmap,
    faultyFetch,
    faultyUnfetch,
};

int faultyOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    auto* ours = reinterpret_cast<FaultyFile*>(file);
    ours->base.pMethods = nullptr;
    ours->name = name;
    // A file SQLite makes of its own (a temporary one) has no name: only a
    // fault of every file hits it.
    if (const int rc = injected(DiskFault::Call::Open, name))
        return rc;
    sqlite3_file* inner = underlying(file);
    const int rc = gUnderlying->xOpen(gUnderlying, name, inner, flags, outFlags);
    if (rc != SQLITE_OK) {
        if (inner->pMethods)
            inner->pMethods->xClose(inner);
        return rc;
    }
    ours->base.pMethods = &kFaultyMethods;
    return SQLITE_OK;
}

// Everything but opening is the underlying file system's.
int faultyDelete(sqlite3_vfs*, const char* name, int syncDir) {
    return gUnderlying->xDelete(gUnderlying, name, syncDir);
}
int faultyAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
    return gUnderlying->xAccess(gUnderlying, name, flags, out);
}
int faultyFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
    return gUnderlying->xFullPathname(gUnderlying, name, size, out);
}
void* faultyDlOpen(sqlite3_vfs*, const char* name) {
    return gUnderlying->xDlOpen(gUnderlying, name);
}
void faultyDlError(sqlite3_vfs*, int size, char* out) {
    gUnderlying->xDlError(gUnderlying, size, out);
}
void (*faultyDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
    return gUnderlying->xDlSym(gUnderlying, handle, symbol);
}
void faultyDlClose(sqlite3_vfs*, void* handle) {
    gUnderlying->xDlClose(gUnderlying, handle);
}
int faultyRandomness(sqlite3_vfs*, int size, char* out) {
    return gUnderlying->xRandomness(gUnderlying, size, out);
}
int faultySleep(sqlite3_vfs*, int microseconds) {
    return gUnderlying->xSleep(gUnderlying, microseconds);
}
int faultyCurrentTime(sqlite3_vfs*, double* out) {
    return gUnderlying->xCurrentTime(gUnderlying, out);
}
int faultyGetLastError(sqlite3_vfs*, int size, char* out) {
    if (const int error = gInjectedErrno.load())
        return error;
    return gUnderlying->xGetLastError(gUnderlying, size, out);
}
int faultyCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) {
    return gUnderlying->xCurrentTimeInt64(gUnderlying, out);
}

} // namespace

void FaultyDisk::install() {
    static const bool installed = [] {
        gUnderlying = sqlite3_vfs_find(nullptr);
        if (!gUnderlying || gUnderlying->iVersion < 2)
            return false;
        gFaultyVfs = sqlite3_vfs{};
        gFaultyVfs.iVersion = 2;
        gFaultyVfs.szOsFile = static_cast<int>(sizeof(FaultyFile)) + gUnderlying->szOsFile;
        gFaultyVfs.mxPathname = gUnderlying->mxPathname;
        gFaultyVfs.zName = "faulty-disk";
        gFaultyVfs.xOpen = faultyOpen;
        gFaultyVfs.xDelete = faultyDelete;
        gFaultyVfs.xAccess = faultyAccess;
        gFaultyVfs.xFullPathname = faultyFullPathname;
        gFaultyVfs.xDlOpen = faultyDlOpen;
        gFaultyVfs.xDlError = faultyDlError;
        gFaultyVfs.xDlSym = faultyDlSym;
        gFaultyVfs.xDlClose = faultyDlClose;
        gFaultyVfs.xRandomness = faultyRandomness;
        gFaultyVfs.xSleep = faultySleep;
        gFaultyVfs.xCurrentTime = faultyCurrentTime;
        gFaultyVfs.xGetLastError = faultyGetLastError;
        gFaultyVfs.xCurrentTimeInt64 = faultyCurrentTimeInt64;
        return sqlite3_vfs_register(&gFaultyVfs, 1) == SQLITE_OK;
    }();
    if (!installed)
        throw std::runtime_error("SQLite's file layer can't be wrapped");
}

void FaultyDisk::set(std::optional<DiskFault> fault) {
    FaultState& s = state();
    std::lock_guard lock(s.mutex);
    s.fault = std::move(fault);
    gInjectedErrno = 0;
    s.passed = 0;
    s.failures = 0;
    s.released.notify_all();
}

void FaultyDisk::release() {
    FaultState& s = state();
    {
        std::lock_guard lock(s.mutex);
        if (s.fault)
            s.fault->held = false;
    }
    s.released.notify_all();
}

int FaultyDisk::failures() {
    FaultState& s = state();
    std::lock_guard lock(s.mutex);
    return s.failures;
}

std::optional<DiskFault> parseDiskFault(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The file's name is the rest: it may hold ':' itself.
    for (int field = 0; field < 4; ++field) {
        const std::size_t colon = text.find(':', start);
        if (colon == std::string::npos)
            return std::nullopt;
        parts.push_back(text.substr(start, colon - start));
        start = colon + 1;
    }
    parts.push_back(text.substr(start));
    DiskFault fault;
    static const std::pair<const char*, DiskFault::Call> calls[] = {
        {"open", DiskFault::Call::Open}, {"read", DiskFault::Call::Read},  {"write", DiskFault::Call::Write},
        {"sync", DiskFault::Call::Sync}, {"shm", DiskFault::Call::ShmMap},
    };
    static const std::pair<const char*, int> results[] = {
        {"full", SQLITE_FULL},
        {"ioerr-read", SQLITE_IOERR_READ},
        {"ioerr-write", SQLITE_IOERR_WRITE},
        {"ioerr-fsync", SQLITE_IOERR_FSYNC},
        {"ioerr-shmsize", SQLITE_IOERR_SHMSIZE},
        {"cantopen", SQLITE_CANTOPEN},
        {"readonly", SQLITE_READONLY},
        {"corrupt", SQLITE_CORRUPT},
    };
    static const std::pair<const char*, int> errors[] = {
        {"", 0},          {"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT}, {"EIO", EIO}, {"EACCES", EACCES},
        {"EPERM", EPERM}, {"EROFS", EROFS},
    };
    auto find = [](const auto& table, const std::string& name, auto& out) {
        for (const auto& [key, value] : table)
            if (name == key) {
                out = value;
                return true;
            }
        return false;
    };
    if (!find(calls, parts[0], fault.call) || !find(results, parts[1], fault.result) ||
        !find(errors, parts[2], fault.error))
        return std::nullopt;
    if (!parts[3].empty()) {
        try {
            fault.after = std::stoll(parts[3]);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    fault.file = parts[4];
    return fault;
}

} // namespace datatest
