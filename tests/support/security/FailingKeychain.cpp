#include "tests/support/security/FailingKeychain.h"

#include <algorithm>
#include <utility>

namespace testsupport {

FailingKeychain::FailingKeychain(std::shared_ptr<sec::Keychain> keychain) : keychain_(std::move(keychain)) {}

void FailingKeychain::injectFailure(Operation operation, sec::KeychainStatus status, int times, int skip) {
    std::lock_guard lock(mutex_);
    if (times <= 0)
        injected_.erase(operation);
    else
        injected_[operation] = Injected{status, times, std::max(skip, 0)};
}

void FailingKeychain::clearInjectedFailures() {
    std::lock_guard lock(mutex_);
    injected_.clear();
}

std::optional<fnd::Error> FailingKeychain::takeInjectedFailure(Operation operation) {
    std::lock_guard lock(mutex_);
    auto it = injected_.find(operation);
    if (it == injected_.end())
        return std::nullopt;
    if (it->second.skip > 0) {
        --it->second.skip;
        return std::nullopt;
    }
    const sec::KeychainStatus status = it->second.status;
    if (--it->second.remaining <= 0)
        injected_.erase(it);
    return errorFor(status);
}

fnd::Status FailingKeychain::doAdd(const sec::GenericPassword& item) {
    if (auto failure = takeInjectedFailure(Operation::Add))
        return *failure;
    return keychain_->add(item);
}

fnd::Result<sec::GenericPassword> FailingKeychain::doCopyMatching(const sec::GenericPasswordQuery& query,
                                                                  bool withData) {
    if (auto failure = takeInjectedFailure(Operation::CopyMatching))
        return *failure;
    return keychain_->copyMatching(query, withData);
}

fnd::Status FailingKeychain::doUpdate(const sec::GenericPasswordQuery& query,
                                      const sec::GenericPasswordChanges& changes) {
    if (auto failure = takeInjectedFailure(Operation::Update))
        return *failure;
    return keychain_->update(query, changes);
}

fnd::Status FailingKeychain::doRemove(const sec::GenericPasswordQuery& query) {
    if (auto failure = takeInjectedFailure(Operation::Delete))
        return *failure;
    return keychain_->remove(query);
}

} // namespace testsupport
