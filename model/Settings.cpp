#include "model/Settings.h"

#include "platform/foundation/Localization.h"

#include <string>

namespace morvaines {

std::string alertEnabledSettingKey(int alert, int kind) {
    return "Alert" + std::to_string(alert) + "_" + std::to_string(kind) + "_EventEnabled";
}

fnd::Dictionary defaultSettingsDictionary() {
    // Which kinds of event (Contacts person, Kinlink friend, holiday, other)
    // each alert applies to by default.
    static constexpr bool kAlertEnabled[3][4] = {
        {false, false, false, false}, // early
        {true, false, false, true},   // upcoming
        {true, true, false, true},    // day of
    };
    fnd::Dictionary d;
    d.set(kSettingAlert1Days, 14);
    d.set(kSettingAlert1Hour, 18);
    d.set(kSettingAlert1Minute, 0);
    d.set(kSettingAlert2Days, 7);
    d.set(kSettingAlert2Hour, 18);
    d.set(kSettingAlert2Minute, 0);
    d.set(kSettingAlert3Days, 0);
    d.set(kSettingAlert3Hour, 10);
    d.set(kSettingAlert3Minute, 0);
    for (int alert = 1; alert <= 3; ++alert)
        for (int kind = 0; kind <= 3; ++kind)
            d.set(alertEnabledSettingKey(alert, kind), kAlertEnabled[alert - 1][kind]);
    d.set(kSettingCheckForNewContacts, 1);
    d.set(kSettingKinlinkCheckForNew, 1);
    d.set(kSettingContactSyncEnabled, false);
    d.set(kSettingKinlinkSyncEnabled, false);
    d.set(kSettingCheckForNewShowBadge, false);
    d.set(kSettingContactEventChanges, false);
    d.set(kSettingKinlinkEventChanges, false);
    d.set(kSettingCheckForNewHelpShown, false);
    d.set(kSettingAddressBookGroups, false);
    d.set(kSettingContactsSynced, false);
    d.set(kSettingKinlinkSynced, false);
    d.set(kSettingDefaultBirthdaySubject,
          fnd::localizedString("Settings_General_DefaultBirthdaySubject", "Happy Birthday!"));
    d.set(kSettingDefaultBirthdayMessage,
          fnd::localizedString("Settings_General_DefaultBirthdayMessage",
                               "I hope you have a wonderful birthday today!"));
    d.set(kSettingDefaultAnniversarySubject,
          fnd::localizedString("Settings_General_DefaultAnniversarySubject", "Happy Anniversary!"));
    d.set(kSettingDefaultAnniversaryMessage,
          fnd::localizedString("Settings_General_DefaultAnniversaryMessage",
                               "I hope you have a wonderful anniversary today!"));
    d.set(kSettingDisplayEventInfo, false);
    d.set(kSettingDisplayDaysOnly, false);
    d.set(kSettingDisplayHideAge, false);
    return d;
}

std::int64_t settingInteger(const fnd::Dictionary& dict, std::string_view key) {
    const fnd::Value* value = dict.find(key);
    if (!value || !value->isNumber())
        return 0;
    return value->asInteger();
}

bool settingBool(const fnd::Dictionary& dict, std::string_view key) {
    return (settingInteger(dict, key) & 0xFF) != 0;
}

void setSettingInteger(fnd::Dictionary& dict, const std::string& key, std::int64_t value) {
    dict.set(key, value);
}

void setSettingBool(fnd::Dictionary& dict, const std::string& key, bool value) {
    // A Boolean number (reads as 0 or 1 like the integer form).
    dict.set(key, value);
}

} // namespace morvaines
