#pragma once

// The editor of one default alert: four switches (people from Contacts,
// Kinlink friends, holidays, other events) say for which kinds of event it
// is on, and wheels under them say when it fires: the days before the
// event, the hour, the minute in steps of 5 and, where the locale's clock
// runs twice through 12 hours, AM or PM. The day wheel keeps the alerts in
// their order (the day of the event, then the upcoming alert, then the
// early one, at most 31 days before). The section's header says when the
// alert fires as the wheels turn. What is edited stays in the editor until
// it goes away or the application resigns active; then the alert's seven
// settings are stored and every event's alert state is computed again.
// The switches and the help under them stand whole above the wheels: in a
// popover the page makes it tall enough while it shows, on the screen the
// wheels are made shorter (on a screen too small even so, they scroll).

#include "platform/foundation/ScopedObservation.h"
#include "platform/foundation/Value.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "screens/settings/SettingsServices.h"

#include <memory>
#include <string>

namespace ui {
class PopoverController;
class Switch;
} // namespace ui

namespace morvaines {

class GroupedTableView;
class ZoveVize;

class SettingsNotificationsAlertSetViewController : public ui::ViewController,
                                                    public ui::TableViewDataSource,
                                                    public ui::TableViewDelegate,
                                                    public ui::PickerViewDataSource,
                                                    public ui::PickerViewDelegate {
public:
    // The wheels.
    static constexpr int kDaysComponent = 0;
    static constexpr int kHoursComponent = 1;
    static constexpr int kMinutesComponent = 2;
    static constexpr int kPeriodComponent = 3; // AM/PM, on a 12-hour clock only
    // The hour and minute wheels go round 30 times; they start in the middle round.
    static constexpr int kHourRows = 720;
    static constexpr int kMinuteRows = 360;
    static constexpr int kMiddleHourRow = 360;
    static constexpr int kMiddleMinuteRow = 180;
    static constexpr int kLatestDay = 31;

    // `alert`: 1 early, 2 upcoming, 3 on the day of the event.
    SettingsNotificationsAlertSetViewController(std::shared_ptr<const SettingsServices> services, int alert);

    int alert() const { return alert_; }
    int daysBefore() const { return daysBefore_; }
    int hour() const { return hour_; }
    int minute() const { return minute_; }
    // The day wheel's first and last day.
    int lowestDay() const { return lowestDay_; }
    int highestDay() const { return highestDay_; }
    bool twentyFourHours() const { return twentyFourHours_; }
    const std::string& amString() const { return amString_; }
    const std::string& pmString() const { return pmString_; }
    // The four switches, under their settings keys.
    const fnd::Dictionary& enabledValues() const { return enabledValues_; }
    const std::shared_ptr<GroupedTableView>& table() const { return table_; }
    const std::shared_ptr<ui::PickerView>& pickerView() const { return picker_; }

    // The name of an alert (1 "Early Alert", 2 "Upcoming Alert", 3 "Day Of Event Alert").
    static std::string alertName(int alert);
    // The day wheel's text of `days` before the event ("Day Of", "1 Day Before", "5 Days Before").
    static std::string dayTitle(int days);
    // When the alert fires as edited ("3 days before @ 9:00 AM").
    std::string summary() const;

    // Stores the alert as edited (its four switches, days, hour and minute)
    // and computes every event's alert state again.
    void commitChanges();
    // Takes the days, hour and minute from the wheels.
    void updateData();
    void alertEventDefaultChanged(ui::Switch& sender);
    void willResignActive();
    void backPressed();
    void donePressed();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) const override;
    std::string className() const override { return "SettingsNotificationsAlertSetViewController"; }

    // --- the switches ---------------------------------------------------------------------
    int numberOfRowsInSection(ui::TableView&, int section) override { return section == 0 ? 4 : 0; }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&,
                                                             const ui::IndexPath& ip) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView&, int section) override;
    std::optional<std::string> titleForFooterInSection(ui::TableView&, int section) override;
    std::shared_ptr<ui::View> viewForHeaderInSection(ui::TableView& table, int section) override;
    std::optional<double> heightForHeaderInSection(ui::TableView& table, int section) override;
    std::shared_ptr<ui::View> viewForFooterInSection(ui::TableView& table, int section) override;
    std::optional<double> heightForFooterInSection(ui::TableView& table, int section) override;

    // --- the wheels -----------------------------------------------------------------------
    int numberOfComponentsInPickerView(ui::PickerView&) override;
    int numberOfRowsInComponent(ui::PickerView&, int component) override;
    std::optional<double> widthForComponent(ui::PickerView&, int component) override;
    std::optional<std::string> titleForRow(ui::PickerView&, int row, int component) override;
    std::shared_ptr<ui::View> viewForRow(ui::PickerView& picker, int row, int component,
                                         const std::shared_ptr<ui::View>& reusing) override;
    void didSelectRow(ui::PickerView& picker, int row, int component) override;

private:
    int dayRows() const { return highestDay_ - lowestDay_ + 1; }
    // The switches and the help whole above the wheels: in a popover, the
    // popover grows (it gets its size back when the page goes); on the
    // screen, the wheels take a shorter height of the system's.
    void fitSwitchesAboveWheels(bool animated);
    void layOutTableAndWheels(double wheelsHeight);

    std::shared_ptr<const SettingsServices> services_;
    std::shared_ptr<ZoveVize> book_;
    int alert_;
    int daysBefore_ = 0;
    int hour_ = 0;
    int minute_ = 0;
    int lowestDay_ = 0;
    int highestDay_ = 0;
    bool twentyFourHours_ = true;
    bool failureShown_ = false; // a failed update of the rows was said
    std::string amString_;
    std::string pmString_;
    fnd::Dictionary enabledValues_;
    std::shared_ptr<GroupedTableView> table_;
    std::shared_ptr<ui::PickerView> picker_;
    fnd::ScopedObservation willResignActive_;
    // The popover the page grew, and its size before.
    std::weak_ptr<ui::PopoverController> grownPopover_;
    gfx::Size popoverSizeBefore_;
};

} // namespace morvaines
