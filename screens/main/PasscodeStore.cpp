#include "screens/main/PasscodeStore.h"

#include "platform/foundation/Environment.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/Keychain.h"
#include "platform/security/PasswordHash.h"
#include "screens/main/KeychainStore.h"

#include <array>

namespace morvaines {

namespace {

// The waits after the fifth, sixth, seventh and every later wrong entry.
constexpr int kFreeAttempts = 4;
constexpr std::array<double, 4> kDelays = {60, 5 * 60, 15 * 60, 60 * 60};

fnd::UserDefaults& defaults() {
    return fnd::UserDefaults::standard();
}

fnd::Error missingItem() {
    return fnd::Error(kKeychainStoreErrorDomain, sec::kKeychainItemNotFound,
                      std::string("The passcode is missing from the keychain."));
}

} // namespace

const std::shared_ptr<PasscodeStore>& PasscodeStore::shared() {
    static const std::shared_ptr<PasscodeStore> store =
        std::make_shared<PasscodeStore>(sec::PasswordHash::kDefaultIterations);
    return store;
}

PasscodeStore::PasscodeStore(int hashIterations) : hashIterations_(hashIterations) {}

bool PasscodeStore::passcodeIsSet() const {
    if (defaults().boolForKey(kPasscodeDefaultsKey))
        return true;
    // The keychain decides: a stored passcode keeps the lock up whatever the
    // settings say (a settings file lost or damaged forgets the flag).
    const auto stored =
        KeychainStore::getPasswordForUsername(kPasscodeKeychainAccount, kPasscodeKeychainService);
    return stored && stored->has_value();
}

fnd::Status PasscodeStore::setPasscodeInSystem(const std::optional<std::string>& code) {
    resetFailures();
    fnd::UserDefaults& store = defaults();
    if (!code || code->empty()) {
        store.set(kPasscodeDefaultsKey, fnd::Value(false));
        (void)store.synchronize();
        auto removed =
            KeychainStore::deleteItemForUsername(kPasscodeKeychainAccount, kPasscodeKeychainService);
        if (!removed && removed.error().code != sec::kKeychainItemNotFound)
            return removed;
        return {};
    }
    // The item first, the flag after it: a flag never stands for an item
    // that was not written.
    fnd::Status written = [&]() -> fnd::Status {
        std::string hash = FND_TRY(sec::PasswordHash::make(*code, hashIterations_));
        return KeychainStore::storeUsername(kPasscodeKeychainAccount, hash, kPasscodeKeychainService, true);
    }();
    store.set(kPasscodeDefaultsKey, fnd::Value(written.ok()));
    (void)store.synchronize();
    if (!written) {
        fnd::log(fnd::LogLevel::Error,
                 "The passcode could not be stored: " + written.error().localizedDescription());
        // The keychain decides the lock too: the passcode it held before goes
        // with the flag (when it can be removed).
        fnd::ignoreResult(
            KeychainStore::deleteItemForUsername(kPasscodeKeychainAccount, kPasscodeKeychainService),
            "the passcode is off either way; an item left keeps the lock up with the old passcode");
    }
    return written;
}

fnd::Result<std::string> PasscodeStore::storedHash() const {
    auto stored = KeychainStore::getPasswordForUsername(kPasscodeKeychainAccount, kPasscodeKeychainService);
    if (!stored)
        return stored.error();
    if (!stored->has_value())
        return missingItem();
    if (!sec::PasswordHash::isRecord(**stored))
        return fnd::Error(sec::kPasswordHashErrorDomain, sec::PasswordHash::kMalformedRecord,
                          std::string("The stored passcode is damaged."));
    return std::move(**stored);
}

std::optional<fnd::Error> PasscodeStore::passcodeProblem() const {
    if (!passcodeIsSet())
        return std::nullopt;
    auto hash = storedHash();
    if (!hash)
        return hash.error();
    return std::nullopt;
}

PasscodeCheck PasscodeStore::checkPasscode(const std::string& code) {
    PasscodeCheck check;
    if (double wait = waitBeforeNextAttempt(); wait > 0) {
        check.outcome = PasscodeCheck::Outcome::Waiting;
        check.wait = wait;
        return check;
    }
    auto hash = storedHash();
    fnd::Result<bool> verified =
        hash ? sec::PasswordHash::verify(code, *hash) : fnd::Result<bool>(hash.error());
    if (!verified) {
        check.outcome = PasscodeCheck::Outcome::Unreadable;
        check.error = verified.error();
        return check;
    }
    if (*verified) {
        resetFailures();
        check.outcome = PasscodeCheck::Outcome::Correct;
        return check;
    }
    recordFailure();
    check.outcome = PasscodeCheck::Outcome::Wrong;
    check.wait = waitBeforeNextAttempt();
    return check;
}

int PasscodeStore::failedAttempts() const {
    return static_cast<int>(
        std::max<std::int64_t>(0, defaults().integerForKey(kPasscodeFailedAttemptsDefaultsKey)));
}

double PasscodeStore::delayAfterFailures(int failures) {
    if (failures <= kFreeAttempts)
        return 0;
    const std::size_t step = std::min<std::size_t>(failures - kFreeAttempts - 1, kDelays.size() - 1);
    return kDelays[step];
}

double PasscodeStore::waitBeforeNextAttempt() {
    const double delay = delayAfterFailures(failedAttempts());
    if (delay <= 0)
        return 0;
    fnd::UserDefaults& store = defaults();
    const double now = fnd::now().timeIntervalSinceReferenceDate();
    double last = store.doubleForKey(kPasscodeLastFailedAttemptDefaultsKey);
    if (now < last) {
        last = now;
        store.set(kPasscodeLastFailedAttemptDefaultsKey, fnd::Value(last));
        (void)store.synchronize();
    }
    return std::max(0.0, last + delay - now);
}

void PasscodeStore::recordFailure() {
    fnd::UserDefaults& store = defaults();
    store.set(kPasscodeFailedAttemptsDefaultsKey, fnd::Value(failedAttempts() + 1));
    store.set(kPasscodeLastFailedAttemptDefaultsKey, fnd::Value(fnd::now().timeIntervalSinceReferenceDate()));
    (void)store.synchronize();
}

void PasscodeStore::resetFailures() {
    fnd::UserDefaults& store = defaults();
    if (!store.object(kPasscodeFailedAttemptsDefaultsKey).isNull() ||
        !store.object(kPasscodeLastFailedAttemptDefaultsKey).isNull()) {
        store.removeObject(kPasscodeFailedAttemptsDefaultsKey);
        store.removeObject(kPasscodeLastFailedAttemptDefaultsKey);
        (void)store.synchronize();
    }
}

// --- Data source ------------------------------------------------------------------------

bool PasscodeStore::settingsPasscodeEntryViewControllerHasPasscode(SettingsPasscodeEntryViewController*) {
    return passcodeIsSet();
}

PasscodeCheck
PasscodeStore::settingsPasscodeEntryViewControllerCheckPasscode(SettingsPasscodeEntryViewController*,
                                                                const std::string& code) {
    return checkPasscode(code);
}

std::optional<fnd::Error>
PasscodeStore::settingsPasscodeEntryViewControllerPasscodeProblem(SettingsPasscodeEntryViewController*) {
    return passcodeProblem();
}

double PasscodeStore::settingsPasscodeEntryViewControllerWaitBeforeNextAttempt(
    SettingsPasscodeEntryViewController*) {
    return waitBeforeNextAttempt();
}

fnd::Status
PasscodeStore::settingsPasscodeEntryViewControllerSetPasscode(SettingsPasscodeEntryViewController*,
                                                              const std::optional<std::string>& code) {
    return setPasscodeInSystem(code);
}

} // namespace morvaines
