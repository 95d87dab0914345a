// The settings dictionary of the store object: loaded from and written
// through to the user defaults; and the passes over every event that follow
// a change of the default alerts.
#include "model/AlertStates.h"
#include "model/CloudContainer.h"
#include "model/Settings.h"
#include "model/ZoveVize.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/device/ScopedBackgroundTask.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

namespace morvaines {

// Returns a copy, so a change reaches storage only through setSettings or updateSettings; the
// first call loads the settings from storage.
fnd::Dictionary ZoveVize::settings() {
    std::lock_guard lock(settingsMutex_);
    if (!settings_)
        loadSettingsFromStorage();
    return *settings_;
}

// Replaces the whole dictionary and writes it through to storage at once.
void ZoveVize::setSettings(fnd::Dictionary settings) {
    std::lock_guard lock(settingsMutex_);
    settings_ = std::move(settings);
    saveSettingsToStorage();
}

// Edits a copy of the current settings and then stores the result as a whole, so `change` never
// touches the held dictionary directly.
void ZoveVize::updateSettings(const std::function<void(fnd::Dictionary&)>& change) {
    std::lock_guard lock(settingsMutex_);
    fnd::Dictionary changed = settings();
    change(changed);
    setSettings(std::move(changed));
}

void ZoveVize::initializeSettings() {
    std::lock_guard lock(settingsMutex_);
    if (!settings_)
        loadSettingsFromStorage();
}

// Only the keys of the default dictionary are read, so a stored key that has no default is
// dropped. Each value comes from the cloud's key-value store or from the user defaults, depending
// on useiCloud() at load time. A key whose stored value is null takes its default, and the
// settings are then saved once more so that storage holds every key.
void ZoveVize::loadSettingsFromStorage() {
    const fnd::Dictionary defaults = defaultSettingsDictionary();
    // With iCloud in use the settings come from the cloud's key-value store;
    // otherwise they live in the user defaults only.
    const bool cloud = useiCloud();
    watchUbiquitousStore(cloud);
    fnd::UserDefaults& userDefaults = fnd::UserDefaults::standard();
    fnd::Dictionary loaded;
    bool filledGap = false;
    for (const auto& [key, fallback] : defaults) {
        fnd::Value value = cloud ? collaborators_.cloud->keyValue(key) : userDefaults.object(key);
        if (value.isNull()) {
            value = fallback;
            filledGap = true;
        }
        loaded.set(key, std::move(value));
    }
    std::lock_guard lock(settingsMutex_);
    setSettings(std::move(loaded));
    if (filledGap)
        saveSettingsToStorage();
}

// Null values are skipped, not written as removals; every other value goes to the user defaults,
// and also to the cloud store when iCloud is in use.
void ZoveVize::saveSettingsToStorage() {
    // The store's own settings notifications stay suspended while it writes; the block queued on
    // the main queue lifts the suspension and then posts the settings-changed notification.
    setSuspendSettingsNotifications(true);
    fnd::Dictionary current;
    {
        std::lock_guard lock(settingsMutex_);
        if (settings_)
            current = *settings_;
    }
    fnd::UserDefaults& userDefaults = fnd::UserDefaults::standard();
    const bool cloud = useiCloud();
    for (const auto& [key, value] : current) {
        if (value.isNull())
            continue;
        userDefaults.set(key, value);
        if (cloud)
            collaborators_.cloud->setKeyValue(key, value);
    }
    fnd::ignoreResult(userDefaults.synchronize(), fnd::UserDefaults::kWrittenLaterAnyway);
    if (cloud)
        fnd::ignoreResult(collaborators_.cloud->synchronizeKeyValues(),
                          CloudContainer::kExchangedLaterAnyway);

    // Held weakly, so the queued block does nothing once the store object is gone.
    std::weak_ptr<ZoveVize> weak = weak_from_this();
    fnd::DispatchQueue::main()->async([weak] {
        auto book = weak.lock();
        if (!book)
            return;
        book->setSuspendSettingsNotifications(false);
        fnd::NotificationCenter::defaultCenter().post(kMorvainesSettingsDidChangeNotification, book.get());
    });
}

// The background task object lives until the reset returns; the alerts are recomputed in a fresh
// context, using the alert settings as they are now.
fnd::Status ZoveVize::resetAlerts() {
    const dev::ScopedBackgroundTask task;
    return morvaines::resetAlerts(*makeOwnContext(false), AlertSettings::fromSettings(settings()));
}

fnd::Status ZoveVize::updateAlertStatesAfterAlertConfigurationChanges() {
    return morvaines::updateAlertStatesAfterAlertConfigurationChanges(
        *makeOwnContext(false), AlertSettings::fromSettings(settings()));
}

} // namespace morvaines
