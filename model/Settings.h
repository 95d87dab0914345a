#pragma once

#include "platform/foundation/Value.h"

#include <cstdint>
#include <string>
#include <string_view>

// The settings dictionary: every user setting the store's logic reads. The
// store object (ZoveVize) owns it and writes each key through to the user
// defaults under its own name; screens read it through settings(), change a
// copy and hand it back whole with setSettings().
namespace morvaines {

// Posted on the main queue (object: the book, no user info) after every
// store of the dictionary.
inline constexpr const char* kMorvainesSettingsDidChangeNotification =
    "MorvainesSettingsDidChangeNotification";

// Alert times: days before an occurrence, hour and minute of alert 1 (early),
// 2 (upcoming) and 3 (day of).
inline constexpr const char* kSettingAlert1Days = "Alert1Days";
inline constexpr const char* kSettingAlert1Hour = "Alert1Hour";
inline constexpr const char* kSettingAlert1Minute = "Alert1Minute";
inline constexpr const char* kSettingAlert2Days = "Alert2Days";
inline constexpr const char* kSettingAlert2Hour = "Alert2Hour";
inline constexpr const char* kSettingAlert2Minute = "Alert2Minute";
inline constexpr const char* kSettingAlert3Days = "Alert3Days";
inline constexpr const char* kSettingAlert3Hour = "Alert3Hour";
inline constexpr const char* kSettingAlert3Minute = "Alert3Minute";
// "Alert%1d_%1d_EventEnabled": whether alert n (1-3) applies by default to
// events of kind k (AlertSettingType 0-3); see alertEnabledSettingKey().
inline constexpr const char* kSettingCheckForNewContacts = "CheckForNewContacts";
inline constexpr const char* kSettingKinlinkCheckForNew = "KinlinkCheckForNew";
inline constexpr const char* kSettingContactSyncEnabled = "ContactSyncEnabled";
inline constexpr const char* kSettingKinlinkSyncEnabled = "KinlinkSyncEnabled";
inline constexpr const char* kSettingCheckForNewShowBadge = "CheckForNewShowBadge";
inline constexpr const char* kSettingContactEventChanges = "ContactEventChanges";
inline constexpr const char* kSettingKinlinkEventChanges = "KinlinkEventChanges";
inline constexpr const char* kSettingCheckForNewHelpShown = "CheckForNewHelpShown";
// NO until the user picks Contacts sources and groups, then an array of them.
inline constexpr const char* kSettingAddressBookGroups = "AddressBookGroups";
inline constexpr const char* kSettingContactsSynced = "ContactsSynced";
inline constexpr const char* kSettingKinlinkSynced = "KinlinkSynced";
inline constexpr const char* kSettingDefaultBirthdaySubject = "DefaultBirthdaySubject";
inline constexpr const char* kSettingDefaultBirthdayMessage = "DefaultBirthdayMessage";
inline constexpr const char* kSettingDefaultAnniversarySubject = "DefaultAnniversarySubject";
inline constexpr const char* kSettingDefaultAnniversaryMessage = "DefaultAnniversaryMessage";
inline constexpr const char* kSettingDisplayEventInfo = "DisplayEventInfo";
inline constexpr const char* kSettingDisplayDaysOnly = "DisplayDaysOnly";
inline constexpr const char* kSettingDisplayHideAge = "DisplayHideAge";

// "Alert<alert>_<kind>_EventEnabled".
std::string alertEnabledSettingKey(int alert, int kind);

// A new dictionary of every key with its default (39 keys). The greeting
// texts come from the localisation table in the current language.
fnd::Dictionary defaultSettingsDictionary();

// Readers and writers of setting values, in the manner of the platform's
// dictionary category:
// the value's integer value when it is a number (bools 0/1, reals
// truncated); 0 for a missing key or any other type of value.
std::int64_t settingInteger(const fnd::Dictionary& dict, std::string_view key);
// The low eight bits of settingInteger() as a Boolean (256 reads NO).
bool settingBool(const fnd::Dictionary& dict, std::string_view key);
// Stores the integer as a number under `key`.
void setSettingInteger(fnd::Dictionary& dict, const std::string& key, std::int64_t value);
// Stores a Boolean number (settingInteger() reads it as 0 or 1).
void setSettingBool(fnd::Dictionary& dict, const std::string& key, bool value);

} // namespace morvaines
