/*
 * Runs the Calendar Sync settings page as a table of one or three sections: the Show in Calendar
 * switch, the writable calendars (plus a row that makes the application's own calendar), and two
 * birthday switches. Every choice goes into the user defaults through storeCalendarDefaults, which
 * puts the old values back when the defaults can't be synchronised. While the copy is switched on,
 * startExport then asks the update pipeline to redo the calendar copy. The calendars are read
 * once, on the first viewDidAppear. Until then initialized_ is false, the first row shows a
 * spinner and the other sections are hidden. selectedRow_ is an index into calendars_, so it has
 * to be cleared or looked up again whenever calendars_ is re-sorted.
 */
#include "screens/settings/SettingsCalendarSyncViewController.h"

#include "analytics/Tallyo.h"
#include "model/CalendarExport.h"
#include "model/UpdatePipeline.h"
#include "model/ZoveVize.h"
#include "platform/calendarstore/EventStore.h"
#include "platform/device/Screen.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/CairoContext.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Switch.h"
#include "screens/settings/SettingsGeneralViewController.h"
#include "screens/settings/SettingsImages.h"
#include "widgets/ErrorAlert.h"
#include "widgets/GroupedTableView.h"
#include "widgets/GroupedTableViewCell.h"
#include "widgets/NavigationBarTitle.h"

#include <algorithm>

namespace morvaines {

namespace {

// The spinner of "Show in Calendar" while the calendars are read.
const gfx::Color kCalendarSpinnerColor{0.56, 0.56, 0.58, 1};
// The icon of a calendar without a colour of its own.
const calstore::Color kNoCalendarColor{0.5, 0.5, 0.5, 1};
// The colour of the application's own calendar.
const calstore::Color kOwnCalendarColor{93 / 255.0, 116 / 255.0, 196 / 255.0, 1};

// Stores the values in the user defaults; when they can't be kept, the
// defaults keep their old values and the error says why.
fnd::Status storeCalendarDefaults(const std::vector<std::pair<const char*, fnd::Value>>& values) {
    // The old values are collected in the same order as values, so old[i] pairs with values[i] in
    // the rollback. A key that was never set reads as null and is removed again rather than set to
    // null. Example: storing name, type and ID when only a name existed before; if the sync fails,
    // the name gets its old string back and type and ID are removed.
    fnd::UserDefaults& defaults = fnd::UserDefaults::standard();
    fnd::Array old;
    for (const auto& [key, value] : values) {
        old.push_back(defaults.object(key));
        defaults.set(key, value);
    }
    // Success is judged only by synchronize. On failure every key in values is restored, not just
    // one of them, so a calendar choice never stays half written, such as a new name paired with
    // an old identifier.
    fnd::Status stored = defaults.synchronize();
    if (!stored)
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (old[i].isNull())
                defaults.removeObject(values[i].first);
            else
                defaults.set(values[i].first, old[i]);
        }
    return stored;
}

// Returns the three keys kept for a picked calendar: its title, its type as a 64-bit integer, and
// its identifier. setupDefaultCalendar matches by identifier first and falls back to title plus
// type, so all three are always stored together.
std::vector<std::pair<const char*, fnd::Value>> calendarChoice(const calstore::Calendar& calendar) {
    return {{kCalendarSyncCalendarNameKey, fnd::Value(calendar.title())},
            {kCalendarSyncCalendarTypeKey, fnd::Value(static_cast<std::int64_t>(calendar.type()))},
            {kCalendarSyncCalendarIDKey, fnd::Value(calendar.calendarIdentifier())}};
}

} // namespace

SettingsCalendarSyncViewController::SettingsCalendarSyncViewController(
    std::shared_ptr<const SettingsServices> services)
    : SettingsPage(std::move(services), 416) {}

SettingsCalendarSyncViewController::~SettingsCalendarSyncViewController() = default;

bool SettingsCalendarSyncViewController::morvainesCompare(const calstore::Calendar& a,
                                                          const calstore::Calendar& b) {
    // Calendars are ordered by the integer value of their source type, with ties broken by source
    // identifier. Calendars of the same source compare equal, so the stable_sort callers keep them
    // in the order the store returned them.
    const auto typeA = static_cast<int>(a.source().sourceType);
    const auto typeB = static_cast<int>(b.source().sourceType);
    if (typeA != typeB)
        return typeA < typeB;
    return a.source().sourceIdentifier < b.source().sourceIdentifier;
}

// A calendar without a colour gets mid-grey. The circle is inset by one point in the 21-point
// canvas, so the one-point outline drawn on its edge stays inside the image.
gfx::ImagePtr SettingsCalendarSyncViewController::calendarIcon(const std::optional<calstore::Color>& color) {
    const double s = dev::Screen::main().scale();
    const calstore::Color c = color.value_or(kNoCalendarColor);
    const gfx::Color half{c.red, c.green, c.blue, 0.5};
    gfx::CairoContext ctx(gfx::Size(21, 21), s);
    const gfx::Rect circle(1, 1, 19, 19);
    ctx.setLineWidth(1);
    // The icon is painted in layers. An opaque white disc comes first, so the half-transparent
    // colour over it looks the same on any background. Next comes a rim in the same half colour,
    // then a half-black rim on top that darkens the edge.
    ctx.setFillColor(gfx::Color::white());
    ctx.beginPath();
    ctx.addEllipseInRect(circle);
    ctx.fillPath();
    ctx.setFillColor(half);
    ctx.beginPath();
    ctx.addEllipseInRect(circle);
    ctx.fillPath();
    ctx.setStrokeColor(half);
    ctx.beginPath();
    ctx.addEllipseInRect(circle);
    ctx.strokePath();
    ctx.setStrokeColor(gfx::Color{0, 0, 0, 0.5});
    ctx.beginPath();
    ctx.addEllipseInRect(circle);
    ctx.strokePath();
    return ctx.makeImage();
}

// --- life-cycle ---------------------------------------------------------------------------------

void SettingsCalendarSyncViewController::viewDidLoad() {
    SettingsPage::viewDidLoad();
    // 44 suits the switch rows. The calendar rows, which carry a subtitle line, ask for 50 in
    // heightForRowAtIndexPath.
    tableView()->setRowHeight(44);
    setNavigationBarTitle(*this, fnd::localizedString("Settings_Main_CalendarSync", "Calendar Sync"));
    installSettingsBackButton(*this);
}

void SettingsCalendarSyncViewController::viewWillAppear(bool animated) {
    SettingsPage::viewWillAppear(animated);
    // The calendars are this computer's (the phone's words named its model).
    createHelpHeaderView(*tableView(), settingsImage("SettingsHelp_Calendar.png"),
                         fnd::localizedString("Settings_CalendarSync_Help",
                                              "To see Morvaines+ events in your calendar on this computer, "
                                              "switch Show in Calendar to On and select a calendar below."));
}

void SettingsCalendarSyncViewController::viewDidAppear(bool animated) {
    SettingsPage::viewDidAppear(animated);
    // The calendars are read only on the page's first appearance. Later appearances keep the list
    // read then, so a calendar added elsewhere in the meantime shows only on a new page.
    if (initialized_)
        return;
    readCalendars();
    // The fade goes on the table's layer right after the reloadData in readCalendars. The change
    // from the spinner row to the full table then crossfades over a quarter of a second instead of
    // jumping.
    ui::Transition fade;
    fade.duration = 0.25;
    tableView()->layer()->addAnimation(fade, "fade");
}

void SettingsCalendarSyncViewController::readCalendars() {
    // initialized_ is set first so the reloadData at the end sees it and builds the switch and the
    // calendar sections instead of the spinner.
    initialized_ = true;
    eventStore_ = std::make_unique<calstore::EventStore>();
    calendars_.clear();
    // Only calendars that accept changes are listed, because the export writes its copies into the
    // one picked.
    for (auto& calendar : eventStore_->calendarsForEntityType(calstore::EntityType::Event))
        if (calendar->allowsContentModifications())
            calendars_.push_back(calendar);
    // The list is sorted before the tick is looked for, because selectedRow_ is a position in the
    // sorted list.
    std::stable_sort(calendars_.begin(), calendars_.end(),
                     [](const auto& a, const auto& b) { return morvainesCompare(*a, *b); });
    setupDefaultCalendar();
    tableView()->reloadData();
}

void SettingsCalendarSyncViewController::setupDefaultCalendar() {
    // Cleared first, so an empty list, or a stored calendar that no longer exists, leaves no row
    // ticked rather than an old row.
    selectedRow_.reset();
    if (calendars_.empty())
        return;
    fnd::UserDefaults& defaults = fnd::UserDefaults::standard();
    const std::string storedName = defaults.stringForKey(kCalendarSyncCalendarNameKey).value_or("");
    // When no calendar name was ever stored, the store's default calendar for new events is stored
    // as the choice, and the lookups below can then tick it. If that store fails, the lookups run
    // on whatever the defaults still hold.
    if (storedName.empty() && eventStore_) {
        if (auto fallback = eventStore_->defaultCalendarForNewEvents())
            (void)storeCalendarDefaults(calendarChoice(*fallback)); // logged by the defaults
    }
    // A match by identifier wins. The title-and-type match runs only when no identifier is stored
    // or none matches, for example for a calendar made again under the same title and type.
    const std::optional<std::string> id = defaults.stringForKey(kCalendarSyncCalendarIDKey);
    for (std::size_t i = 0; id && i < calendars_.size(); ++i)
        if (calendars_[i]->calendarIdentifier() == *id) {
            selectedRow_ = static_cast<int>(i);
            return;
        }
    // The name is read again rather than reusing storedName, because the fallback above may just
    // have written it.
    const std::string name = defaults.stringForKey(kCalendarSyncCalendarNameKey).value_or("");
    const std::int64_t type = defaults.integerForKey(kCalendarSyncCalendarTypeKey);
    for (std::size_t i = 0; i < calendars_.size(); ++i)
        if (calendars_[i]->title() == name && static_cast<std::int64_t>(calendars_[i]->type()) == type) {
            selectedRow_ = static_cast<int>(i);
            return;
        }
}

// --- the table ----------------------------------------------------------------------------------

bool SettingsCalendarSyncViewController::authorized() const {
    // The store is asked each time rather than the answer being cached, so access granted in the
    // device's settings shows at the next reload.
    return calstore::EventStore::authorizationStatusForEntityType(calstore::EntityType::Event) ==
           calstore::AuthorizationStatus::Authorized;
}

bool SettingsCalendarSyncViewController::showsCalendars() const {
    // Both conditions are needed: until the calendars are read, the table shows one section even
    // when the switch is stored on.
    return initialized_ && fnd::UserDefaults::standard().boolForKey(kCalendarSyncKey);
}

bool SettingsCalendarSyncViewController::offersOwnCalendar() const {
    // The extra row is offered only with access granted and when no writable calendar already has
    // the title kOwnCalendarTitle. Once that calendar is made, it is in calendars_ and the row
    // goes away. Example: with Home and Work listed, the section has 3 rows, the last one being
    // New Calendar.
    return authorized() && eventStore_ &&
           std::none_of(calendars_.begin(), calendars_.end(),
                        [](const auto& c) { return c->title() == kOwnCalendarTitle; });
}

int SettingsCalendarSyncViewController::numberOfSectionsInTableView(ui::TableView&) {
    // These counts have to agree with the insertSections and deleteSections calls in
    // calendarEnabledValueChanged. Those calls run only after the switch is stored, so the count
    // already reads 3 when the sections go in and 1 when they come out.
    return showsCalendars() ? 3 : 1;
}

int SettingsCalendarSyncViewController::numberOfRowsInSection(ui::TableView&, int section) {
    switch (section) {
    case kShowInCalendarSection:
        return 1;
    case kCalendarsSection:
        // The calendars' rows come first, followed by the optional make-own-calendar row, so its
        // row number equals calendars_.size().
        return static_cast<int>(calendars_.size()) + (offersOwnCalendar() ? 1 : 0);
    case kBirthdaysSection:
        return 2;
    default:
        return 0;
    }
}

std::optional<double> SettingsCalendarSyncViewController::heightForRowAtIndexPath(ui::TableView&,
                                                                                  const ui::IndexPath& ip) {
    return ip.section == kCalendarsSection ? 50 : 44;
}

std::shared_ptr<ui::TableViewCell>
SettingsCalendarSyncViewController::cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
    const fnd::UserDefaults& defaults = fnd::UserDefaults::standard();
    if (ip.section == kCalendarsSection) {
        auto cell = GroupedTableViewCell::make(ui::TableViewCellStyle::Subtitle);
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Blue);
        // A row past the last calendar can only be the make-own-calendar row, which exists only
        // while offersOwnCalendar is true.
        if (ip.row >= static_cast<int>(calendars_.size())) {
            // The application's own calendar, to be made.
            cell->textLabel()->setText(
                fnd::localizedString("Settings_CalendarSync_NewCalendar", "New Calendar"));
            cell->detailTextLabel()->setText(kOwnCalendarTitle);
            cell->imageView()->setImage(calendarIcon(kOwnCalendarColor));
            return cell;
        }
        const auto& calendar = calendars_[static_cast<std::size_t>(ip.row)];
        cell->textLabel()->setText(calendar->title());
        cell->detailTextLabel()->setText(calendar->source().title);
        cell->imageView()->setImage(calendarIcon(calendar->color()));
        // The tick comes from selectedRow_ each time a cell is built, so a cell scrolled back into
        // view shows the current choice.
        cell->setAccessoryType(selectedRow_ == ip.row ? ui::TableViewCellAccessoryType::Checkmark
                                                      : ui::TableViewCellAccessoryType::None);
        return cell;
    }
    auto cell = GroupedTableViewCell::make(ui::TableViewCellStyle::Value1);
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    auto text = cell->textLabel();
    text->setAdjustsFontSizeToFitWidth(true);
    text->setMinimumFontSize(15);
    if (ip.section == kShowInCalendarSection) {
        text->setText(fnd::localizedString("Settings_CalendarSync_ShowInCalendar", "Show in Calendar"));
        // There are three states: a spinner until the calendars are read, a dimmed and untappable
        // "Disabled" row without access, and otherwise the switch showing the stored value.
        if (!initialized_) {
            auto spinner = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::Gray);
            spinner->setColor(kCalendarSpinnerColor);
            spinner->startAnimating();
            cell->setAccessoryView(spinner);
        } else if (!authorized()) {
            cell->detailTextLabel()->setText(fnd::localizedString("Disabled", "Disabled"));
            // The row is dimmed and ignores touches; the footer below then tells the user how to
            // grant access.
            cell->contentView()->setAlpha(0.5);
            cell->setUserInteractionEnabled(false);
        } else {
            cell->setAccessoryView(
                settingsSwitch(defaults.boolForKey(kCalendarSyncKey),
                               &SettingsCalendarSyncViewController::calendarEnabledValueChanged));
        }
        return cell;
    }
    // The birthdays section has a fixed order: row 0 is Contacts and row 1 is Kinlink, matching
    // the 2 rows counted for it.
    if (ip.row == 0) {
        text->setText(fnd::localizedString("Settings_CalendarSync_ContactBirthdays", "Contact Birthdays"));
        cell->setAccessoryView(
            settingsSwitch(defaults.boolForKey(kCalendarSyncBirthdaysKey),
                           &SettingsCalendarSyncViewController::addressBookBirthdaysValueChanged));
    } else {
        text->setText(fnd::localizedString("Settings_CalendarSync_KinlinkBirthdays", "Kinlink Birthdays"));
        cell->setAccessoryView(
            settingsSwitch(defaults.boolForKey(kCalendarSyncKinlinkKey),
                           &SettingsCalendarSyncViewController::kinlinkBirthdaysValueChanged));
    }
    return cell;
}

std::optional<std::string> SettingsCalendarSyncViewController::titleForHeaderInSection(ui::TableView&,
                                                                                       int section) {
    if (section == kCalendarsSection)
        return fnd::localizedString("Settings_CalendarSync_CalendarSection", "Calendar");
    if (section == kBirthdaysSection)
        return fnd::localizedString("EventList_Birthdays", "Birthdays");
    return std::nullopt;
}

std::optional<std::string> SettingsCalendarSyncViewController::titleForFooterInSection(ui::TableView&,
                                                                                       int section) {
    // The privacy help shows only once the calendars have been read and access is still refused,
    // not while the spinner turns.
    if (section == kShowInCalendarSection && initialized_ && !authorized())
        return fnd::localizedString(
            "Settings_CalendarSync_PrivacyHelp",
            "To enable access to the Calendar, go to the device's Settings > Privacy > "
            "Calendar, and switch Morvaines+ to On.");
    if (section == kBirthdaysSection)
        return fnd::localizedString(
            "Settings_CalendarSync_BuiltIniOS6CalendarHelp",
            "Calendar programs often show the birthdays from Contacts and Kinlink already.  To avoid "
            "duplicate "
            "entries, Morvaines+ calendar syncing for Contacts and Kinlink is set by default to Off.  All "
            "non-Contact and non-Kinlink events will sync.");
    return std::nullopt;
}

std::optional<ui::IndexPath>
SettingsCalendarSyncViewController::willSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
    // Only calendar rows can be selected. For the switch rows nullopt is returned, so tapping them
    // outside the switch does nothing.
    return ip.section == kCalendarsSection ? std::optional<ui::IndexPath>(ip) : std::nullopt;
}

void SettingsCalendarSyncViewController::didSelectRowAtIndexPath(ui::TableView& table,
                                                                 const ui::IndexPath& ip) {
    if (ip.section == kCalendarsSection) {
        // A tap on the New Calendar row makes the calendar, a tap on another calendar picks it,
        // and a tap on the ticked row changes nothing.
        if (ip.row >= static_cast<int>(calendars_.size()))
            createOwnCalendar();
        else if (selectedRow_ != ip.row)
            pickCalendar(ip.row);
    }
    // The row is deselected at once, because the choice is shown by the tick, not by the
    // highlight.
    table.deselectRowAtIndexPath(ip, true);
}

// --- the actions --------------------------------------------------------------------------------

void SettingsCalendarSyncViewController::pickCalendar(int row) {
    const auto& calendar = calendars_[static_cast<std::size_t>(row)];
    // The choice is stored before anything on screen moves, so a failed store leaves selectedRow_
    // and the ticks matching the defaults.
    if (fnd::Status stored = storeCalendarDefaults(calendarChoice(*calendar)); !stored) {
        // Not kept: the tick stays where it was, and the user is told.
        displayAlertForError(shared_from_this(),
                             fnd::localizedString("Settings_NotKept", "The setting could not be kept."),
                             stored.error(), true);
        return;
    }
    auto table = tableView();
    // A lookup can give no cell, for example for a row scrolled out of view. Such rows are skipped
    // and get their accessory from selectedRow_ when they are built again.
    auto shownCell = [&](int r) {
        return std::dynamic_pointer_cast<GroupedTableViewCell>(
            table->cellForRowAtIndexPath({kCalendarsSection, r}));
    };
    if (selectedRow_)
        if (auto old = shownCell(*selectedRow_))
            old->setAccessoryType(ui::TableViewCellAccessoryType::None);
    if (auto cell = shownCell(row))
        cell->setAccessoryType(ui::TableViewCellAccessoryType::Checkmark);
    // The tick is updated in place rather than by a reload, so the other cells don't flicker.
    selectedRow_ = row;
    // The copies go to the calendar picked.
    startExport();
}

void SettingsCalendarSyncViewController::createOwnCalendar() {
    // Without an event store (the calendars not yet read) there is nowhere to make the calendar,
    // so the tap does nothing.
    if (!eventStore_)
        return;
    std::shared_ptr<calstore::Calendar> calendar;
    {
        calendar = calstore::Calendar::calendarForEntityType(calstore::EntityType::Event, *eventStore_);
        calendar->setTitle(kOwnCalendarTitle);
        calendar->setColor(kOwnCalendarColor);
        if (fnd::Status saved = eventStore_->saveCalendar(calendar, true); !saved) {
            displayAlertForError(shared_from_this(),
                                 fnd::localizedString("Settings_CalendarSync_CalendarNotMade",
                                                      "The calendar for Morvaines+ could not be made."),
                                 saved.error(), true);
            return;
        }
    }
    // The new calendar is sorted in among the others, and its row is found afterwards. Example:
    // Home and Work from one source and the new calendar from a lower source type gives a new
    // order with it at row 0.
    calendars_.push_back(calendar);
    std::stable_sort(calendars_.begin(), calendars_.end(),
                     [](const auto& a, const auto& b) { return morvainesCompare(*a, *b); });
    const auto at = std::find(calendars_.begin(), calendars_.end(), calendar);
    const int row = static_cast<int>(at - calendars_.begin());
    // The tick is cleared before the reload because after the sort the old row number may show a
    // different calendar, and pickCalendar would otherwise untick that one.
    selectedRow_.reset();
    tableView()->reloadData();
    pickCalendar(row);
}

void SettingsCalendarSyncViewController::startExport() {
    // With the switch stored off, calendar picks and birthday switches are only stored; the copy
    // runs when the switch is turned on.
    if (fnd::UserDefaults::standard().boolForKey(kCalendarSyncKey))
        UpdatePipeline::startCalendarUpdateInBackground(book());
}

void SettingsCalendarSyncViewController::calendarEnabledValueChanged(ui::Switch& sender) {
    // The steps run on the main queue one kSwitchDelay apart. After the first delay the setting is
    // stored and the sections change. After the second the switch is re-enabled and the progress
    // alert dismissed. The switch ignores touches in between, so a second flip can't overlap the
    // first.
    const bool on = sender.isOn();
    analytics::Tallyo::logEvent(on ? "SettingsCalendarSync_Enabled" : "SettingsCalendarSync_Disabled");
    alertView_ = showSettingsProgressAlert(
        on ? fnd::localizedString("Settings_CalendarSync_EnablingCalendar", "Enabling Calendar")
           : fnd::localizedString("Settings_CalendarSync_DisablingCalendar", "Disabling Calendar"));
    // The page is the alert's delegate so didDismissWithButtonIndex drops alertView_ once the
    // alert has gone.
    alertView_->setDelegate(std::dynamic_pointer_cast<ui::AlertViewDelegate>(shared_from_this()));
    sender.setUserInteractionEnabled(false);
    // The steps hold only weak references, so closing the page meanwhile drops the remaining steps
    // instead of keeping the page alive.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    std::weak_ptr<ui::Switch> toggle = std::static_pointer_cast<ui::Switch>(sender.shared_from_this());
    auto finish = [weak, toggle](bool changeSections) {
        auto self = std::static_pointer_cast<SettingsCalendarSyncViewController>(weak.lock());
        if (!self)
            return;
        // Sections are removed only when switching off, and only at the last step, after the
        // defaults already read off.
        if (changeSections)
            self->tableView()->deleteSections({kCalendarsSection, kBirthdaysSection},
                                              ui::TableViewRowAnimation::Automatic);
        if (auto s = toggle.lock())
            s->setUserInteractionEnabled(true);
        if (self->alertView_)
            self->alertView_->dismissWithClickedButtonIndex(0, true);
    };
    fnd::DispatchQueue::main()->after(kSwitchDelay, [weak, toggle, on, finish] {
        auto self = std::static_pointer_cast<SettingsCalendarSyncViewController>(weak.lock());
        if (!self)
            return;
        // The copies go before the switch is stored off.
        if (!on)
            UpdatePipeline::turnOffCalendar(self->book());
        if (fnd::Status stored = storeCalendarDefaults({{kCalendarSyncKey, fnd::Value(on)}}); !stored) {
            // Not kept: the switch shows what is stored, and the user is told.
            if (auto s = toggle.lock())
                s->setOn(!on, true);
            finish(false);
            displayAlertForError(self,
                                 fnd::localizedString("Settings_NotKept", "The setting could not be kept."),
                                 stored.error(), true);
            return;
        }
        if (on) {
            // The sections go in right after the store, because numberOfSectionsInTableView now
            // reads 3. The export starts straight away and the alert stays up for one more delay.
            self->tableView()->insertSections({kCalendarsSection, kBirthdaysSection},
                                              ui::TableViewRowAnimation::Automatic);
            self->startExport();
            fnd::DispatchQueue::main()->after(kSwitchDelay, [finish] { finish(false); });
        } else {
            fnd::DispatchQueue::main()->after(kSwitchDelay, [finish] { finish(true); });
        }
    });
}

// The birthday switches take one key each. A failed store flips the switch back, so it always
// shows what the defaults hold.
void SettingsCalendarSyncViewController::storeBirthdaySwitch(ui::Switch& sender, const char* key) {
    const bool on = sender.isOn();
    if (fnd::Status stored = storeCalendarDefaults({{key, fnd::Value(on)}}); !stored) {
        sender.setOn(!on, true);
        displayAlertForError(shared_from_this(),
                             fnd::localizedString("Settings_NotKept", "The setting could not be kept."),
                             stored.error(), true);
        return;
    }
    // The copies follow at once: the birthdays are written, or go.
    startExport();
}

void SettingsCalendarSyncViewController::addressBookBirthdaysValueChanged(ui::Switch& sender) {
    analytics::Tallyo::logEvent(sender.isOn() ? "SettingsCalendarSync_AddressBook_Enabled"
                                              : "SettingsCalendarSync_AddressBook_Disabled");
    storeBirthdaySwitch(sender, kCalendarSyncBirthdaysKey);
}

void SettingsCalendarSyncViewController::kinlinkBirthdaysValueChanged(ui::Switch& sender) {
    analytics::Tallyo::logEvent(sender.isOn() ? "SettingsCalendarSync_Kinlink_Enabled"
                                              : "SettingsCalendarSync_Kinlink_Disabled");
    storeBirthdaySwitch(sender, kCalendarSyncKinlinkKey);
}

void SettingsCalendarSyncViewController::didDismissWithButtonIndex(ui::AlertView&, int) {
    // Dropping the pointer means finish's later dismiss call skips an alert that is already gone.
    alertView_.reset();
}

} // namespace morvaines
