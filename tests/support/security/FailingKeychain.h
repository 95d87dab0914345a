#pragma once

#include "platform/security/Keychain.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace testsupport {

// A keychain in front of another that fails the calls a test chooses: after
// letting `skip` calls of an operation through, the next `times` calls fail
// with `status` without reaching the keychain behind it. Everything else is
// the keychain behind it.
class FailingKeychain : public sec::Keychain {
public:
    enum class Operation { Add, CopyMatching, Update, Delete };

    explicit FailingKeychain(std::shared_ptr<sec::Keychain> keychain);

    void injectFailure(Operation operation, sec::KeychainStatus status, int times = 1, int skip = 0);
    void clearInjectedFailures();

    std::string backendName() const override { return keychain_->backendName(); }

protected:
    fnd::Status doAdd(const sec::GenericPassword& item) override;
    fnd::Result<sec::GenericPassword> doCopyMatching(const sec::GenericPasswordQuery& query,
                                                     bool withData) override;
    fnd::Status doUpdate(const sec::GenericPasswordQuery& query,
                         const sec::GenericPasswordChanges& changes) override;
    fnd::Status doRemove(const sec::GenericPasswordQuery& query) override;

private:
    std::optional<fnd::Error> takeInjectedFailure(Operation operation);

    struct Injected {
        sec::KeychainStatus status;
        int remaining;
        int skip;
    };
    std::shared_ptr<sec::Keychain> keychain_;
    std::mutex mutex_;
    std::map<Operation, Injected> injected_;
};

} // namespace testsupport
