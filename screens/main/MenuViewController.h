#pragma once

// The left menu under the sliding container's top screen: the five event
// lists and the calendar, and on a phone the settings. Choosing a row makes
// that screen anew as the container's top screen; choosing the row already
// showing closes the menu (phone). The list rows carry the number of events
// whose alert is due, counted off the main thread whenever list rows
// change. The chosen list is remembered across launches
// ("LastScreenSelected"). On a tablet the menu stands at the left for good
// and the settings open in a popover from a button at its bottom.
//
// The application makes it inside a navigation controller with a hidden
// bar, makes that the container's left screen, and once the container is
// the window's root calls setTopViewControllerAfterDidFinishLoading().

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ScopedObservation.h"
#include "platform/ui/IndexPath.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/TableViewController.h"
#include "screens/main/MenuScreens.h"
#include "screens/settings/SettingsDelegates.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace ui {
class Button;
}

namespace morvaines {

class MenuBook;
class SlidingViewController;

// The user default holding section * 10 + row of the last list chosen.
inline constexpr const char* kLastScreenSelectedKey = "LastScreenSelected";

class MenuViewController : public ui::TableViewController,
                           public SettingsViewControllerDelegate,
                           public ui::PopoverControllerDelegate {
public:
    // The rows of the lists (section 0, rows 0 to 4 are the list filters 0
    // to 4) and the calendar; the settings row (phone only) is section 1.
    static constexpr int kListRows = 5;
    static constexpr int kCalendarRow = 5;
    static constexpr double kRowHeight = 44;
    static constexpr double kSectionHeaderHeight = 28;
    static const gfx::Color kBackgroundColor;
    static const gfx::Color kTextColor;

    MenuViewController(std::shared_ptr<MenuBook> book, MenuScreens screens);

    // The text of a row (empty outside the menu); the screens it opens
    // carry it as their title.
    static std::string titleForRow(const ui::IndexPath& indexPath);

    const std::optional<ui::IndexPath>& selectedIndexPath() const { return selectedIndexPath_; }
    // The settings popover while it shows (tablet).
    const std::shared_ptr<ui::PopoverController>& popover() const { return popover_; }
    // The tablet's settings button (null on a phone).
    const std::shared_ptr<ui::Button>& settingsButton() const { return settingsButton_; }
    // The badge counts shown, per list row (-1: none yet).
    const std::array<int, kListRows>& badgeCounts() const { return badgeCounts_; }

    // Opens the screen chosen last, at start-up.
    void setTopViewControllerAfterDidFinishLoading();
    // Makes the row's screen the container's top screen (nothing for a path
    // outside the menu). Outside start-up it remembers the choice.
    void handleIndexPathSelected(const ui::IndexPath& indexPath, bool animated, bool startup);
    // Counts the due events of each list off the main thread, then shows the
    // counts on the main thread. Callable from any thread; when counts
    // overlap, only the latest one is shown.
    void updateCounts();
    // A change or save of the main context: counts again when list rows changed.
    void dataModelChanged(const fnd::Notification& notification);
    // The settings closed: the menu shows itself again.
    void settingsCloseNotification(const fnd::Notification& notification);
    // A swipe to the left on the menu (phone): the top screen comes back.
    void resetTopMenu();
    // The tablet's settings button.
    void showSettings();

    void settingsViewControllerDidFinish(ui::ViewController& controller) override;
    bool popoverControllerShouldDismissPopover(ui::PopoverController& popover) override;
    void popoverControllerDidDismissPopover(ui::PopoverController& popover) override;

    // --- the table --------------------------------------------------------------------
    int numberOfSectionsInTableView(ui::TableView&) override;
    int numberOfRowsInSection(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    std::optional<double> heightForHeaderInSection(ui::TableView&, int section) override;
    std::shared_ptr<ui::View> viewForHeaderInSection(ui::TableView&, int section) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    void scrollViewDidEndDecelerating(ui::ScrollView&) override;

    // --- controller life ---------------------------------------------------------------
    void viewDidLoad() override;
    void viewDidUnload() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) const override;
    void didRotateFromInterfaceOrientation(ui::InterfaceOrientation from) override;
    std::string className() const override { return "MenuViewController"; }

private:
    std::shared_ptr<ui::ViewController> makeScreen(const ui::IndexPath& indexPath);
    void presentSettingsPopover(const ui::Rect& rect, unsigned arrowDirections);
    void setBadgeCounts(const std::array<int, kListRows>& counts);
    void styleSettingsButton(bool highlighted);
    // How far the container reveals the menu (its width on screen).
    double revealAmount() const;
    std::shared_ptr<MenuViewController> self();
    bool isPad() const;

    std::shared_ptr<MenuBook> book_;
    MenuScreens screens_;
    std::optional<ui::IndexPath> selectedIndexPath_;
    std::shared_ptr<ui::PopoverController> popover_;
    std::shared_ptr<ui::Button> settingsButton_;
    std::array<int, kListRows> badgeCounts_;
    // Each count asked for gets the next number; a count arriving on the
    // main thread is shown only when no later one was asked for.
    std::atomic<std::uint64_t> countGeneration_{0};
    std::vector<fnd::ScopedObservation> observers_;
};

} // namespace morvaines
