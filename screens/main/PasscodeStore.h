#pragma once

// Where the application keeps its passcode: a flag in the user defaults
// ("Passcode") that says one is set, and in the keychain a salted slow hash
// of it (never the passcode itself) under the application's account and
// service; the hash alone keeps the lock up too. It checks entries against the hash and counts wrong ones
// across screens and starts: from the fifth wrong entry in a row each next entry waits a while longer (1, 5,
// 15, then 60 minutes).
//
// It is the data source of the passcode screens. Nothing of it lives in
// memory: every instance reads the defaults and the keychain afresh.

#include "screens/main/SettingsPasscodeEntryViewController.h"

#include <memory>
#include <optional>
#include <string>

namespace morvaines {

inline constexpr const char* kPasscodeDefaultsKey = "Passcode";
inline constexpr const char* kPasscodeFailedAttemptsDefaultsKey = "PasscodeFailedAttempts";
inline constexpr const char* kPasscodeLastFailedAttemptDefaultsKey = "PasscodeLastFailedAttempt";
inline constexpr const char* kPasscodeKeychainAccount = "LsqalvoavYkhxCLX";
inline constexpr const char* kPasscodeKeychainService = "UhjzqmqtpDmauVbrotxuc";

class PasscodeStore : public SettingsPasscodeEntryViewControllerDataSource {
public:
    // The application's store (the slow hash).
    static const std::shared_ptr<PasscodeStore>& shared();
    // `hashIterations`: the cost of the hashes it makes (tests make cheap ones).
    explicit PasscodeStore(int hashIterations);

    // Whether a passcode is set: the flag, or a passcode in the keychain
    // (kept there whatever becomes of the settings).
    bool passcodeIsSet() const;
    // Stores a new passcode (its hash) and sets the flag, or, for an empty
    // code, clears the flag and deletes the item. A failed write leaves the
    // flag cleared and comes back as the error. The count of wrong entries
    // starts again either way.
    fnd::Status setPasscodeInSystem(const std::optional<std::string>& code);
    // Checks an entry: right, wrong (counted, with the wait it brings),
    // unreadable (the flag is set but no hash can be read), or not checked
    // while a wait runs.
    PasscodeCheck checkPasscode(const std::string& code);
    // Why the set passcode can't be checked, if it can't.
    std::optional<fnd::Error> passcodeProblem() const;
    // Seconds before the next entry is checked. A clock turned back starts
    // the wait again from now instead of making it longer.
    double waitBeforeNextAttempt();
    // Wrong entries in a row.
    int failedAttempts() const;
    // The wait after `failures` wrong entries in a row.
    static double delayAfterFailures(int failures);

    // --- SettingsPasscodeEntryViewControllerDataSource --------------------------------
    bool settingsPasscodeEntryViewControllerHasPasscode(SettingsPasscodeEntryViewController*) override;
    PasscodeCheck settingsPasscodeEntryViewControllerCheckPasscode(SettingsPasscodeEntryViewController*,
                                                                   const std::string& code) override;
    std::optional<fnd::Error>
    settingsPasscodeEntryViewControllerPasscodeProblem(SettingsPasscodeEntryViewController*) override;
    double
    settingsPasscodeEntryViewControllerWaitBeforeNextAttempt(SettingsPasscodeEntryViewController*) override;
    fnd::Status
    settingsPasscodeEntryViewControllerSetPasscode(SettingsPasscodeEntryViewController*,
                                                   const std::optional<std::string>& code) override;

private:
    // The stored hash: an error when the flag is set but it can't be read.
    fnd::Result<std::string> storedHash() const;
    void recordFailure();
    void resetFailures();

    int hashIterations_;
};

} // namespace morvaines
