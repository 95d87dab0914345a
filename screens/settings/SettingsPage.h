#pragma once

// What every settings page has in common. A page is a grouped table filling
// its view (a GroupedTableView with no separators, whose drawn section
// headers and footers show the page's header and footer titles), titled in
// a NavigationBarTitle, with a back button that bears the title of the page
// below it, 320 points wide in a popover, turning with a tablet but not with
// a phone. Coming back to a page reloads the row that opened another page
// and lets its selection fade, so the row shows what the other page changed.
// Settings change through the book in one step; long work shows a "Please
// wait..." alert with a spinner. Every page can post "SettingCloseNotification"
// (donePressed), after which the menu shows itself.
//
// SettingsPage is that page; pages that are not a table controller use the
// free functions below for the same pieces.

#include "platform/foundation/ScopedObservation.h"
#include "platform/foundation/Value.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/TableViewController.h"
#include "screens/settings/SettingsServices.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ui {
class Switch;
}

namespace morvaines {

class GroupedTableView;
class ZoveVize;

// Every page's width in a popover.
inline constexpr double kSettingsPopoverWidth = 320;
// The settings' text colour (labels, fields).
inline constexpr gfx::Color kSettingsTextColor{0.213, 0.213, 0.218, 1};

// `method` of `page` for as long as the page lives (a target of a control).
template <class Page>
std::function<void()> settingsPageAction(ui::ViewController& page, void (Page::*method)()) {
    std::weak_ptr<ui::ViewController> weak = page.weak_from_this();
    return [weak, method] {
        if (auto self = std::dynamic_pointer_cast<Page>(weak.lock()))
            ((*self).*method)();
    };
}

class SettingsPage : public ui::TableViewController {
public:
    SettingsPage(std::shared_ptr<const SettingsServices> services, double popoverHeight);

    const std::shared_ptr<const SettingsServices>& services() const { return services_; }
    ZoveVize& book() const { return *book_; }
    GroupedTableView* groupedTable();
    // A switch in the settings' colour that calls `changed` when turned.
    static std::shared_ptr<ui::Switch> makeSettingsSwitch(bool on, std::function<void(ui::Switch&)> changed);

    // Pops the page (its back button).
    void backPressed();
    // Posts "SettingCloseNotification" on the main queue, the page as object.
    void donePressed();

    void loadView() override;
    void viewWillAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) const override;

    std::shared_ptr<ui::View> viewForHeaderInSection(ui::TableView&, int section) override;
    std::optional<double> heightForHeaderInSection(ui::TableView&, int section) override;
    std::shared_ptr<ui::View> viewForFooterInSection(ui::TableView&, int section) override;
    std::optional<double> heightForFooterInSection(ui::TableView&, int section) override;

protected:
    // Whether the setting `key` is a number that is not 0.
    bool settingIsOn(const char* key) const;
    // Changes the settings in one step: `change` edits a copy of the current ones.
    void updateSettings(const std::function<void(fnd::Dictionary&)>& change);
    // `action` of this page while it lives (for targets of controls).
    template <class Page> std::function<void()> action(void (Page::*method)()) {
        return settingsPageAction(*this, method);
    }
    // Calls `method` each time the application becomes active again (what
    // the page shows may have changed meanwhile), while the page lives.
    template <class Page> void observeDidBecomeActive(void (Page::*method)()) {
        observeDidBecomeActive(action(method));
    }
    // A switch of a row that calls `changed` of this page (while it lives) when turned.
    template <class Page>
    std::shared_ptr<ui::Switch> settingsSwitch(bool on, void (Page::*changed)(ui::Switch&)) {
        std::weak_ptr<ui::ViewController> weak = weak_from_this();
        return makeSettingsSwitch(on, [weak, changed](ui::Switch& sender) {
            if (auto page = std::dynamic_pointer_cast<Page>(weak.lock()))
                ((*page).*changed)(sender);
        });
    }

private:
    void observeDidBecomeActive(std::function<void()> didBecomeActive);

    fnd::ScopedObservation didBecomeActive_;
    std::shared_ptr<const SettingsServices> services_;
    std::shared_ptr<ZoveVize> book_;
};

// The pieces for pages of other kinds (with the widget kit's
// setNavigationBarTitle, morvainesBarButtonItem and groupedSectionHeader).
// The back button: titled with the title of the page below, it pops the page.
void installSettingsBackButton(ui::ViewController& page);
// Pops the page when it is the top one (an animated pop running, nothing).
void popSettingsPage(ui::ViewController& page);
// Posts "SettingCloseNotification" on the main queue, the page as object.
void postSettingClose(ui::ViewController& page);
// The table of a page: grouped, flexible, no separators, no footer height of its own.
std::shared_ptr<GroupedTableView> makeSettingsTable(const gfx::Rect& frame,
                                                    ui::TableViewStyle style = ui::TableViewStyle::Grouped);
// The settings table made the page's table view, with the page as its data
// source and delegate (what a page's loadView does).
void loadSettingsTable(ui::TableViewController& page, ui::TableViewStyle style = ui::TableViewStyle::Grouped);
// A page coming back: `appear` (its base class's viewWillAppear), then the
// row that opened another page reloaded, selected and let fade.
void settingsPageWillAppear(ui::TableViewController& page, const std::function<void()>& appear);
// The whole table reloaded; the row that was selected, still there, is
// selected again (without animation or scrolling).
void reloadSettingsTableKeepingSelection(ui::TableView& table);
// Every orientation on a tablet, portrait only on a phone.
bool settingsPageRotates(ui::InterfaceOrientation o);

// Shows "Please wait..." (under `title` when there is one) with a white
// spinner, and no buttons; dismiss it with dismissWithClickedButtonIndex(0, true).
// With `cancelTitle` it has that one button, which `delegate` hears of.
std::shared_ptr<ui::AlertView>
showSettingsProgressAlert(const std::string& title = {}, std::weak_ptr<ui::AlertViewDelegate> delegate = {},
                          std::optional<std::string> cancelTitle = std::nullopt);

// The steps of turning a source (Contacts, Kinlink) off once the user said
// so: the lists hear of a big change and "Disabling" shows; after
// kSettingsDisableTableDelay `change` edits the settings and the page's
// sections from `firstRemovedSection` on go (however many it shows); after
// kSettingsDisableWorkDelay more `disable` runs, and kSettingsDisableEndDelay
// after it called back the alert goes and the big change ends.
inline constexpr double kSettingsDisableTableDelay = 0.35;
inline constexpr double kSettingsDisableWorkDelay = 0.35;
inline constexpr double kSettingsDisableEndDelay = 0.75;
void disableSettingsSource(ui::TableViewController& page, int firstRemovedSection,
                           std::function<void(fnd::Dictionary&)> change, std::shared_ptr<ZoveVize> book,
                           std::function<void(ZoveVize&, std::function<void()> done)> disable);

// A row that is one red button over its whole width (bold 18, a dark
// shadow above its title), without a background or a selection of its own;
// a tap on the button runs `pressed`.
std::shared_ptr<ui::TableViewCell> makeSettingsButtonCell(const std::string& reuseIdentifier,
                                                          const std::string& title,
                                                          std::function<void()> pressed);

} // namespace morvaines
