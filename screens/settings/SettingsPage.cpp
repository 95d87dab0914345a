/*
 * Implements the parts every settings page shares, as free functions plus the SettingsPage table
 * controller, whose own hooks simply call those functions. loadView builds the grouped table and
 * makes the page its data source and delegate. viewWillAppear wraps the base call so that the row
 * that opened another page is reloaded and fades. Back and Done go through popSettingsPage and
 * postSettingClose. Settings are read from a copy of the book's dictionary and written through the
 * book picked at construction. disableSettingsSource chains main-queue delays, and its closures
 * hold the page weakly, so a page that goes away only skips the table step.
 */
#include "screens/settings/SettingsPage.h"

#include "model/Backups.h"
#include "model/ZoveVize.h"
#include "platform/device/Device.h"
#include "platform/device/Screen.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableViewCell.h"
#include "screens/settings/SettingsDelegates.h"
#include "screens/settings/SettingsGeneralViewController.h"
#include "widgets/ButtonStyle.h"
#include "widgets/GroupedTableView.h"

#include <set>

namespace morvaines {

// Uses the services' own book when one is set and the shared book otherwise. SettingsPage calls
// this once in its constructor and keeps the result in book_.
std::shared_ptr<ZoveVize> SettingsServices::bookOrShared() const {
    return book ? book : ZoveVize::sharedBookPointer();
}

// --- the pieces ------------------------------------------------------------------------------

void disableSettingsSource(ui::TableViewController& page, int firstRemovedSection,
                           std::function<void(fnd::Dictionary&)> change, std::shared_ptr<ZoveVize> book,
                           std::function<void(ZoveVize&, std::function<void()> done)> disable) {
    // The page's address serves only as the notification object. Kept as a raw pointer, it gives
    // the will-begin and did-end posts the same object, even if the page is freed in between.
    const void* sender = &page;
    fnd::NotificationCenter::defaultCenter().post(kMorvainesBigChangeWillBeginNotification, sender);
    auto progress = showSettingsProgressAlert(fnd::localizedString("Settings_Sync_Disabling", "Disabling"));
    // Held weakly so the delayed blocks don't keep the page alive. If the page is gone, the
    // settings still change and the disable work still runs; only the table step is skipped.
    std::weak_ptr<ui::ViewController> weak = page.weak_from_this();
    fnd::DispatchQueue::main()->after(
        kSettingsDisableTableDelay, [weak, book, progress, sender, firstRemovedSection,
                                     change = std::move(change), disable = std::move(disable)] {
            // The settings change before the table is touched, in the same block, so anything the
            // page reads from them during the section update already sees the new values.
            book->updateSettings(change);
            if (auto self = std::dynamic_pointer_cast<ui::TableViewController>(weak.lock());
                self && self->isViewLoaded()) {
                // The sections shown go, however many the table has.
                auto table = self->tableView();
                // Collects every section from firstRemovedSection up to the current count. For
                // example, 2 with five sections gives {2, 3, 4}. With two or fewer sections the
                // set is empty and no update is started.
                std::set<int> shown;
                for (int s = firstRemovedSection; s < table->numberOfSections(); ++s)
                    shown.insert(s);
                if (!shown.empty()) {
                    table->beginUpdates();
                    table->deleteSections(shown, ui::TableViewRowAnimation::Automatic);
                    table->endUpdates();
                }
            }
            // The work starts kSettingsDisableWorkDelay after the table step. The book is captured
            // strongly, so the work runs whether or not the page still lives.
            fnd::DispatchQueue::main()->after(kSettingsDisableWorkDelay, [book, progress, sender, disable] {
                // `disable` must call its done callback. Until it does, the alert stays up and
                // did-end is never posted.
                disable(*book, [progress, sender] {
                    fnd::DispatchQueue::main()->after(kSettingsDisableEndDelay, [progress, sender] {
                        // Button index 0 is the dismissal the progress alert expects, whether or
                        // not it has a button.
                        progress->dismissWithClickedButtonIndex(0, true);
                        fnd::NotificationCenter::defaultCenter().post(kMorvainesBigChangeDidEndNotification,
                                                                      sender);
                    });
                });
            });
        });
}

// Leaves the navigation item alone when the page has no navigation controller.
void installSettingsBackButton(ui::ViewController& page) {
    auto navigation = page.navigationController();
    if (!navigation)
        return;
    const auto& stack = navigation->viewControllers();
    // Finds the page in the stack by address, so the controller below it can title the button.
    const auto at =
        std::find_if(stack.begin(), stack.end(), [&](const auto& vc) { return vc.get() == &page; });
    // A root page, or one not in the stack, has nothing below it and gets no custom button.
    if (at == stack.begin() || at == stack.end())
        return;
    const auto& below = *(at - 1);
    std::weak_ptr<ui::ViewController> weak = page.weak_from_this();
    page.navigationItem().setLeftBarButtonItem(
        morvainesBarButtonItem(below->navigationItem().title(), ButtonStyleBackButtonItem, [weak] {
            if (auto self = weak.lock())
                popSettingsPage(*self);
        }));
}

// Pops animated, and only when this page is the top of its navigation stack.
void popSettingsPage(ui::ViewController& page) {
    auto nav = page.navigationController();
    // A second tap while the pop runs does not pop the page below.
    if (nav && nav->topViewController().get() == &page)
        nav->popViewController(true);
}

// Posted asynchronously, so observers run after the current event is handled. If the page is freed
// before then, nothing is posted.
void postSettingClose(ui::ViewController& page) {
    std::weak_ptr<ui::ViewController> weak = page.weak_from_this();
    fnd::DispatchQueue::main()->async([weak] {
        if (auto self = weak.lock())
            fnd::NotificationCenter::defaultCenter().post(kSettingCloseNotification, self.get());
    });
}

// Footer height 0 leaves footer sizing to the delegate's heightForFooterInSection, which
// SettingsPage answers from the grouped footer helpers.
std::shared_ptr<GroupedTableView> makeSettingsTable(const gfx::Rect& frame, ui::TableViewStyle style) {
    auto table = std::make_shared<GroupedTableView>(frame, style);
    table->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    table->setSectionFooterHeight(0);
    table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    return table;
}

void loadSettingsTable(ui::TableViewController& page, ui::TableViewStyle style) {
    // In a tablet's popover the page is the popover's size from the start:
    // what is laid out to the table's width (its help header, its footers)
    // fits the popover.
    auto table =
        makeSettingsTable(dev::isPad() ? gfx::Rect(gfx::Point(0, 0), page.contentSizeForViewInPopover())
                                       : dev::Screen::main().applicationFrame(),
                          style);
    // The page must already be owned by a shared_ptr for shared_from_this. Either cast yields null
    // if the page does not implement that table interface.
    auto self = page.shared_from_this();
    table->setDataSource(std::dynamic_pointer_cast<ui::TableViewDataSource>(self));
    table->setDelegate(std::dynamic_pointer_cast<ui::TableViewDelegate>(self));
    page.setTableView(table);
}

// The selection is read before `appear` runs, so whatever `appear` does to it, the row that was
// selected is the one reloaded.
void settingsPageWillAppear(ui::TableViewController& page, const std::function<void()>& appear) {
    auto table = page.tableView();
    const std::optional<ui::IndexPath> selected = table ? table->indexPathForSelectedRow() : std::nullopt;
    appear();
    // Returns when there is no table or no selection, or when the selected row no longer exists
    // after another page changed the data.
    if (!table || !selected || selected->section >= table->numberOfSections() ||
        selected->row >= table->numberOfRowsInSection(selected->section))
        return;
    // The reload shows the row's new content. Selecting it without animation and then deselecting
    // it animated makes its highlight fade out.
    table->reloadRows({*selected}, ui::TableViewRowAnimation::None);
    table->selectRowAtIndexPath(*selected, false, ui::TableViewScrollPosition::None);
    table->deselectRowAtIndexPath(*selected, true);
}

// reloadData drops the selection, so it is restored only if still in range. For example, a
// selection at (1, 3) is not restored when section 1 now has three rows.
void reloadSettingsTableKeepingSelection(ui::TableView& table) {
    const auto selected = table.indexPathForSelectedRow();
    table.reloadData();
    if (selected && selected->section < table.numberOfSections() &&
        selected->row < table.numberOfRowsInSection(selected->section))
        table.selectRowAtIndexPath(*selected, false, ui::TableViewScrollPosition::None);
}

// Tablets allow every orientation; phones allow only portrait.
bool settingsPageRotates(ui::InterfaceOrientation o) {
    return dev::isPad() || o == ui::InterfaceOrientation::Portrait;
}

// With a cancel button, the message gets three blank lines so the button sits below the spinner
// and not over it.
std::shared_ptr<ui::AlertView> showSettingsProgressAlert(const std::string& title,
                                                         std::weak_ptr<ui::AlertViewDelegate> delegate,
                                                         std::optional<std::string> cancelTitle) {
    // A button goes below the spinner, which keeps the lines under the text free.
    const std::string wait = fnd::localizedString("PleaseWait", "Please wait...");
    auto alert = ui::AlertView::make(title, cancelTitle ? wait + "\n\n\n" : wait, std::move(delegate),
                                     std::move(cancelTitle));
    alert->show();
    auto spinner = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::White);
    // The spinner sits at fixed coordinates. It is placed lower when a title takes the top lines.
    spinner->setFrame(gfx::Rect(121, title.empty() ? 44 : 78, 37, 37));
    spinner->startAnimating();
    alert->addSubview(spinner);
    return alert;
}

// The cell itself never highlights. The button fills the content view and resizes with it, so the
// whole row is the tap target.
std::shared_ptr<ui::TableViewCell> makeSettingsButtonCell(const std::string& reuseIdentifier,
                                                          const std::string& title,
                                                          std::function<void()> pressed) {
    auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, reuseIdentifier);
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    // An empty background view replaces the cell's grouped background, leaving only the button
    // visible.
    cell->setBackgroundView(std::make_shared<ui::View>());
    auto button = std::make_shared<ui::Button>(ui::ButtonType::Custom);
    button->setFrame(cell->contentView()->bounds());
    button->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    button->setTitle(title);
    setMorvainesButtonStyle(*button, ButtonStyleDelete);
    button->titleLabel()->setFont(gfx::Font("PTSans-Bold", 18));
    button->setTitleShadowColor(gfx::Color::black(0.35));
    button->titleLabel()->setShadowOffset(gfx::Size(0, -1));
    // `pressed` runs on touch-up inside the button only, so a touch that drags off it does
    // nothing.
    button->addAction([pressed = std::move(pressed)](ui::Control&) { pressed(); },
                      ui::ControlEvent::TouchUpInside);
    cell->contentView()->addSubview(button);
    return cell;
}

// --- the page ---------------------------------------------------------------------------------

SettingsPage::SettingsPage(std::shared_ptr<const SettingsServices> services, double popoverHeight)
    : ui::TableViewController(ui::TableViewStyle::Grouped),
      services_(services ? std::move(services) : std::make_shared<const SettingsServices>()),
      book_(services_->bookOrShared()) {
    // Every page uses the same popover width, and each subclass chooses the height (the restore
    // page passes 416). A null `services` was replaced above by default-constructed services.
    setContentSizeForViewInPopover(gfx::Size(kSettingsPopoverWidth, popoverHeight));
}

// Null when the table view is absent or is not a GroupedTableView.
GroupedTableView* SettingsPage::groupedTable() {
    return dynamic_cast<GroupedTableView*>(tableView().get());
}

void SettingsPage::loadView() {
    loadSettingsTable(*this);
}

void SettingsPage::viewWillAppear(bool animated) {
    // Capturing by reference works because `appear` is called synchronously inside
    // settingsPageWillAppear.
    settingsPageWillAppear(*this, [&] { ui::TableViewController::viewWillAppear(animated); });
}

bool SettingsPage::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) const {
    return settingsPageRotates(o);
}

void SettingsPage::backPressed() {
    popSettingsPage(*this);
}

void SettingsPage::donePressed() {
    postSettingClose(*this);
}

// Reads a copy of the settings. A missing key or a non-number value counts as off.
bool SettingsPage::settingIsOn(const char* key) const {
    const fnd::Dictionary settings = book().settings();
    const fnd::Value* value = settings.find(key);
    return value && value->isNumber() && value->asBool();
}

// The observation is stored in didBecomeActive_, so a later call replaces the one stored before.
void SettingsPage::observeDidBecomeActive(std::function<void()> didBecomeActive) {
    didBecomeActive_ = fnd::ScopedObservation(
        fnd::NotificationCenter::defaultCenter(), dev::kApplicationDidBecomeActiveNotification, nullptr,
        [didBecomeActive](const fnd::Notification&) { didBecomeActive(); });
}

std::shared_ptr<ui::Switch> SettingsPage::makeSettingsSwitch(bool on,
                                                             std::function<void(ui::Switch&)> changed) {
    // The switch uses the tint shared with the general settings page.
    auto toggle = std::make_shared<ui::Switch>();
    toggle->setOn(on);
    toggle->setOnTintColor(SettingsGeneralViewController::kSwitchTint);
    // The cast matches the sender because this action is added only to this switch.
    toggle->addAction([changed](ui::Control& sender) { changed(static_cast<ui::Switch&>(sender)); },
                      ui::ControlEvent::ValueChanged);
    return toggle;
}

// Writes through the book chosen at construction, the same one book() returns.
void SettingsPage::updateSettings(const std::function<void(fnd::Dictionary&)>& change) {
    book_->updateSettings(change);
}

// The section headers and footers are the grouped table's drawn views, sized by the matching
// height helpers.
std::shared_ptr<ui::View> SettingsPage::viewForHeaderInSection(ui::TableView& table, int section) {
    return groupedSectionHeader(table, section);
}

std::optional<double> SettingsPage::heightForHeaderInSection(ui::TableView& table, int section) {
    return groupedSectionHeaderHeight(table, section);
}

std::shared_ptr<ui::View> SettingsPage::viewForFooterInSection(ui::TableView& table, int section) {
    return groupedSectionFooter(table, section);
}

std::optional<double> SettingsPage::heightForFooterInSection(ui::TableView& table, int section) {
    return groupedSectionFooterHeight(table, section);
}

} // namespace morvaines
