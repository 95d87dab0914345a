/*
 * Edits one of three alerts: which of four event kinds it covers, and how many days before and at
 * what hour and minute it fires. The constructor copies the alert's settings into members and the
 * enabledValues_ draft. The switches edit the draft, and updateData turns wheel rows back into
 * days, hour and minute and retitles the header. commitChanges writes all of it in one settings
 * update, on Done, when the view disappears, and when the application resigns active while the
 * page shows. fitSwitchesAboveWheels shortens the wheels or grows the popover so the switches fit.
 */
#include "screens/settings/SettingsNotificationsAlertSetViewController.h"

#include "analytics/Tallyo.h"
#include "model/Settings.h"
#include "model/TextHelpers.h"
#include "model/ZoveVize.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/StringFormat.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableViewCell.h"
#include "screens/settings/SettingsPage.h"
#include "widgets/ErrorAlert.h"
#include "widgets/GroupedTableView.h"
#include "widgets/GroupedTableViewCell.h"
#include "widgets/GroupedTableViewSection.h"
#include "widgets/NavigationBarTitle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace morvaines {

namespace {

// The settings keys of each alert's time.
struct AlertTimingKeys {
    const char* days;
    const char* hour;
    const char* minute;
};
// Indexed by alert number minus one, always through timingKeys.
constexpr AlertTimingKeys kAlertTimingKeys[3] = {
    {kSettingAlert1Days, kSettingAlert1Hour, kSettingAlert1Minute},
    {kSettingAlert2Days, kSettingAlert2Hour, kSettingAlert2Minute},
    {kSettingAlert3Days, kSettingAlert3Hour, kSettingAlert3Minute},
};
// The kinds of event the switches stand for, in row order.
constexpr const char* kKindTitles[4][2] = {{"Settings_Contacts_ScreenTitle", "Contacts"},
                                           {"Kinlink", "Kinlink"},
                                           {"Settings_Holidays_ScreenTitle", "Holidays"},
                                           {"Settings_OtherEvents", "Other Events"}};
// The number of switch rows, and of kinds asked of alertEnabledSettingKey: kinds 0 through 3.
constexpr int kKinds = 4;
constexpr double kRowViewHeight = 44;
// The shorter heights the system's wheels come in, tallest first.
constexpr double kShorterWheelsHeights[] = {180, 162};

// Where each wheel's text sits in its row: x, the width it leaves of the
// component, the font size, the alignment.
struct WheelLabel {
    double x;
    double widthLess;
    double fontSize;
    gfx::TextAlignment alignment;
};
// Indexed by picker component number; viewForRow refuses components above kPeriodComponent before
// indexing.
constexpr WheelLabel kWheelLabels[4] = {
    {14, 24, 19, gfx::TextAlignment::Left},
    {8, 15, 19, gfx::TextAlignment::Right},
    {4, 4, 19, gfx::TextAlignment::Center},
    {4, 8, 17, gfx::TextAlignment::Center},
};

// Out-of-range alert numbers fall back to the nearest alert: 0 reads alert 1's keys, 7 reads alert
// 3's.
const AlertTimingKeys& timingKeys(int alert) {
    return kAlertTimingKeys[std::clamp(alert, 1, 3) - 1];
}

// C++'s % keeps the sign of value, so negatives are shifted into 0 to by-1: cyclic(-1, 12) is 11
// and cyclic(25, 24) is 1. This folds the wheels' long runs of rows onto one cycle.
int cyclic(int value, int by) {
    const int m = value % by;
    return m < 0 ? m + by : m;
}

} // namespace

SettingsNotificationsAlertSetViewController::SettingsNotificationsAlertSetViewController(
    std::shared_ptr<const SettingsServices> services, int alert)
    : services_(services ? std::move(services) : std::make_shared<const SettingsServices>()),
      book_(services_->bookOrShared()), alert_(std::clamp(alert, 1, 3)) {
    setContentSizeForViewInPopover(gfx::Size(kSettingsPopoverWidth, 416));
    // The AM and PM symbols and the 24-hour choice are read once here, and they fix the wheels'
    // count and layout for this page.
    const fnd::DateFormatter periods(fnd::DateFormatterStyle::None, fnd::DateFormatterStyle::Medium);
    amString_ = periods.amSymbol();
    pmString_ = periods.pmSymbol();
    twentyFourHours_ = fnd::DateFormatter::usesTwentyFourHourClock();

    // The settings are read once; edits live in these members until commitChanges.
    const fnd::Dictionary settings = book_->settings();
    const auto integer = [&](const char* key) { return static_cast<int>(settingInteger(settings, key)); };
    navigationItem().setTitle(alertName(alert_));
    const AlertTimingKeys& keys = timingKeys(alert_);
    daysBefore_ = integer(keys.days);
    hour_ = integer(keys.hour);
    minute_ = integer(keys.minute);
    // The day wheel keeps the alerts in their order: the day of the event,
    // the upcoming alert, the early one. Settings out of that order (written
    // by hand) still give a wheel of one day or more, and the edited day is
    // one the wheel shows.
    switch (alert_) {
    // Early alert: at least one day before the upcoming alert, up to kLatestDay. Upcoming: from 1
    // up to one day less than the early alert. Day-of: day 0 only.
    case 1:
        lowestDay_ = integer(kSettingAlert2Days) + 1;
        highestDay_ = kLatestDay;
        break;
    case 2:
        lowestDay_ = 1;
        highestDay_ = integer(kSettingAlert1Days) - 1;
        break;
    default:
        lowestDay_ = highestDay_ = 0;
        break;
    }
    // Example: for the upcoming alert with the early alert at 1 day, the range is 1 to 0; highest
    // is clamped up to 1, so the wheel has one row and daysBefore_ becomes 1 whatever was stored.
    lowestDay_ = std::clamp(lowestDay_, 0, kLatestDay);
    highestDay_ = std::clamp(highestDay_, lowestDay_, kLatestDay);
    daysBefore_ = std::clamp(daysBefore_, lowestDay_, highestDay_);
    // Only these four flags go into the draft, and commitChanges writes back exactly these keys.
    for (int kind = 0; kind < kKinds; ++kind) {
        const std::string key = alertEnabledSettingKey(alert_, kind);
        enabledValues_.set(key, fnd::Value(settingBool(settings, key)));
    }
}

std::string SettingsNotificationsAlertSetViewController::alertName(int alert) {
    switch (alert) {
    case 1:
        return fnd::localizedString("Alert_Name_Early", "Early Alert");
    case 2:
        return fnd::localizedString("Alert_Name_Upcoming", "Upcoming Alert");
    default:
        return fnd::localizedString("Alert_Name_DayOf", "Day Of Event Alert");
    }
}

std::string SettingsNotificationsAlertSetViewController::dayTitle(int days) {
    if (days == 0)
        return fnd::localizedString("Settings_Notifications_Alert_DayOfValue", "Day Of");
    if (days == 1)
        return fnd::localizedString("Settings_Notifications_Alert_DayBeforeValue", "1 Day Before");
    // Czech gets its own phrase, with czechDayWord choosing the day word for the count; every
    // other language uses the localized format.
    if (currentLanguageCode() == std::optional<std::string>("CS"))
        return fnd::formatString("%d %@ předem",
                                 {fnd::Value(days), czechDayWord(static_cast<unsigned>(days))});
    return fnd::formatLocalized("Settings_Notifications_Alert_XDaysBeforeValue", "%d Days Before",
                                fnd::kDefaultStringsTable, {fnd::Value(days)});
}

std::string SettingsNotificationsAlertSetViewController::summary() const {
    return alertLineText(daysBefore_, alertTimeText(hour_, minute_));
}

// --- storing ------------------------------------------------------------------------------------

void SettingsNotificationsAlertSetViewController::commitChanges() {
    const AlertTimingKeys& keys = timingKeys(alert_);
    // The four enabled flags and the three timing keys are written in one settings update.
    book_->updateSettings([&](fnd::Dictionary& settings) {
        for (int kind = 0; kind < kKinds; ++kind) {
            const std::string key = alertEnabledSettingKey(alert_, kind);
            settings.set(key, enabledValues_.get(key));
        }
        setSettingInteger(settings, keys.days, daysBefore_);
        setSettingInteger(settings, keys.hour, hour_);
        setSettingInteger(settings, keys.minute, minute_);
    });
    // The setting is kept; the rows keep their states until the next update.
    const fnd::Status updated = book_->updateAlertStatesAfterAlertConfigurationChanges();
    if (!updated && !failureShown_) {
        // Said once: leaving the page commits again.
        failureShown_ = true;
        displayAlertForError(shared_from_this(),
                             fnd::localizedString("Settings_Notifications_Alert_UpdateFailed",
                                                  "The alert is changed, but the events' alerts could not be "
                                                  "brought up to date."),
                             updated.error(), true);
    }
}

void SettingsNotificationsAlertSetViewController::updateData() {
    if (!picker_)
        return;
    // The day row is clamped to the wheel's rows and offset by lowestDay_: with lowestDay_ 3, row
    // 2 means 5 days.
    daysBefore_ = std::clamp(picker_->selectedRowInComponent(kDaysComponent), 0, dayRows() - 1) + lowestDay_;
    const int hourRow = picker_->selectedRowInComponent(kHoursComponent);
    // In 24-hour mode row 24k+h is hour h; in 12-hour mode the hour is the row mod 12, plus 12
    // when the period wheel shows PM: row 27 with PM selected gives 3 + 12 = 15.
    if (twentyFourHours_) {
        hour_ = cyclic(hourRow, 24);
    } else {
        hour_ = cyclic(hourRow, 12) + (picker_->selectedRowInComponent(kPeriodComponent) == 1 ? 12 : 0);
    }
    // Minutes come in twelve five-minute steps: row 31 is 31 mod 12 = 7, so 35 minutes.
    minute_ = cyclic(picker_->selectedRowInComponent(kMinutesComponent), 12) * 5;
    // The header is retitled in place; reloading the table would rebuild every switch.
    if (table_)
        if (auto header =
                std::dynamic_pointer_cast<GroupedTableViewSectionHeader>(table_->headerViewForSection(0))) {
            header->setTitle(summary());
            header->setNeedsDisplay();
        }
}

void SettingsNotificationsAlertSetViewController::alertEventDefaultChanged(ui::Switch& sender) {
    const int kind = static_cast<int>(sender.tag());
    // The tag is the kind's row, set in cellForRowAtIndexPath, and other tags are ignored; only
    // the draft changes until commitChanges.
    if (kind >= 0 && kind < kKinds)
        enabledValues_.set(alertEnabledSettingKey(alert_, kind), fnd::Value(sender.isOn()));
}

void SettingsNotificationsAlertSetViewController::willResignActive() {
    // Only while it shows: an editor that went, and is still held somewhere,
    // must not store its values over those of a later edit.
    if (isViewLoaded() && view()->window())
        commitChanges();
}

void SettingsNotificationsAlertSetViewController::backPressed() {
    popSettingsPage(*this);
}

void SettingsNotificationsAlertSetViewController::donePressed() {
    // Stored before postSettingClose, so the settings hold the edit by the time the settings
    // close.
    commitChanges();
    postSettingClose(*this);
}

// --- life-cycle ---------------------------------------------------------------------------------

void SettingsNotificationsAlertSetViewController::viewDidLoad() {
    analytics::Tallyo::logEvent("SettingsNotificationsAlertSetViewController_Load");
    ui::ViewController::viewDidLoad();
    auto root = view();
    root->setBackgroundColor(GroupedTableView::kBackgroundColor);
    setNavigationBarTitle(*this, navigationItem().title());
    auto self = std::static_pointer_cast<SettingsNotificationsAlertSetViewController>(shared_from_this());

    // The table fills the view and the wheels rest on its bottom edge; fitSwitchesAboveWheels sets
    // both frames again before the page appears.
    table_ = makeSettingsTable(root->bounds());
    table_->setAutoresizingMask(ui::Autoresizing::FlexibleSize | ui::Autoresizing::FlexibleTopMargin);
    table_->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    table_->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    root->addSubview(table_);

    picker_ = std::make_shared<ui::PickerView>();
    picker_->setDelegate(std::static_pointer_cast<ui::PickerViewDelegate>(self));
    picker_->setDataSource(std::static_pointer_cast<ui::PickerViewDataSource>(self));
    picker_->setShowsSelectionIndicator(true);
    picker_->setAutoresizingMask(ui::Autoresizing::FlexibleTopMargin);
    // Rows start a set distance into each wheel's run so it can spin either way. updateData maps
    // rows back with cyclic, so the hour only comes back unchanged if kMiddleHourRow is a multiple
    // of 24, and the minute if kMiddleMinuteRow is a multiple of 12. Example: 14:30 selects hour
    // row 14 + kMiddleHourRow and minute row 6 + kMiddleMinuteRow.
    picker_->selectRow(hour_ + kMiddleHourRow, kHoursComponent, false);
    picker_->selectRow(minute_ / 5 + kMiddleMinuteRow, kMinutesComponent, false);
    // Day rows start at lowestDay_, which the constructor's clamping keeps at or below
    // daysBefore_.
    picker_->selectRow(daysBefore_ - lowestDay_, kDaysComponent, false);
    // In 12-hour mode hours 12 to 23 select PM, matching the hour row that already sits in the
    // second half of its 24-row cycle.
    if (!twentyFourHours_ && hour_ > 11)
        picker_->selectRow(1, kPeriodComponent, false);
    const gfx::Size size = picker_->frame().size;
    // The wheels keep their own size and sit on the view's bottom edge.
    picker_->setFrame(gfx::Rect(0, root->bounds().height() - size.height, size.width, size.height));
    root->addSubview(picker_);

    installSettingsBackButton(*this);
    std::weak_ptr<SettingsNotificationsAlertSetViewController> weak = self;
    // The observation lives in a member and holds the editor weakly, so a notification after the
    // editor is freed does nothing.
    willResignActive_ = fnd::ScopedObservation(fnd::NotificationCenter::defaultCenter(),
                                               dev::kApplicationWillResignActiveNotification, nullptr,
                                               [weak](const fnd::Notification&) {
                                                   if (auto editor = weak.lock())
                                                       editor->willResignActive();
                                               });
}

void SettingsNotificationsAlertSetViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    fitSwitchesAboveWheels(animated);
}

void SettingsNotificationsAlertSetViewController::layOutTableAndWheels(double wheelsHeight) {
    const gfx::Rect bounds = view()->bounds();
    // The wheels take wheelsHeight at the bottom, and the table all the height above them.
    picker_->setFrame(gfx::Rect(0, bounds.height() - wheelsHeight, picker_->frame().width(), wheelsHeight));
    table_->setFrame(gfx::Rect(0, 0, bounds.width(), bounds.height() - wheelsHeight));
}

void SettingsNotificationsAlertSetViewController::fitSwitchesAboveWheels(bool animated) {
    // Starts from the full wheel height and reloads the table, so contentSize measures the current
    // rows, header and footer.
    layOutTableAndWheels(ui::PickerView::kHeight);
    table_->reloadData();
    const double room = table_->bounds().height();
    const double wanted = std::ceil(table_->contentSize().height);
    if (wanted <= room)
        return;
    // The popover, if any, is the visible one whose content is this page's navigation controller.
    auto navigation = navigationController();
    std::shared_ptr<ui::PopoverController> popover;
    for (const auto& shown : ui::PopoverController::visiblePopovers())
        if (navigation && shown->contentViewController() == navigation)
            popover = shown;
    if (!popover) {
        // On the screen: the wheels in the shortest height of the system's
        // wheels that leaves the room (the shortest when none does: the
        // switches and the help then scroll above them).
        for (const double height : kShorterWheelsHeights) {
            layOutTableAndWheels(height);
            if (wanted <= table_->bounds().height())
                break;
        }
        return;
    }
    // The popover is held weakly along with its previous size, so viewWillDisappear can shrink it
    // back.
    grownPopover_ = popover;
    popoverSizeBefore_ = popover->popoverContentSize();
    // The popover grows by exactly the missing height: room 300 and wanted 336 add 36 points.
    const double growth = wanted - room;
    popover->setPopoverContentSize(gfx::Size(popoverSizeBefore_.width, popoverSizeBefore_.height + growth),
                                   animated);
    // The page slides in at its new height: until the navigation
    // controller takes it in, its view does not follow the popover.
    if (view()->superview() != navigation->view()) {
        const gfx::Rect frame = view()->frame();
        view()->setFrame(gfx::Rect(frame.origin, gfx::Size(frame.width(), frame.height() + growth)));
    }
    // In the grown popover the wheels keep their full height.
    layOutTableAndWheels(ui::PickerView::kHeight);
}

void SettingsNotificationsAlertSetViewController::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    // Undoes any popover growth from fitSwitchesAboveWheels, then stores the edit whenever the
    // page goes.
    if (auto popover = grownPopover_.lock())
        popover->setPopoverContentSize(popoverSizeBefore_, animated);
    grownPopover_.reset();
    commitChanges();
}

bool SettingsNotificationsAlertSetViewController::shouldAutorotateToInterfaceOrientation(
    ui::InterfaceOrientation o) const {
    return settingsPageRotates(o);
}

// --- the switches -------------------------------------------------------------------------------

std::shared_ptr<ui::TableViewCell>
SettingsNotificationsAlertSetViewController::cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
    auto cell = GroupedTableViewCell::make(ui::TableViewCellStyle::Value1);
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    // Rows outside section 0 or past the four kinds get an empty cell with no switch.
    if (ip.section != 0 || ip.row < 0 || ip.row >= kKinds)
        return cell;
    const auto row = static_cast<std::size_t>(ip.row);
    cell->textLabel()->setText(fnd::localizedString(kKindTitles[row][0], kKindTitles[row][1]));
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    auto toggle = SettingsPage::makeSettingsSwitch(
        settingBool(enabledValues_, alertEnabledSettingKey(alert_, ip.row)), [weak](ui::Switch& sender) {
            if (auto self =
                    std::static_pointer_cast<SettingsNotificationsAlertSetViewController>(weak.lock()))
                self->alertEventDefaultChanged(sender);
        });
    // The tag carries the kind's index to alertEventDefaultChanged.
    toggle->setTag(ip.row);
    cell->setAccessoryView(toggle);
    return cell;
}

std::optional<std::string>
SettingsNotificationsAlertSetViewController::titleForHeaderInSection(ui::TableView&, int section) {
    // Only section 0 has a header: the days-and-time summary, which updateData rewrites as the
    // wheels turn.
    return section == 0 ? std::optional<std::string>(summary()) : std::nullopt;
}

std::optional<std::string>
SettingsNotificationsAlertSetViewController::titleForFooterInSection(ui::TableView&, int) {
    // The same help text is returned for every section.
    return fnd::localizedString(
        "Settings_Notifications_Alert_FooterHelp",
        "If you want to set custom alerts for an individual event, go to the Info screen "
        "for that event and override its alert settings in Edit mode.");
}

std::shared_ptr<ui::View>
SettingsNotificationsAlertSetViewController::viewForHeaderInSection(ui::TableView& table, int section) {
    return groupedSectionHeader(table, section);
}

std::optional<double>
SettingsNotificationsAlertSetViewController::heightForHeaderInSection(ui::TableView& table, int section) {
    return groupedSectionHeaderHeight(table, section);
}

std::shared_ptr<ui::View>
SettingsNotificationsAlertSetViewController::viewForFooterInSection(ui::TableView& table, int section) {
    return groupedSectionFooter(table, section);
}

std::optional<double>
SettingsNotificationsAlertSetViewController::heightForFooterInSection(ui::TableView& table, int section) {
    return groupedSectionFooterHeight(table, section);
}

// --- the wheels ---------------------------------------------------------------------------------

int SettingsNotificationsAlertSetViewController::numberOfComponentsInPickerView(ui::PickerView&) {
    // The AM/PM wheel exists only in 12-hour mode.
    return twentyFourHours_ ? 3 : 4;
}

int SettingsNotificationsAlertSetViewController::numberOfRowsInComponent(ui::PickerView&, int component) {
    switch (component) {
    case kDaysComponent:
        return dayRows();
    case kHoursComponent:
        return kHourRows;
    case kMinutesComponent:
        return kMinuteRows;
    case kPeriodComponent:
        // With a 24-hour clock the period component has no rows.
        return twentyFourHours_ ? 0 : 2;
    default:
        return 0;
    }
}

std::optional<double> SettingsNotificationsAlertSetViewController::widthForComponent(ui::PickerView&,
                                                                                     int component) {
    if (component == kDaysComponent)
        return twentyFourHours_ ? 204 : 168;
    return 40;
}

std::optional<std::string> SettingsNotificationsAlertSetViewController::titleForRow(ui::PickerView&, int row,
                                                                                    int component) {
    char text[16];
    switch (component) {
    case kDaysComponent:
        return dayTitle(row + lowestDay_);
    case kHoursComponent: {
        // In 12-hour mode a row whose value mod 12 is 0 reads 12: row 12 reads 12 and row 13 reads
        // 1; in 24-hour mode rows read 0 to 23.
        const int shown = twentyFourHours_ ? cyclic(row, 24) : (cyclic(row, 12) == 0 ? 12 : cyclic(row, 12));
        std::snprintf(text, sizeof text, "%d", shown);
        return std::string(text);
    }
    case kMinutesComponent:
        // Zero-padded five-minute steps: row 1 and row 13 both read 05.
        std::snprintf(text, sizeof text, "%02d", cyclic(row, 12) * 5);
        return std::string(text);
    case kPeriodComponent:
        // Row 0 is AM and row 1 is PM, as updateData and didSelectRow expect.
        return row == 0 ? amString_ : pmString_;
    default:
        return std::nullopt;
    }
}

std::shared_ptr<ui::View>
SettingsNotificationsAlertSetViewController::viewForRow(ui::PickerView& picker, int row, int component,
                                                        const std::shared_ptr<ui::View>&) {
    // Guards the index into kWheelLabels; the view offered for reuse is ignored, and a new one is
    // built each time.
    if (component < 0 || component > kPeriodComponent)
        return nullptr;
    // Row view and label take the width the picker gives the component, the label less its inset
    // from kWheelLabels.
    const double width = picker.widthForComponent(component);
    auto rowView = std::make_shared<ui::View>(gfx::Rect(0, 0, width, kRowViewHeight));
    rowView->setBackgroundColor(gfx::Color::clear());
    rowView->setUserInteractionEnabled(false);
    rowView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    const WheelLabel& place = kWheelLabels[component];
    auto label = std::make_shared<ui::Label>(gfx::Rect(place.x, 0, width - place.widthLess, kRowViewHeight));
    label->setBackgroundColor(gfx::Color::clear());
    label->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    label->setText(titleForRow(picker, row, component).value_or(std::string()));
    label->setTextColor(kSettingsTextColor);
    label->setShadowColor(gfx::Color::white(0.5));
    label->setShadowOffset(gfx::Size(0, 1));
    label->setLineBreakMode(gfx::LineBreakMode::Clip);
    label->setFont(gfx::Font("PTSans-Bold", place.fontSize));
    label->setTextAlignment(place.alignment);
    rowView->addSubview(label);
    return rowView;
}

void SettingsNotificationsAlertSetViewController::didSelectRow(ui::PickerView& picker, int row,
                                                               int component) {
    if (!twentyFourHours_ && component == kHoursComponent) {
        // The AM/PM wheel follows the hour wheel across noon and midnight.
        const bool pm = cyclic(row, 24) >= 12;
        // In 12-hour mode the hour wheel runs 24 rows per cycle, with rows 12 to 23 as PM;
        // crossing noon or midnight moves the period wheel, animated.
        if (pm != (picker.selectedRowInComponent(kPeriodComponent) == 1))
            picker.selectRow(pm ? 1 : 0, kPeriodComponent, true);
    } else if (!twentyFourHours_ && component == kPeriodComponent) {
        // And the hour wheel follows AM/PM to the same hour of the other half.
        const int hourRow = picker.selectedRowInComponent(kHoursComponent);
        // Moving the hour wheel 12 rows keeps the shown hour: row 24k+3 (3 AM) becomes 24k+15 (3
        // PM), and the move is not animated.
        const bool pmHalf = cyclic(hourRow, 24) >= 12;
        if (pmHalf != (row == 1))
            picker.selectRow(hourRow + (row == 1 ? 12 : -12), kHoursComponent, false);
    }
    // Reads every wheel after the follow-up moves above, so hour_ reflects the period wheel's
    // final row.
    updateData();
}

} // namespace morvaines
