// The user store that cannot be read: told from one the disk keeps from
// being read or written, set aside for a restore, put back when the restore
// does not come, and found set aside at a later start.

#include "model/ZoveVize.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/data/PersistentStoreCoordinator.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"

#include <vector>

namespace morvaines {

namespace {

// The files of a store beside the store file itself: its log and the log's index.
constexpr const char* kStoreFileSides[] = {"", "-wal", "-shm"};

constexpr std::string_view kSetAsideMarker = ".damaged-";

std::filesystem::path withSide(const std::filesystem::path& file, const char* side) {
    std::filesystem::path out = file;
    out += side;
    return out;
}

// Moves a store's files (those there are) to another name; all or none:
// the files moved go back when one cannot be moved.
fnd::Status moveStoreFiles(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::vector<const char*> moved;
    for (const char* side : kStoreFileSides) {
        if (!fnd::FileManager::exists(withSide(from, side)))
            continue;
        if (fnd::Status done = fnd::FileManager::move(withSide(from, side), withSide(to, side)); !done) {
            for (const char* back : moved)
                fnd::ignoreResult(fnd::FileManager::move(withSide(to, back), withSide(from, back)),
                                  "the name it had is free: it was just moved from there");
            return done;
        }
        moved.push_back(side);
        fnd::log(fnd::LogLevel::Warning, "The store file " + withSide(from, side).string() +
                                             " was moved to " + withSide(to, side).string());
    }
    return {};
}

} // namespace

bool ZoveVize::localStoreDamaged() const {
    const auto failure = storeFailure();
    if (!failure || localStore() || storeProblem(*failure) != StoreProblem::Damaged)
        return false;
    const fnd::Value* file = failure->userInfo.find(fnd::kFilePathErrorKey);
    return file && file->isString() && std::filesystem::path(file->asString()) == localStoreURL();
}

fnd::Status ZoveVize::setDamagedStoreAside() {
    if (!localStoreDamaged())
        return data::storeError(data::StoreOpenError, "The user store is not found damaged.", {},
                                localStoreURL());
    const std::filesystem::path store = localStoreURL();
    std::filesystem::path aside = store;
    aside += std::string(kSetAsideMarker) + Backups::backupFileName(fnd::now(), false).substr(0, 16);
    FND_TRY(moveStoreFiles(store, aside));
    std::lock_guard lock(storeFailureMutex_);
    setAside_ = SetAsideStore{aside, true,
                              storeFailure_ ? std::optional<fnd::Error>(storeFailure_->error) : std::nullopt};
    setAsideLetGo_ = false;
    storeFailure_.reset();
    return {};
}

std::optional<SetAsideStore> ZoveVize::setAsideStore() const {
    std::lock_guard lock(storeFailureMutex_);
    return setAside_;
}

fnd::Status ZoveVize::putSetAsideStoreBack() {
    const auto aside = setAsideStore();
    if (!aside)
        return data::storeError(data::StoreOpenError, "No user store is set aside.", {}, localStoreURL());
    const std::filesystem::path store = localStoreURL();
    if (aside->forRestore) {
        // The store made in its stead holds nothing of the user's: it was
        // made empty for the backup, which did not come in whole.
        if (auto made = localStore()) {
            mainContext_->performAndWait([this] { mainContext_->reset(); });
            fnd::ignoreResult(coordinator_->removePersistentStore(made),
                              data::PersistentStoreCoordinator::kStoreOfThisCoordinator);
            std::lock_guard lock(storesMutex_);
            localStore_.reset();
        }
        for (const char* side : kStoreFileSides)
            if (fnd::FileManager::exists(withSide(store, side)))
                FND_TRY(fnd::FileManager::remove(withSide(store, side)));
    }
    FND_TRY(moveStoreFiles(aside->file, store));
    std::lock_guard lock(storeFailureMutex_);
    setAside_.reset();
    setAsideLetGo_ = false;
    storeFailure_.reset();
    return {};
}

void ZoveVize::letSetAsideStoreGo() {
    std::lock_guard lock(storeFailureMutex_);
    setAside_.reset();
    setAsideLetGo_ = true;
    storeFailure_.reset();
}

void ZoveVize::forgetStoreFailure() {
    std::lock_guard lock(storeFailureMutex_);
    storeFailure_.reset();
}

fnd::Status ZoveVize::refuseNewStoreBesideSetAside(const std::filesystem::path& store) {
    {
        std::lock_guard lock(storeFailureMutex_);
        if (setAsideLetGo_ || (setAside_ && setAside_->forRestore))
            return {};
    }
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(store, ec)))
        return {};
    // The newest of the store files set aside beside it (the names sort by
    // the time they were set aside), not their logs or indexes.
    const std::string prefix = store.filename().string() + std::string(kSetAsideMarker);
    std::optional<std::filesystem::path> newest;
    for (const auto& entry : std::filesystem::directory_iterator(store.parent_path(), ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(prefix) || name.ends_with("-wal") || name.ends_with("-shm") ||
            name.ends_with("-journal") || !entry.is_regular_file(ec))
            continue;
        if (!newest || name > newest->filename().string())
            newest = entry.path();
    }
    if (!newest)
        return {};
    SetAsideStore found{*newest, false, std::nullopt};
    if (fnd::Status checked = data::SqliteStore::checkFile(*newest); !checked)
        found.checkFailure = checked.error();
    fnd::log(fnd::LogLevel::Warning, "No user store at " + store.string() + ", but " + newest->string() +
                                         " was set aside beside it (" +
                                         (found.checkFailure ? found.checkFailure->localizedDescription()
                                                             : std::string("it reads whole")) +
                                         "): no new store is made in its stead");
    {
        std::lock_guard lock(storeFailureMutex_);
        setAside_ = found;
    }
    fnd::Dictionary info;
    // Said to people from the set-aside store (see StoreProblem::SetAside).
    info.set(fnd::kDebugDescriptionErrorKey,
             fnd::Value("The user store " + store.string() + " is not there, but " + newest->string() +
                        " was set aside beside it"));
    info.set(fnd::kFilePathErrorKey, fnd::Value(store.string()));
    return fnd::Error(kBookErrorDomain, BookStoreSetAside, std::move(info));
}

} // namespace morvaines
