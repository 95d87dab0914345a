#pragma once

// The holidays of one holiday group with their next dates, earliest first,
// each ticked when it is chosen. A tap ticks or unticks a holiday; "Select
// All" and "Deselect All" do so for every holiday. A holiday chosen through
// another group is dimmed, says so, and is left as it is. Save makes the
// store match the ticks behind a "Saving" alert: an event for each newly
// ticked holiday, none for an unticked one; then the page that opened the
// picker hears that it finished. A save the store refuses is undone and
// shown, and the picker stays. Cancel drops the ticks.

#include "model/MorvainesDate.h"
#include "screens/settings/SettingsPage.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace morvaines {

class Holiday;

// One row of the picker.
struct HolidayPickerItem {
    std::shared_ptr<Holiday> holiday;
    // The holiday's key in the "Holidays" table.
    std::string name;
    bool chosen = false;
    // The next occurrence from today (none: a holiday that does not come again).
    std::optional<MorvainesDate> date;
    // The name of the group through which the holiday is chosen already.
    std::optional<std::string> otherGroup;

    // Earlier dates first (those without one last), then by the holidays'
    // stored names: <0, 0, >0.
    int compare(const HolidayPickerItem& other) const;
    bool isFree() const { return !otherGroup || otherGroup->empty(); }
};

class SettingsHolidayPickerViewController;

class SettingsHolidayPickerViewControllerDelegate {
public:
    virtual ~SettingsHolidayPickerViewControllerDelegate() = default;
    // After a save was written.
    virtual void
    settingsHolidayPickerViewControllerDidFinish(SettingsHolidayPickerViewController& picker) = 0;
    // The user cancelled; nothing was written.
    virtual void
    settingsHolidayPickerViewControllerDidCancel(SettingsHolidayPickerViewController& picker) = 0;
};

class SettingsHolidayPickerViewController : public SettingsPage {
public:
    static constexpr int kSelectSection = 0;
    static constexpr int kHolidaysSection = 1;
    // The save starts this long after Save (so its alert shows first), and
    // the alert goes this long after the save was queued.
    static constexpr double kSaveStartDelay = 0.35;
    static constexpr double kSaveEndDelay = 0.45;

    // `holidays` of the group `holidayGroupKey`, each with the key of the
    // other group it is chosen through (empty: none), parallel to them.
    SettingsHolidayPickerViewController(std::shared_ptr<const SettingsServices> services,
                                        const std::vector<std::shared_ptr<Holiday>>& holidays,
                                        const std::vector<std::string>& otherGroupKeys,
                                        std::string holidayGroupKey);
    ~SettingsHolidayPickerViewController() override;

    const std::weak_ptr<SettingsHolidayPickerViewControllerDelegate>& delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<SettingsHolidayPickerViewControllerDelegate> d) {
        delegate_ = std::move(d);
    }
    const std::string& holidayGroupKey() const { return holidayGroupKey_; }
    const std::vector<HolidayPickerItem>& holidays() const { return holidays_; }

    void cancelPressed();
    void savePressed();

    void viewDidLoad() override;
    std::string className() const override { return "SettingsHolidayPickerViewController"; }

    int numberOfSectionsInTableView(ui::TableView&) override { return 2; }
    int numberOfRowsInSection(ui::TableView&, int section) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table,
                                                             const ui::IndexPath& ip) override;
    void didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) override;

private:
    // The store made to match the ticks, in the main context; saved.
    fnd::Status saveChoices();
    // The width a holiday's name has in a row of the table.
    double holidayNameWidth(ui::TableView& table);

    std::weak_ptr<SettingsHolidayPickerViewControllerDelegate> delegate_;
    std::string holidayGroupKey_;
    std::vector<HolidayPickerItem> holidays_;
    // The width a name has, for rows of the width it was found for.
    double nameWidth_ = 0;
    double nameWidthRow_ = -1;
};

} // namespace morvaines
