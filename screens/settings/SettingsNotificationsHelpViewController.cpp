#include "screens/settings/SettingsNotificationsHelpViewController.h"

#include "model/ZoveVize.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"
#include "screens/settings/SettingsHelpText.h"
#include "widgets/NavigationBarTitle.h"
#include "widgets/WidgetImages.h"

namespace morvaines {

namespace {

// The legend: each alert button of the event list and its name.
struct LegendEntry {
    const char* image;
    const char* textKey;
    const char* english;
};
const LegendEntry kLegend[] = {
    {"AlertButton_Off.png", "Help_Notifications_AlertSet", "Alert Set"},
    {"AlertButton_Upcoming.png", "Help_Notifications_AlertUpcoming", "Upcoming Alert"},
    {"AlertButton_DayOf.png", "Help_Notifications_AlertDayOf", "Day Of Alert"},
    {"AlertButton_Snoozed.png", "Help_Notifications_AlertSnoozed", "Snoozed Alert"},
    {"AlertButton_Done.png", "Help_Notifications_AlertDone", "Cleared Alert"},
};

constexpr const char* kHelpContent1 = "Configuring Alert Defaults:  Each Morvaines+ event can have up to 3 "
                                      "alerts, each with a configurable day "
                                      "and time, plus an on/off switch.  To configure the alerts, go to the "
                                      "in-app Settings > Notifications.  The "
                                      "configuration you choose will be the default setting that is applied "
                                      "to all Morvaines+ alerts.\n\nChanging "
                                      "Individual Alerts:  To override the on/off setting for an individual "
                                      "event, go to the All Events screen and "
                                      "tap on the event.  Press the Edit button and scroll down to the "
                                      "alerts section.  Change the on/off switch.";
constexpr const char* kHelpContent2 = "When an event has an alert set, a small grey clock icon will appear "
                                      "in the list view.  If an alert goes off "
                                      "for an event that is one day or more away, an orange button will "
                                      "appear in the list view.  You will get an "
                                      "alert and see a badge count.  Tap on the orange button to snooze the "
                                      "alert and clear the badge count until "
                                      "the next alert.  If an alert goes off for an event that is occurring "
                                      "that day, a red button will appear for "
                                      "the event in the list view.  You will get an alert and see a badge "
                                      "count.  Tap on the red button to clear "
                                      "the alert and badge count.";

} // namespace

SettingsNotificationsHelpViewController::SettingsNotificationsHelpViewController(
    std::shared_ptr<const SettingsServices> services, std::string subject, std::string content)
    : SettingsHelpViewController(std::move(services), std::move(subject), std::move(content)) {}

void SettingsNotificationsHelpViewController::addHeaderToTableView() {
    auto table = tableView();
    auto header = makeSettingsHelpHeaderView(table->bounds().width());

    double y = placeSettingsHelpLabel(*header, settingsHelpLabel(subject(), "PTSans-Bold", 18, 0), 20, 500);
    y = placeSettingsHelpLabel(
        *header,
        settingsHelpLabel(fnd::localizedString("Help_Notifications_HelpContent1", kHelpContent1),
                          "PTSans-Regular", 16, 0),
        y + 20, 1000);
    y = placeSettingsHelpLabel(
        *header,
        settingsHelpLabel(fnd::localizedString("Help_Notifications_HowAlertsWork", "How do alerts work?"),
                          "PTSans-Bold", 18, 0),
        y + 20, 500);
    y += 14;
    for (std::size_t i = 0; i < std::size(kLegend); ++i) {
        auto icon = std::make_shared<ui::ImageView>(bundleImage("main", kLegend[i].image));
        const gfx::Size size = icon->frame().size;
        icon->setFrame(gfx::Rect(25, y, size.width, size.height));
        header->addSubview(icon);
        auto name = settingsHelpLabel(fnd::localizedString(kLegend[i].textKey, kLegend[i].english),
                                      "PTSans-Regular", 16, 1);
        name->setFrame(gfx::Rect(icon->frame().maxX() + 10, y, 280, size.height));
        header->addSubview(name);
        y += size.height + (i + 1 < std::size(kLegend) ? 1 : 0);
    }
    y = placeSettingsHelpLabel(
        *header,
        settingsHelpLabel(fnd::localizedString("Help_Notifications_HelpContent2", kHelpContent2),
                          "PTSans-Regular", 16, 0),
        y + 20, 1000);
    header->setFrame(gfx::Rect(0, 0, header->bounds().width(), y + 10));
    table->setTableHeaderView(header);
}

} // namespace morvaines
