#pragma once

// What the screens that open a settings screen hear back from it, and the
// notification with which the settings close when the user is done.

namespace ui {
class ViewController;
}

namespace morvaines {

// Posted on the main queue (object: the settings screen) when the user is
// done with the settings; the menu then shows itself again.
inline constexpr const char* kSettingCloseNotification = "SettingCloseNotification";

// The settings list. No settings screen sends settingsViewControllerDidFinish
// (they close through kSettingCloseNotification); the opener still answers it.
class SettingsViewControllerDelegate {
public:
    virtual ~SettingsViewControllerDelegate() = default;
    virtual void settingsViewControllerDidFinish(ui::ViewController& controller) = 0;
};

// The choice of holiday groups: finished after saving, or cancelled; the
// opener dismisses it either way.
class SettingsHolidaysViewControllerDelegate {
public:
    virtual ~SettingsHolidaysViewControllerDelegate() = default;
    virtual void settingsHolidaysViewControllerDidFinish(ui::ViewController& controller) = 0;
    virtual void settingsHolidaysViewControllerDidCancel(ui::ViewController& controller) = 0;
};

// The Contacts sync: finished after a successful sync, or cancelled.
class SettingsContactsSyncViewControllerDelegate {
public:
    virtual ~SettingsContactsSyncViewControllerDelegate() = default;
    virtual void settingsContactsSyncViewControllerDidFinish(ui::ViewController& controller) = 0;
    virtual void settingsContactsSyncViewControllerDidCancel(ui::ViewController& controller) = 0;
};

// The Kinlink friend sync: finished when its sync is done, or cancelled.
class SettingsKinlinkSyncViewControllerDelegate {
public:
    virtual ~SettingsKinlinkSyncViewControllerDelegate() = default;
    virtual void settingsKinlinkSyncViewControllerDidFinish(ui::ViewController& controller) = 0;
    virtual void settingsKinlinkSyncViewControllerDidCancel(ui::ViewController& controller) = 0;
};

} // namespace morvaines
