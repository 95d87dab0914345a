#pragma once

#include "platform/security/Keychain.h"

#include <filesystem>
#include <mutex>
#include <vector>

namespace sec {

// Keychain items in one binary property-list file readable by the user only
// (0600, in a 0700 folder). Every operation reads the file and writes it back
// atomically when it changed, so several instances on one file stay in step.
// A file that can't be decoded is never overwritten: operations fail with
// kKeychainDecode until it is repaired or removed.
class FileKeychain : public Keychain {
public:
    // The file <home>/Library/Keychains/keychain.plist of the application's
    // home, resolved on every operation (kKeychainNotAvailable while no home
    // is set).
    FileKeychain();
    explicit FileKeychain(std::filesystem::path file);

    std::string backendName() const override { return "file"; }
    // The file in use now (empty when there is none).
    std::filesystem::path file() const;

protected:
    fnd::Status doAdd(const GenericPassword& item) override;
    fnd::Result<GenericPassword> doCopyMatching(const GenericPasswordQuery& query, bool withData) override;
    fnd::Status doUpdate(const GenericPasswordQuery& query, const GenericPasswordChanges& changes) override;
    fnd::Status doRemove(const GenericPasswordQuery& query) override;

private:
    fnd::Result<std::vector<GenericPassword>> load(const std::filesystem::path& file) const;
    fnd::Status save(const std::filesystem::path& file, const std::vector<GenericPassword>& items) const;
    fnd::Result<std::filesystem::path> resolvedFile() const;

    std::filesystem::path file_;
    std::mutex mutex_;
};

} // namespace sec
