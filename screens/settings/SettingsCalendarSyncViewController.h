#pragma once

// The Calendar Sync page: "Show in Calendar" switches the copy of the events
// into a calendar of the device's Calendar on and off, the calendars that
// can be written are listed to pick the one the copy goes to (or the
// application's own calendar is made and picked), and two switches add the
// birthdays of Contacts people and of Kinlink friends. The copy itself is
// the book's calendar export, which reads what this page stores in the user
// defaults; switching off removes the copies from the calendar at once.
// The calendars are read when the page first appears, a spinner showing
// until then.

#include "platform/calendarstore/Calendar.h"
#include "platform/graphics/Image.h"
#include "platform/ui/AlertView.h"
#include "screens/settings/SettingsPage.h"

#include <memory>
#include <optional>
#include <vector>

namespace calstore {
class EventStore;
}
namespace ui {
class Switch;
}

namespace morvaines {

class SettingsCalendarSyncViewController : public SettingsPage, public ui::AlertViewDelegate {
public:
    static constexpr int kShowInCalendarSection = 0;
    static constexpr int kCalendarsSection = 1;
    static constexpr int kBirthdaysSection = 2;
    // The steps of switching the copy on or off (the progress alert shows meanwhile).
    static constexpr double kSwitchDelay = 1.0;
    // The title of the application's own calendar.
    static constexpr const char* kOwnCalendarTitle = "Morvaines+";

    explicit SettingsCalendarSyncViewController(std::shared_ptr<const SettingsServices> services = {});
    ~SettingsCalendarSyncViewController() override;

    // The calendars' order: by source type, then by source identifier.
    static bool morvainesCompare(const calstore::Calendar& a, const calstore::Calendar& b);
    // A round icon of the colour, 21 points wide, at the screen's scale.
    static gfx::ImagePtr calendarIcon(const std::optional<calstore::Color>& color);

    const std::vector<std::shared_ptr<calstore::Calendar>>& calendars() const { return calendars_; }
    // The ticked calendar's row in the calendars section (none when no calendar is ticked).
    std::optional<int> selectedRow() const { return selectedRow_; }
    bool initialized() const { return initialized_; }

    // Ticks the stored calendar (by identifier, else by title and type),
    // storing the default calendar first when none was ever stored.
    void setupDefaultCalendar();
    void calendarEnabledValueChanged(ui::Switch& sender);
    void addressBookBirthdaysValueChanged(ui::Switch& sender);
    void kinlinkBirthdaysValueChanged(ui::Switch& sender);
    // Makes the application's own calendar and picks it.
    void createOwnCalendar();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    std::string className() const override { return "SettingsCalendarSyncViewController"; }

    int numberOfSectionsInTableView(ui::TableView&) override;
    int numberOfRowsInSection(ui::TableView&, int section) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&,
                                                             const ui::IndexPath& ip) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView&, int section) override;
    std::optional<std::string> titleForFooterInSection(ui::TableView&, int section) override;
    std::optional<ui::IndexPath> willSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override;

    void didDismissWithButtonIndex(ui::AlertView& alert, int buttonIndex) override;

private:
    bool authorized() const;
    bool showsCalendars() const;
    // Whether the calendars section offers to make the application's own calendar.
    bool offersOwnCalendar() const;
    void readCalendars();
    void pickCalendar(int row);
    void startExport();
    void storeBirthdaySwitch(ui::Switch& sender, const char* key);

    std::unique_ptr<calstore::EventStore> eventStore_;
    std::vector<std::shared_ptr<calstore::Calendar>> calendars_;
    std::optional<int> selectedRow_;
    std::shared_ptr<ui::AlertView> alertView_;
    bool initialized_ = false;
};

} // namespace morvaines
