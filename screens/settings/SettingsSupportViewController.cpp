#include "screens/settings/SettingsSupportViewController.h"

#include "analytics/Tallyo.h"
#include "model/CalendarExport.h"
#include "model/ZoveVize.h"
#include "platform/device/Device.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/TextLayout.h"
#include "platform/system/MachineInfo.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"
#include "screens/settings/SettingsCloudHelpViewController.h"
#include "screens/settings/SettingsHelpViewController.h"
#include "screens/settings/SettingsNotificationsHelpViewController.h"
#include "widgets/ButtonStyle.h"
#include "widgets/GroupedTableViewCell.h"
#include "widgets/MorvainesActionSheet.h"
#include "widgets/NavigationBarTitle.h"

#include <algorithm>
#include <cstdio>

namespace morvaines {

namespace {

// The help topics: title and text (key and English default of each).
struct HelpTopic {
    const char* topicKey;
    const char* topic;
    const char* contentKey;
    const char* content;
};

const HelpTopic kHelpTopics[] = {
    {"Help_Notifications_Topic", "How do notifications work?", nullptr, ""},
    {"Help_IndividualAlerts_Topic", "How do I set custom alerts for an individual event?",
     "Help_IndividualAlerts_HelpContent",
     "Tap on the event in the All Events screen and then press the Edit button.  Scroll down to the alerts "
     "section.  Each alert has an on/off switch that will be set to On or Off, based on the user's defaults. "
     " To "
     "override the default alert setting, change the on/off switch.\n\nTo reset all Morvaines+ alerts to "
     "your "
     "defaults, go to the in-app Settings > Notifications.  Press the Reset Alerts button."},
    {"Help_Calendar_Topic", "How do I sync events to my calendar?", "Help_Calendar_HelpContent",
     "To set up calendar synchronization, go to the in-app Settings > Calendar Sync.  Switch Show in "
     "Calendar to "
     "On and then choose the calendar you want to use for syncing."},
    {"Help_Contacts_Topic", "How do I sync events from Contacts?", "Help_Contacts_HelpContent",
     "To sync events from Contacts, go to the in-app Settings > Contacts, and switch Contacts to On.  You "
     "will "
     "see a list of one or more contact sources.  By default, everything is selected.  Choose the source(s) "
     "you "
     "would like to sync and press the Sync button, and Morvaines+ will create or update events from "
     "Contacts.\n\nIf you want to have Morvaines+ sync automatically and keep the events from your Contacts "
     "up-to-date, set Automatic Sync to On.  Alternatively, if you want to have Morvaines+ check for new "
     "events "
     "to sync, set Check for Changes to On, and you will be notified when it's time to sync with Contacts "
     "again."},
    {"Help_Kinlink_Topic", "How do I sync my Kinlink friends' birthdays?", "Help_Kinlink_HelpContent",
     "Go to the in-app Settings > Kinlink, and switch Kinlink to On.  Morvaines+ will download your friend "
     "information and create a list of Kinlink friends.  Morvaines+ will try to match the friends with "
     "people in "
     "your Contacts to prevent duplicate events.  You can tap on the Matched button to manually select a "
     "contact "
     "or change the current match.\n\nIf you want to have Morvaines+ check for new Kinlink birthdays to "
     "sync, set "
     "Check for Changes to On, and you will be notified when it's time to sync with Kinlink again."},
    {"Help_CustomEntries_Topic", "How do I create events that are specific to Morvaines+?",
     "Help_CustomEntries_HelpContent",
     "There are two ways to create events that are specific to Morvaines+, depending on whether you're "
     "creating "
     "an event or an event for a person.\n\nEvent: Press the Add button on the All Events screen, and then "
     "choose "
     "Create Event.  Events can be set up as one-time-only occurrences (Repeat is set to Off) or set up with "
     "various yearly recurrence options (Repeat is set to On).\n\nEvent for a Person: Select the Add button "
     "on the "
     "All Events screen.  Type in a name in the \"For New or Existing Person\" field and choose the Create "
     "option "
     "right below it.  On the Add Event screen, make sure that Add to Contacts is set to Off when you save "
     "your "
     "new event."},
    {"Help_KinlinkiOS6Contacts_Topic", "Why don't my iOS 6 Kinlink contacts show up in Morvaines+?",
     "Help_KinlinkiOS6Contacts_HelpContent",
     "In order to support posting to a friend's wall directly from within the app, Morvaines+ must use its "
     "own "
     "method to sync Kinlink.  Currently, the method of syncing Morvaines+ uses does not allow  iOS 6 "
     "Kinlink "
     "contacts to be shown."},
};

const HelpTopic kCloudHelpTopic = {
    "Help_iCloud_Topic", "Why isn't iCloud syncing?", "Help_iCloud_HelpContent",
    "Sometimes iCloud may take a while to sync data, but if after quite a while the data is not syncing, "
    "please "
    "try one of the following:\n\nCONNECTIVITY\nMake sure that you have internet connectivity so that iCloud "
    "can "
    "get the information from the cloud.\n\nHARD REBOOT\nReboot your device by holding the lock and home "
    "buttons "
    "down for 10-15 seconds until the white Apple logo appears.\n\nRESET CLOUD DATA\nIf you're still "
    "experiencing "
    "issues after trying the above steps, you can try resetting the Morvaines+ data in iCloud by tapping the "
    "'Reset iCloud' button below.  Please make sure to do this on the device with the most up-to-date data."};

constexpr double kSupportRowHeight = 44;
constexpr double kTopicWidth = 262;
constexpr double kTopicMaximumHeight = 500;
constexpr const char* kEmailButtonCellIdentifier = "DeleteButtonCell";

std::string helpTopicText(const char* key, const char* english) {
    return key ? fnd::localizedString(key, english) : std::string(english);
}

std::string supportMailNumberLine(const char* key, std::int64_t value) {
    return std::string(key) + ": " + std::to_string(value) + "\n";
}

} // namespace

SettingsSupportViewController::SettingsSupportViewController(std::shared_ptr<const SettingsServices> services)
    : SettingsPage(std::move(services), 473), helpSubjectFont_("PTSans-Regular", 15) {
    setContentSizeForViewInPopover(gfx::Size(kSettingsPopoverWidth, book().iCloudAvailable() ? 517 : 473));
}

// --- the mail -----------------------------------------------------------------------------------

SettingsSupportViewController::MailFacts SettingsSupportViewController::MailFacts::current() {
    const sys::MachineInfo machine = sys::MachineInfo::current();
    return {SettingsBundleInfo::main(), machine.model.value_or(""), machine.osVersion,
            fnd::currentLocaleIdentifier()};
}

std::string SettingsSupportViewController::mailSubject(const MailFacts& facts, bool suggestion) {
    const std::string beta = facts.application.beta ? " Beta" : "";
    return fnd::formatString(suggestion ? fnd::localizedString("Settings_Support_SuggestionsMailSubject",
                                                               "Morvaines+%@ Suggestions")
                                        : fnd::localizedString("Settings_Support_HelpMailSubject",
                                                               "Morvaines+%@ Help"),
                             {fnd::Value(beta)});
}

std::string SettingsSupportViewController::mailBody(const MailFacts& facts, bool suggestion,
                                                    const fnd::Dictionary& settings,
                                                    const fnd::UserDefaults& defaults) {
    std::string body = "\n\n\n~\nVersion: Morvaines+ " + facts.application.version + " (" +
                       facts.application.build + ")\nDevice: " + facts.machine + " (" + facts.systemVersion +
                       ")\nLocale: " + facts.locale;
    if (suggestion)
        return body;
    body += "\n~\n";
    // The settings' own keys only: the user defaults hold other things too
    // (the Kinlink token among them), which stay out of the mail.
    std::vector<std::string> keys;
    for (const auto& [key, value] : settings)
        keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    for (const std::string& key : keys) {
        const fnd::Value value = defaults.object(key);
        body += key + ": " + (value.isNull() ? std::string("(null)") : value.description()) + "\n";
    }
    body += supportMailNumberLine(kiCloudDefaultsKey, defaults.integerForKey(kiCloudDefaultsKey));
    if (defaults.boolForKey(kiCloudDefaultsKey) && !defaults.object(kLocalCloudIterationKey).isNull())
        body +=
            supportMailNumberLine(kLocalCloudIterationKey, defaults.integerForKey(kLocalCloudIterationKey));
    body += supportMailNumberLine("Passcode", defaults.integerForKey("Passcode"));
    body += supportMailNumberLine(kCalendarSyncKey, defaults.integerForKey(kCalendarSyncKey));
    if (defaults.boolForKey(kCalendarSyncKey)) {
        body += supportMailNumberLine(kCalendarSyncBirthdaysKey,
                                      defaults.integerForKey(kCalendarSyncBirthdaysKey));
        body +=
            supportMailNumberLine(kCalendarSyncKinlinkKey, defaults.integerForKey(kCalendarSyncKinlinkKey));
        body += std::string(kCalendarSyncCalendarNameKey) + ": " +
                defaults.stringForKey(kCalendarSyncCalendarNameKey).value_or("(null)") + "\n";
        body += supportMailNumberLine(kCalendarSyncCalendarTypeKey,
                                      defaults.integerForKey(kCalendarSyncCalendarTypeKey));
    }
    return body;
}

void SettingsSupportViewController::supportPressed() {
    auto sheet = std::make_shared<MorvainesActionSheet>(
        "", std::dynamic_pointer_cast<ui::ActionSheetDelegate>(shared_from_this()),
        fnd::localizedString("Cancel", "Cancel"), std::nullopt,
        std::vector<std::string>{
            fnd::localizedString("Settings_Support_RequestHelp", "Request Help"),
            fnd::localizedString("Settings_Support_SendSuggestions", "Send Suggestions")});
    if (!dev::isPad())
        sheet->setActionSheetStyle(ui::ActionSheetStyle::BlackTranslucent);
    sheet->showInView(view());
}

void SettingsSupportViewController::didDismissWithButtonIndex(ui::ActionSheet& sheet, int buttonIndex) {
    if (buttonIndex == sheet.cancelButtonIndex() || buttonIndex < 0)
        return;
    emailSupport(buttonIndex != sheet.firstOtherButtonIndex());
}

void SettingsSupportViewController::emailSupport(bool suggestion) {
    if (!msg::MailComposeViewController::canSendMail()) {
        ui::AlertView::make("", fnd::localizedString("EmailNotSetup", "Email is not set up"), {},
                            fnd::localizedString("OK", "OK"))
            ->show();
        return;
    }
    const MailFacts facts = MailFacts::current();
    auto composer = std::make_shared<msg::MailComposeViewController>();
    composer->setMailComposeDelegate(
        std::dynamic_pointer_cast<msg::MailComposeViewControllerDelegate>(shared_from_this()));
    composer->setToRecipients(
        {suggestion ? facts.application.suggestionsEmail : facts.application.supportEmail});
    composer->setSubject(mailSubject(facts, suggestion));
    composer->setMessageBody(mailBody(facts, suggestion, book().settings(), fnd::UserDefaults::standard()),
                             false);
    presentViewController(composer, true);
}

void SettingsSupportViewController::mailComposeControllerDidFinish(msg::MailComposeViewController&,
                                                                   msg::MailComposeResult,
                                                                   const std::optional<fnd::Error>&) {
    dismissViewController(true);
}

// --- the page -----------------------------------------------------------------------------------

void SettingsSupportViewController::viewDidLoad() {
    analytics::Tallyo::logEvent("SettingsSupportViewController_Load");
    SettingsPage::viewDidLoad();
    setNavigationBarTitle(*this, fnd::localizedString("Settings_Support_ScreenTitle", "Support"));
    installSettingsBackButton(*this);
    createHelpItems();
}

void SettingsSupportViewController::createHelpItems() {
    helpSubjects_.clear();
    helpContent_.clear();
    iCloudHelpRow_ = -1;
    for (const HelpTopic& topic : kHelpTopics) {
        helpSubjects_.push_back(helpTopicText(topic.topicKey, topic.topic));
        helpContent_.push_back(helpTopicText(topic.contentKey, topic.content));
    }
    notificationsHelpRow_ = 0;
    if (book().iCloudAvailable()) {
        iCloudHelpRow_ = static_cast<int>(helpSubjects_.size());
        helpSubjects_.push_back(helpTopicText(kCloudHelpTopic.topicKey, kCloudHelpTopic.topic));
        helpContent_.push_back(helpTopicText(kCloudHelpTopic.contentKey, kCloudHelpTopic.content));
    }
}

int SettingsSupportViewController::numberOfRowsInSection(ui::TableView&, int section) {
    if (section == kEmailSection || section == kWebsiteSection)
        return 1;
    return section == kHelpSection ? static_cast<int>(helpSubjects_.size()) : 0;
}

std::optional<std::string> SettingsSupportViewController::titleForHeaderInSection(ui::TableView&,
                                                                                  int section) {
    if (section == kHelpSection)
        return fnd::localizedString("Settings_Help_Content_ScreenTitle", "Help");
    return std::nullopt;
}

std::optional<double> SettingsSupportViewController::heightForRowAtIndexPath(ui::TableView&,
                                                                             const ui::IndexPath& ip) {
    if (ip.section != kHelpSection || ip.row < 0 || ip.row >= static_cast<int>(helpSubjects_.size()))
        return kSupportRowHeight;
    const gfx::Size title =
        gfx::measureText(helpSubjects_[std::size_t(ip.row)], helpSubjectFont_,
                         gfx::Size(kTopicWidth, kTopicMaximumHeight), gfx::LineBreakMode::WordWrap);
    return std::max(kSupportRowHeight, title.height + 14);
}

std::shared_ptr<ui::TableViewCell>
SettingsSupportViewController::cellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    if (ip.section == kEmailSection) {
        if (auto reused = table.dequeueReusableCell(kEmailButtonCellIdentifier))
            return reused;
        return makeSettingsButtonCell(kEmailButtonCellIdentifier,
                                      fnd::localizedString("Settings_Support_EmailSupport", "Email Support"),
                                      action(&SettingsSupportViewController::supportPressed));
    }
    if (ip.section == kWebsiteSection) {
        auto cell = GroupedTableViewCell::make(ui::TableViewCellStyle::Default);
        cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
        cell->textLabel()->setText(
            fnd::localizedString("Settings_Support_SupportWebsite", "Support Website"));
        return cell;
    }
    auto cell = GroupedTableViewCell::make(ui::TableViewCellStyle::Subtitle);
    cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    auto detail = cell->detailTextLabel();
    detail->setNumberOfLines(5);
    detail->setFont(helpSubjectFont_);
    detail->setTextColor(kSettingsTextColor);
    detail->setHighlightedTextColor(kSettingsTextColor);
    if (ip.row >= 0 && ip.row < static_cast<int>(helpSubjects_.size()))
        detail->setText(helpSubjects_[std::size_t(ip.row)]);
    return cell;
}

void SettingsSupportViewController::didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    if (ip.section == kWebsiteSection) {
        openSettingsLink(SettingsBundleInfo::main().supportURL);
        table.deselectRowAtIndexPath(ip, true);
        return;
    }
    if (ip.section != kHelpSection || ip.row < 0 || ip.row >= static_cast<int>(helpSubjects_.size()))
        return;
    auto navigation = navigationController();
    if (!navigation || navigation->topViewController().get() != this)
        return;
    const std::string& subject = helpSubjects_[std::size_t(ip.row)];
    const std::string& content = helpContent_[std::size_t(ip.row)];
    std::shared_ptr<ui::ViewController> page;
    if (ip.row == notificationsHelpRow_)
        page = std::make_shared<SettingsNotificationsHelpViewController>(services(), subject, content);
    else if (ip.row == iCloudHelpRow_)
        page = std::make_shared<SettingsCloudHelpViewController>(services(), subject, content);
    else
        page = std::make_shared<SettingsHelpViewController>(services(), subject, content);
    navigation->pushViewController(page, true);
    char row[16];
    std::snprintf(row, sizeof row, "%02d", ip.row);
    analytics::Tallyo::logEvent("SettingsHelpViewController_Show",
                                fnd::Dictionary{{"Subject", fnd::Value(row)}});
}

void openSettingsLink(const std::string& url) {
    if (!url.empty() && ui::Application::shared().openURL(url))
        return;
    ui::AlertView::make("",
                        fnd::localizedString("Settings_CannotOpenLink", "This link can't be opened here."),
                        {}, fnd::localizedString("OK", "OK"))
        ->show();
}

} // namespace morvaines
