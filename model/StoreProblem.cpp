/*
 * Turns a failure of the stores into a StoreProblem and into words for the user. storeProblem()
 * classifies an error by its domain and code, and diskProblemText() gives advice only for the four
 * disk problems. storeFailureMessage() joins the two and falls back to fnd::errorText() when the
 * disk is not the cause.
 */
#include "model/StoreProblem.h"

#include "platform/data/Model.h"
#include "platform/foundation/ErrorText.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Localization.h"

#include <cstdint>

namespace morvaines {

StoreProblem storeProblem(const fnd::Error& failure) {
    // The book's own set-aside failure is recognised first, by its domain and code.
    if (failure.domain == kBookErrorDomain && failure.code == BookStoreSetAside)
        return StoreProblem::SetAside;
    // The holiday store's copy is written as a file: its errno says the same.
    const fnd::Value* file = failure.userInfo.find(fnd::kFilePathErrorKey);
    // Store errors keep their code. File errors have their errno translated into a store code,
    // with the failing path when the user info holds one as a string (else an empty path). Any
    // other domain yields 0.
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

std::optional<std::string> diskProblemText(StoreProblem problem) {
    switch (problem) {
    case StoreProblem::DiskFull:
        return fnd::localizedString("Store_DiskFullReason",
                                    "The disk is full: free some space, then try again.");
    case StoreProblem::AccessDenied:
        return fnd::localizedString("Store_AccessDeniedReason",
                                    "A file or folder of your data cannot be written.");
    case StoreProblem::ReadDenied:
        return fnd::localizedString("Store_ReadDeniedReason",
                                    "A file or folder of your data may not be read.");
    case StoreProblem::DiskFailed:
        return fnd::localizedString("Store_DiskFailedReason", "The disk failed to read or write your data.");
    default:
        return std::nullopt;
    }
}

// When there is disk text it stands on its own line after `what`, as in "Saving failed.\nThe disk
// is full: ...". Otherwise the error's own text is used.
std::string storeFailureMessage(std::string_view what, const fnd::Error& failure) {
    if (const auto disk = diskProblemText(storeProblem(failure)))
        return std::string(what) + "\n" + *disk;
    return fnd::errorText(what, failure);
}

} // namespace morvaines
