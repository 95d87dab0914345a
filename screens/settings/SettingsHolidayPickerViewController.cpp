#include "screens/settings/SettingsHolidayPickerViewController.h"

#include "analytics/Tallyo.h"
#include "model/AlertStates.h"
#include "model/Backups.h"
#include "model/Event.h"
#include "model/Holiday.h"
#include "model/HolidayChoice.h"
#include "model/ModelTypes.h"
#include "model/TextHelpers.h"
#include "model/ZoveVize.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/device/Device.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/TextLayout.h"
#include "widgets/ButtonStyle.h"
#include "widgets/ErrorAlert.h"
#include "widgets/GroupedTableViewCell.h"
#include "widgets/NavigationBarTitle.h"

#include <algorithm>
#include <cmath>

namespace morvaines {

namespace {

constexpr const char* kPickerClassName = "SettingsHolidayPickerViewController";
constexpr const char* kHolidayCellIdentifier = "HolidayCell";

// The events of a holiday in the context; none (logged) when the fetch fails.
std::optional<std::vector<std::shared_ptr<data::ManagedObject>>>
eventsOfHoliday(data::ManagedObjectContext& context, Holiday& holiday, const char* selector) {
    auto events = context.executeFetchRequest(
        data::FetchRequest(kEventEntity, holidayEventsPredicate(holiday.key().value_or(""))));
    if (!events) {
        logCoreDataError(kPickerClassName, events, selector);
        return std::nullopt;
    }
    return *std::move(events);
}

constexpr double kHolidayRowHeight = 50;
// The smallest size a holiday's name shrinks to.
constexpr double kHolidayNameMinimumFontSize = 14;

// How a holiday's name shows in a width: on one line at the row's size when
// it fits there; else wrapped at that size onto two lines; else shrunk to
// the largest size at which two lines hold it; else at the smallest size on
// the lines it needs. None of it is cut.
struct HolidayNameFit {
    double pointSize = 0;
    bool wraps = false;
};

HolidayNameFit fitHolidayName(const std::string& name, double width) {
    const gfx::Font& font = GroupedTableViewCell::titleFont();
    if (gfx::measureText(name, font).width <= width)
        return {font.pointSize, false};
    for (double size = font.pointSize; size > kHolidayNameMinimumFontSize; size -= 0.5) {
        const auto layout = gfx::TextLayout::box(name, font.withSize(size), {width, gfx::kUnbounded},
                                                 gfx::LineBreakMode::WordWrap);
        if (layout.lineCount() <= 2)
            return {size, true};
    }
    return {kHolidayNameMinimumFontSize, true};
}

void showHolidayName(ui::Label& label, const std::string& name, const HolidayNameFit& fit) {
    label.setText(name);
    label.setFont(GroupedTableViewCell::titleFont().withSize(fit.pointSize));
    label.setNumberOfLines(fit.wraps ? 0 : 1);
    label.setLineBreakMode(fit.wraps ? gfx::LineBreakMode::WordWrap : gfx::LineBreakMode::TailTruncation);
    label.setAdjustsFontSizeToFitWidth(false);
}

void tickHolidayRow(ui::TableViewCell& cell, bool chosen) {
    const auto type =
        chosen ? ui::TableViewCellAccessoryType::Checkmark : ui::TableViewCellAccessoryType::None;
    if (auto grouped = dynamic_cast<GroupedTableViewCell*>(&cell))
        grouped->setAccessoryType(type);
    else
        cell.setAccessoryType(type);
}

} // namespace

int HolidayPickerItem::compare(const HolidayPickerItem& other) const {
    if (date && other.date) {
        if (const int byDate = date->compare(*other.date); byDate != 0)
            return byDate;
    } else if (date || other.date) {
        return date ? -1 : 1;
    }
    const std::string mine = holiday ? holiday->name().value_or("") : "";
    const std::string theirs = other.holiday ? other.holiday->name().value_or("") : "";
    return mine.compare(theirs) < 0 ? -1 : mine == theirs ? 0 : 1;
}

SettingsHolidayPickerViewController::SettingsHolidayPickerViewController(
    std::shared_ptr<const SettingsServices> services, const std::vector<std::shared_ptr<Holiday>>& holidays,
    const std::vector<std::string>& otherGroupKeys, std::string holidayGroupKey)
    : SettingsPage(std::move(services), 460), holidayGroupKey_(std::move(holidayGroupKey)) {
    auto context = book().mainThreadContext();
    for (std::size_t i = 0; i < holidays.size(); ++i) {
        const auto& holiday = holidays[i];
        if (!holiday)
            continue;
        HolidayPickerItem item;
        item.holiday = holiday;
        if (i < otherGroupKeys.size() && !otherGroupKeys[i].empty())
            item.otherGroup = holidaysTableText(otherGroupKeys[i]);
        item.name = holidaysTableText(holiday->key().value_or(""));
        item.date = holiday->nextOccurrenceDate();
        const auto events =
            eventsOfHoliday(*context, *holiday, "initWithHolidays:andOtherGroupKeys:forHolidayGroup:");
        item.chosen = events && !events->empty();
        holidays_.push_back(std::move(item));
    }
    std::stable_sort(holidays_.begin(), holidays_.end(),
                     [](const HolidayPickerItem& a, const HolidayPickerItem& b) { return a.compare(b) < 0; });
}

SettingsHolidayPickerViewController::~SettingsHolidayPickerViewController() = default;

void SettingsHolidayPickerViewController::viewDidLoad() {
    SettingsPage::viewDidLoad();
    setNavigationBarTitle(*this, navigationItem().title());
    navigationItem().setLeftBarButtonItem(
        morvainesBarButtonItem(fnd::localizedString("Cancel", "Cancel"), ButtonStyleButtonItem,
                               action(&SettingsHolidayPickerViewController::cancelPressed)),
        true);
    navigationItem().setRightBarButtonItem(morvainesBarButtonItem(
        fnd::localizedString("Save", "Save"),
        dev::isPad() ? ButtonStylePopoverDoneButtonItem : ButtonStyleDarkDoneButtonItem,
        action(&SettingsHolidayPickerViewController::savePressed)));
}

// --- the table ----------------------------------------------------------------------------------

int SettingsHolidayPickerViewController::numberOfRowsInSection(ui::TableView&, int section) {
    if (section == kSelectSection)
        return 2;
    return section == kHolidaysSection ? static_cast<int>(holidays_.size()) : 0;
}

std::optional<double> SettingsHolidayPickerViewController::heightForRowAtIndexPath(ui::TableView& table,
                                                                                   const ui::IndexPath& ip) {
    if (ip.section != kHolidaysSection || ip.row < 0 || ip.row >= static_cast<int>(holidays_.size()))
        return 44;
    // A wrapped name adds the lines it takes beyond the one a row has.
    const std::string name = holidayDisplayName(*holidays_[static_cast<std::size_t>(ip.row)].holiday);
    const double width = holidayNameWidth(table);
    const HolidayNameFit fit = fitHolidayName(name, width);
    if (!fit.wraps)
        return kHolidayRowHeight;
    ui::Label label;
    showHolidayName(label, name, fit);
    const double lines = std::ceil(label.sizeThatFits(gfx::Size(width, 0)).height);
    return kHolidayRowHeight +
           std::max(0.0, lines - std::ceil(GroupedTableViewCell::titleFont().lineHeight()));
}

double SettingsHolidayPickerViewController::holidayNameWidth(ui::TableView& table) {
    const double rowWidth = table.cellWidth();
    if (rowWidth != nameWidthRow_) {
        // A row laid out as the table shows it, ticked: the narrowest a name has.
        auto row = GroupedTableViewCell::make(ui::TableViewCellStyle::Subtitle);
        row->setFrame(gfx::Rect(0, 0, rowWidth, kHolidayRowHeight));
        tickHolidayRow(*row, true);
        row->textLabel()->setText(" ");
        row->layoutIfNeeded();
        nameWidth_ = row->textLabel()->frame().width();
        nameWidthRow_ = rowWidth;
    }
    return nameWidth_;
}

std::shared_ptr<ui::TableViewCell>
SettingsHolidayPickerViewController::cellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    if (ip.section != kHolidaysSection || ip.row < 0 || ip.row >= static_cast<int>(holidays_.size())) {
        auto cell = GroupedTableViewCell::make(ui::TableViewCellStyle::Default);
        cell->textLabel()->setTextAlignment(gfx::TextAlignment::Center);
        if (ip.section == kSelectSection)
            cell->textLabel()->setText(ip.row == 0 ? fnd::localizedString("SelectAll", "Select All")
                                                   : fnd::localizedString("DeselectAll", "Deselect All"));
        return cell;
    }
    auto cell = table.dequeueReusableCell(kHolidayCellIdentifier);
    if (!cell)
        cell = GroupedTableViewCell::make(ui::TableViewCellStyle::Subtitle, kHolidayCellIdentifier);
    const HolidayPickerItem& item = holidays_[static_cast<std::size_t>(ip.row)];
    const std::string name = holidayDisplayName(*item.holiday);
    showHolidayName(*cell->textLabel(), name, fitHolidayName(name, holidayNameWidth(table)));
    cell->detailTextLabel()->setText(
        item.date ? fnd::DateFormatter::localizedString(item.date->date(), kWeekdayDayMonthYearSkeleton)
                  : "");
    tickHolidayRow(*cell, item.chosen);
    const bool free = item.isFree();
    cell->setUserInteractionEnabled(free);
    cell->setAlpha(free ? 1 : 0.5);
    cell->contentView()->setAlpha(free ? 1 : 0.5);
    if (!free) {
        cell->detailTextLabel()->setText(
            fnd::formatLocalized("Settings_Holiday_Picker_AlreadySelectedInX", "Already selected in %@",
                                 fnd::kDefaultStringsTable, {fnd::Value(*item.otherGroup)}));
        tickHolidayRow(*cell, false);
    }
    return cell;
}

void SettingsHolidayPickerViewController::didSelectRowAtIndexPath(ui::TableView& table,
                                                                  const ui::IndexPath& ip) {
    if (ip.section == kHolidaysSection && ip.row >= 0 && ip.row < static_cast<int>(holidays_.size())) {
        HolidayPickerItem& item = holidays_[static_cast<std::size_t>(ip.row)];
        item.chosen = !item.chosen;
        if (auto cell = table.cellForRowAtIndexPath(ip))
            tickHolidayRow(*cell, item.chosen);
    } else if (ip.section == kSelectSection) {
        const bool chosen = ip.row == 0;
        for (HolidayPickerItem& item : holidays_)
            if (item.isFree())
                item.chosen = chosen;
        for (const auto& cell : table.visibleCells()) {
            const auto at = table.indexPathForCell(*cell);
            if (at && at->section == kHolidaysSection &&
                holidays_[static_cast<std::size_t>(at->row)].isFree())
                tickHolidayRow(*cell, chosen);
        }
    }
    table.deselectRowAtIndexPath(ip, true);
}

// --- leaving ----------------------------------------------------------------------------------------

void SettingsHolidayPickerViewController::cancelPressed() {
    auto keep = shared_from_this();
    if (auto d = delegate_.lock())
        d->settingsHolidayPickerViewControllerDidCancel(*this);
}

void SettingsHolidayPickerViewController::savePressed() {
    analytics::Tallyo::logEvent("SettingsHolidaysPickerViewController_Saved");
    auto progress = showSettingsProgressAlert(fnd::localizedString("Settings_Sync_Saving", "Saving"));
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    auto main = fnd::DispatchQueue::main();
    main->after(kSaveStartDelay, [weak, progress, main] {
        auto self = std::static_pointer_cast<SettingsHolidayPickerViewController>(weak.lock());
        if (!self) {
            progress->dismissWithClickedButtonIndex(0, true);
            return;
        }
        auto& center = fnd::NotificationCenter::defaultCenter();
        center.post(kMorvainesBigChangeWillBeginNotification, self.get());
        main->async([weak, progress, main] {
            auto self = std::static_pointer_cast<SettingsHolidayPickerViewController>(weak.lock());
            if (!self) {
                progress->dismissWithClickedButtonIndex(0, true);
                return;
            }
            const fnd::Status saved = self->saveChoices();
            fnd::NotificationCenter::defaultCenter().post(kMorvainesBigChangeDidEndNotification, self.get());
            main->after(kSaveEndDelay, [weak, progress, saved] {
                progress->dismissWithClickedButtonIndex(0, true);
                auto self = std::static_pointer_cast<SettingsHolidayPickerViewController>(weak.lock());
                if (!self)
                    return;
                if (!saved) {
                    // Nothing was kept: the picker stays with the user's ticks.
                    displayAlertForError(self,
                                         fnd::localizedString("Settings_Holidays_NotSaved",
                                                              "The chosen holidays could not be saved."),
                                         saved.error(), true);
                    return;
                }
                if (auto d = self->delegate_.lock())
                    d->settingsHolidayPickerViewControllerDidFinish(*self);
            });
        });
    });
}

fnd::Status SettingsHolidayPickerViewController::saveChoices() {
    // The choices go to the stores from a context of their own: a save the
    // store refuses undoes them alone, never what other screens have not
    // saved yet in the main context (which takes the choices in by merging).
    auto context = book().makeOwnContext(true);
    fnd::Status saved;
    context->performAndWait([&] {
        AlertStates states(*context, AlertSettings::fromSettings(book().settings()));
        for (const HolidayPickerItem& item : holidays_) {
            if (!item.isFree())
                continue;
            const auto events = eventsOfHoliday(*context, *item.holiday, "savePressed:");
            if (!events)
                continue;
            if (!events->empty() && !item.chosen) {
                // Every event of the holiday: a holiday chosen twice stays chosen otherwise.
                for (const auto& event : *events)
                    context->deleteObject(event);
            } else if (events->empty() && item.chosen) {
                if (auto made = createChosenHolidayEvent(*context, *item.holiday, holidayGroupKey_, states);
                    !made) {
                    logCoreDataError(kPickerClassName, made, "savePressed:");
                    saved = made.error();
                    break;
                }
            }
        }
        if (saved && context->hasChanges())
            saved = context->save();
        if (!saved) {
            logCoreDataError(kPickerClassName, saved, "savePressed:");
            context->rollback();
        }
    });
    return saved;
}

} // namespace morvaines
