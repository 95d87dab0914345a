#include "model/StoreProblem.h"

#include "platform/data/Model.h"
#include "platform/foundation/FileManager.h"

#include <cstdint>

namespace morvaines {

StoreProblem storeProblem(const fnd::Error& failure) {
    if (failure.domain == kBookErrorDomain && failure.code == BookStoreSetAside)
        return StoreProblem::SetAside;
    // The holiday store's copy is written as a file: its errno says the same.
    const fnd::Value* file = failure.userInfo.find(fnd::kFilePathErrorKey);
    const std::int64_t code =
        failure.domain == data::kStoreErrorDomain ? failure.code
        : failure.domain == fnd::kFileErrorDomain
            ? data::storeErrorForErrno(static_cast<int>(failure.code),
                                       file && file->isString() ? file->asString() : std::string())
            : 0;
    switch (code) {
    case data::StoreCorrupt:
        return StoreProblem::Damaged;
    case data::StoreDiskFull:
        return StoreProblem::DiskFull;
    case data::StoreAccessDenied:
        return StoreProblem::AccessDenied;
    case data::StoreReadDenied:
        return StoreProblem::ReadDenied;
    case data::StoreIOError:
        return StoreProblem::DiskFailed;
    default:
        return StoreProblem::Other;
    }
}

} // namespace morvaines
