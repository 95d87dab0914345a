#include "model/StoreProblem.h"

#include "platform/data/Model.h"
#include "platform/foundation/FileManager.h"

#include <cerrno>

namespace morvaines {

StoreProblem storeProblem(const fnd::Error& failure) {
    if (failure.domain == kBookErrorDomain && failure.code == BookStoreSetAside)
        return StoreProblem::SetAside;
    if (failure.domain == data::kStoreErrorDomain) {
        switch (failure.code) {
        case data::StoreCorrupt:
            return StoreProblem::Damaged;
        case data::StoreDiskFull:
            return StoreProblem::DiskFull;
        case data::StoreAccessDenied:
            return StoreProblem::AccessDenied;
        case data::StoreIOError:
            return StoreProblem::DiskFailed;
        default:
            return StoreProblem::Other;
        }
    }
    // The holiday store's copy is written as a file.
    if (failure.domain == fnd::kFileErrorDomain) {
        switch (failure.code) {
        case ENOSPC:
        case EDQUOT:
            return StoreProblem::DiskFull;
        case EACCES:
        case EPERM:
        case EROFS:
            return StoreProblem::AccessDenied;
        case EIO:
            return StoreProblem::DiskFailed;
        default:
            return StoreProblem::Other;
        }
    }
    return StoreProblem::Other;
}

} // namespace morvaines
