#include "screens/settings/SettingsGeneralViewController.h"

#include "model/Backups.h"
#include "model/Settings.h"
#include "model/ZoveVize.h"
#include "platform/device/Device.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Switch.h"
#include "widgets/GroupedTableViewCell.h"
#include "widgets/NavigationBarTitle.h"

namespace morvaines {

namespace {

// A display option: its text and its settings key.
struct DisplayOption {
    const char* textKey;
    const char* english;
    const char* settingKey;
    void (SettingsGeneralViewController::*changed)(ui::Switch&);
};
const DisplayOption kDisplayOptions[3] = {
    {"Settings_General_InDaysOnly", "In Days Only", kSettingDisplayDaysOnly,
     &SettingsGeneralViewController::daysOnlyChanged},
    {"Settings_General_HideAge", "Hide Age", kSettingDisplayHideAge,
     &SettingsGeneralViewController::hideAgeChanged},
    {"Settings_General_FunFacts", "Fun Facts", kSettingDisplayEventInfo,
     &SettingsGeneralViewController::eventInfoChanged},
};

// A greeting: its row's text and its two settings keys.
struct Greeting {
    const char* textKey;
    const char* english;
    const char* messageKey;
    const char* subjectKey;
};
const Greeting kGreetings[2] = {
    {"EventLabel_Birthday", "Birthday", kSettingDefaultBirthdayMessage, kSettingDefaultBirthdaySubject},
    {"EventLabel_Anniversary", "Anniversary", kSettingDefaultAnniversaryMessage,
     kSettingDefaultAnniversarySubject},
};

// The passcode texts' table.
constexpr const char* kPasscodeTable = "Passcode";

std::string settingString(const fnd::Dictionary& settings, const char* key) {
    const fnd::Value value = settings.get(key);
    return value.isString() ? value.asString() : std::string();
}

} // namespace

const gfx::Color SettingsGeneralViewController::kSwitchTint = gfx::Color::fromRGBA255(93, 116, 196);

SettingsGeneralViewController::SettingsGeneralViewController(std::shared_ptr<const SettingsServices> services)
    : SettingsPage(std::move(services), 416) {}

std::string SettingsGeneralViewController::greetingSummary(const fnd::Dictionary& settings,
                                                           const char* messageKey, const char* subjectKey) {
    std::string summary = settingString(settings, messageKey);
    if (summary.empty())
        summary = settingString(settings, subjectKey);
    return summary.empty() ? fnd::localizedString("EventList_NoAlertsSet", "None") : summary;
}

void SettingsGeneralViewController::viewDidLoad() {
    SettingsPage::viewDidLoad();
    setNavigationBarTitle(*this, fnd::localizedString("Settings_General_ScreenTitle", "General"));
    installSettingsBackButton(*this);
    observeDidBecomeActive(&SettingsGeneralViewController::didBecomeActive);
}

void SettingsGeneralViewController::didBecomeActive() {
    if (isViewLoaded())
        tableView()->reloadData();
}

// --- the table ----------------------------------------------------------------------------------

int SettingsGeneralViewController::numberOfRowsInSection(ui::TableView&, int section) {
    switch (section) {
    case kMessagesSection:
    case kDataSecuritySection:
        return 2;
    case kDisplaySection:
        return 3;
    default:
        return 0;
    }
}

std::optional<std::string> SettingsGeneralViewController::titleForHeaderInSection(ui::TableView&,
                                                                                  int section) {
    switch (section) {
    case kMessagesSection:
        return fnd::localizedString("Settings_General_DefaultMessages", "Message Defaults");
    case kDataSecuritySection:
        return fnd::localizedString("Settings_General_DataSecurity", "Data & Security");
    case kDisplaySection:
        return fnd::localizedString("Settings_General_Display", "Display Options");
    default:
        return std::nullopt;
    }
}

std::optional<std::string> SettingsGeneralViewController::titleForFooterInSection(ui::TableView&,
                                                                                  int section) {
    if (section != kDisplaySection)
        return std::nullopt;
    return fnd::localizedString("Settings_General_FunFactsHelp",
                                "Display fun facts such as Zodiac sign, birthstone, and anniversary gift.");
}

bool SettingsGeneralViewController::rowIsEnabled(const ui::IndexPath& ip) const {
    if (ip.section != kDataSecuritySection)
        return ip.section == kMessagesSection;
    return ip.row == 0 ? static_cast<bool>(services()->makePasscodePage)
                       : static_cast<bool>(services()->makeBackupRestorePage);
}

std::shared_ptr<ui::TableViewCell>
SettingsGeneralViewController::cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
    if (ip.section == kDisplaySection && ip.row >= 0 && ip.row < 3) {
        const DisplayOption& option = kDisplayOptions[ip.row];
        auto cell = GroupedTableViewCell::make(ui::TableViewCellStyle::Default);
        cell->textLabel()->setText(fnd::localizedString(option.textKey, option.english));
        cell->textLabel()->setTextAlignment(gfx::TextAlignment::Left);
        cell->textLabel()->setAdjustsFontSizeToFitWidth(true);
        cell->textLabel()->setMinimumFontSize(15);
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        auto toggle = std::make_shared<ui::Switch>();
        toggle->setOn(settingBool(book().settings(), option.settingKey));
        toggle->setOnTintColor(kSwitchTint);
        std::weak_ptr<ui::ViewController> weak = weak_from_this();
        toggle->addAction(
            [weak, changed = option.changed](ui::Control& sender) {
                if (auto self = std::static_pointer_cast<SettingsGeneralViewController>(weak.lock()))
                    ((*self).*changed)(static_cast<ui::Switch&>(sender));
            },
            ui::ControlEvent::ValueChanged);
        cell->setAccessoryView(toggle);
        return cell;
    }
    auto cell = GroupedTableViewCell::make(ui::TableViewCellStyle::Value1);
    if (ip.row < 0 || ip.row > 1 || (ip.section != kMessagesSection && ip.section != kDataSecuritySection))
        return cell;
    if (ip.section == kMessagesSection) {
        const Greeting& greeting = kGreetings[ip.row];
        cell->textLabel()->setText(fnd::localizedString(greeting.textKey, greeting.english));
        cell->detailTextLabel()->setText(
            greetingSummary(book().settings(), greeting.messageKey, greeting.subjectKey));
    } else if (ip.row == 0) {
        cell->textLabel()->setText(
            fnd::localizedString("PasscodeLockTitle", "Passcode Lock", kPasscodeTable));
        const bool on = services()->passcodeIsSet && services()->passcodeIsSet();
        cell->detailTextLabel()->setText(on ? fnd::localizedString("On", "On")
                                            : fnd::localizedString("Off", "Off"));
    } else {
        cell->textLabel()->setText(
            fnd::localizedString("Settings_BackupRestore_ScreenTitle", "Backup & Restore"));
    }
    if (rowIsEnabled(ip)) {
        cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    } else {
        // Not part of the application yet: shown, but it opens nothing.
        cell->textLabel()->setTextColor(GroupedTableViewCell::kTitleColor.withAlpha(0.5));
        cell->detailTextLabel()->setTextColor(GroupedTableViewCell::kDetailColor.withAlpha(0.5));
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    }
    return cell;
}

std::optional<ui::IndexPath>
SettingsGeneralViewController::willSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
    return rowIsEnabled(ip) ? std::optional<ui::IndexPath>(ip) : std::nullopt;
}

void SettingsGeneralViewController::didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
    if (!rowIsEnabled(ip))
        return;
    if (ip.section == kMessagesSection)
        openEditor(ip.row);
    else if (ip.row == 0)
        push(services()->makePasscodePage());
    else
        push(services()->makeBackupRestorePage());
}

void SettingsGeneralViewController::push(const std::shared_ptr<ui::ViewController>& page) {
    auto nav = navigationController();
    if (page && nav && nav->topViewController().get() == this)
        nav->pushViewController(page, true);
}

// --- the greetings ------------------------------------------------------------------------------

void SettingsGeneralViewController::openEditor(int row) {
    const Greeting& greeting = kGreetings[row];
    const fnd::Dictionary settings = book().settings();
    auto text = [&](const char* key) -> std::optional<std::string> {
        const fnd::Value value = settings.get(key);
        return value.isString() ? std::optional<std::string>(value.asString()) : std::nullopt;
    };
    auto editor = std::make_shared<SettingsDefaultMessageViewController>(
        services(), text(greeting.messageKey), text(greeting.subjectKey));
    editor->setTitle(fnd::localizedString(greeting.textKey, greeting.english));
    editor->setDelegate(
        std::dynamic_pointer_cast<SettingsDefaultMessageViewControllerDelegate>(shared_from_this()));
    editor->setTag(row);
    push(editor);
}

void SettingsGeneralViewController::settingsDefaultMessageViewController(
    SettingsDefaultMessageViewController& editor, const std::string& text, const std::string& subject) {
    const long tag = editor.tag();
    updateSettings([&](fnd::Dictionary& settings) {
        if (tag == kBirthdayTag || tag == kAnniversaryTag) {
            const Greeting& greeting = kGreetings[tag];
            settings.set(greeting.messageKey, fnd::Value(text));
            settings.set(greeting.subjectKey, fnd::Value(subject));
        }
    });
    popSettingsPage(editor);
}

void SettingsGeneralViewController::settingsDefaultMessageViewControllerDidCancel(
    SettingsDefaultMessageViewController& editor) {
    popSettingsPage(editor);
}

// --- the display options ------------------------------------------------------------------------

void SettingsGeneralViewController::displayOptionChanged(const char* key, bool on, bool bigChange) {
    updateSettings([&](fnd::Dictionary& settings) { setSettingBool(settings, key, on); });
    if (!bigChange || !dev::isPad())
        return;
    // The list beside the settings shows every row again.
    auto& center = fnd::NotificationCenter::defaultCenter();
    center.post(kMorvainesBigChangeWillBeginNotification, this);
    center.post(kMorvainesBigChangeDidEndNotification, this);
}

void SettingsGeneralViewController::daysOnlyChanged(ui::Switch& sender) {
    displayOptionChanged(kSettingDisplayDaysOnly, sender.isOn(), true);
}

void SettingsGeneralViewController::hideAgeChanged(ui::Switch& sender) {
    displayOptionChanged(kSettingDisplayHideAge, sender.isOn(), true);
}

void SettingsGeneralViewController::eventInfoChanged(ui::Switch& sender) {
    displayOptionChanged(kSettingDisplayEventInfo, sender.isOn(), false);
}

} // namespace morvaines
