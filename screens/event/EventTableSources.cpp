#include "screens/event/EventTableSources.h"

#include "model/AlertStates.h"
#include "model/Contact.h"
#include "model/Event.h"
#include "model/EventView.h"
#include "model/Settings.h"
#include "platform/foundation/Localization.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Switch.h"
#include "screens/event/EventSheets.h"
#include "screens/event/EventViewControllerParts.h"
#include "widgets/ButtonStyle.h"
#include "widgets/GroupedTableView.h"
#include "widgets/GroupedTableViewCell.h"

namespace morvaines::eventscreen {
namespace {

const gfx::Font kNotesFont("PTSans-Regular", 14);
const gfx::Font kNotesEditorFont("PTSans-Regular", 18);

gfx::Font titleFace(const ui::TableViewCell& cell, double size) {
    return cell.textLabel()->font().withSize(size);
}

void setDetailLines(GroupedTableViewCell& cell, const std::vector<std::string>& lines) {
    for (int i = 0; i < 3; ++i)
        cell.setDetailText(i < static_cast<int>(lines.size()) ? lines[static_cast<std::size_t>(i)] : "", i);
}

// The table edits in edit and add mode, where a cell shows its editing
// accessory: the screen's cells show the same one in both states.
void setAccessory(GroupedTableViewCell& cell, const std::shared_ptr<ui::View>& view) {
    cell.setAccessoryView(view);
    cell.setEditingAccessoryView(view);
}

void setDisclosure(GroupedTableViewCell& cell) {
    cell.setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    cell.setEditingAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
}

// The info rows' cell: a subtitle cell that can't be selected, its title at 16 pt.
std::shared_ptr<GroupedTableViewCell> infoRowCell(const std::string& reuseIdentifier) {
    auto cell = GroupedTableViewCell::make(ui::TableViewCellStyle::Subtitle, reuseIdentifier);
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    cell->textLabel()->setFont(titleFace(*cell, 16));
    return cell;
}

double detailSpacing(const GroupedTableViewCell& cell) {
    return cell.detailTextLabel()->font().lineHeight() - 3;
}

// An action of the screen for a switch's value change, while the screen lives.
ui::Control::Action switchAction(EventViewController& screen,
                                 void (EventViewController::*action)(ui::Switch&)) {
    std::weak_ptr<ui::ViewController> weak = screen.weak_from_this();
    return [weak, action](ui::Control& sender) {
        if (auto self = std::static_pointer_cast<EventViewController>(weak.lock()))
            ((*self).*action)(static_cast<ui::Switch&>(sender));
    };
}

} // namespace

// --- Every mode ---------------------------------------------------------------------------------------

std::optional<double> EventTableSource::heightForHeaderInSection(ui::TableView& table, int section) {
    return static_cast<GroupedTableView&>(table).sectionHeaderHeight(section);
}

std::shared_ptr<ui::View> EventTableSource::viewForHeaderInSection(ui::TableView& table, int section) {
    return static_cast<GroupedTableView&>(table).sectionHeader(section);
}

std::optional<double> EventTableSource::heightForFooterInSection(ui::TableView& table, int section) {
    return static_cast<GroupedTableView&>(table).sectionFooterHeight(section);
}

std::shared_ptr<ui::View> EventTableSource::viewForFooterInSection(ui::TableView& table, int section) {
    return static_cast<GroupedTableView&>(table).sectionFooter(section);
}

// --- Info -----------------------------------------------------------------------------------------------

int EventInfoTableSource::numberOfRowsInSection(ui::TableView&, int section) {
    if (!screen_.event_)
        return 0;
    switch (section) {
    case 0:
        return static_cast<int>(screen_.info_->addresses.size());
    case 2:
        return screen_.event_->notesHelperGet().value_or("").empty() ? 0 : 1;
    case 3:
        return 1;
    default:
        return 0;
    }
}

std::shared_ptr<ui::TableViewCell> EventInfoTableSource::cellForRowAtIndexPath(ui::TableView&,
                                                                               const ui::IndexPath& ip) {
    if (ip.section == 0)
        return addressCell(ip);
    if (ip.section == 2)
        return notesCell();
    return alertsCell();
}

std::shared_ptr<GroupedTableViewCell> EventInfoTableSource::addressCell(const ui::IndexPath& ip) {
    auto cell = infoRowCell("ExtraDetailsCell");
    const ContactAddress& address = screen_.info_->addresses[static_cast<std::size_t>(ip.row)];
    cell->textLabel()->setText(address.label);
    setDetailLines(*cell, {address.address1, address.address2, address.address3});
    cell->detailTextLabel()->setNumberOfLines(0);
    cell->setDetailSpacing(detailSpacing(*cell));
    cell->imageView()->setImage(eventImage("EventInfoIcon_Address"));
    cell->setTopImageAnchorMargin(7);
    return cell;
}

std::shared_ptr<GroupedTableViewCell> EventInfoTableSource::notesCell() {
    auto cell = infoRowCell("");
    cell->textLabel()->setText(fnd::localizedString("EventView_Notes", "Notes"));
    cell->imageView()->setImage(eventImage("EventInfoIcon_Notes"));
    cell->setTopImageAnchorMargin(7);
    auto notes = std::make_shared<NotesTextView>(cell->contentView()->bounds());
    notes->setTag(EventViewController::kNotesViewTag);
    notes->setEditable(false);
    notes->setDataDetectorTypes(~0u);
    notes->setBackgroundColor(gfx::Color::clear());
    notes->setTextColor(kNotesTextColor);
    notes->setPlaceholderColor(kLabelGrey.withAlpha(0.35));
    notes->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    notes->setFont(kNotesFont);
    notes->setText(trimmedText(screen_.event_->notesHelperGet().value_or("")));
    cell->contentView()->addSubview(notes);
    return cell;
}

std::shared_ptr<GroupedTableViewCell> EventInfoTableSource::alertsCell() {
    auto cell = infoRowCell("");
    cell->textLabel()->setText(fnd::localizedString("EventList_AlertsSection", "Alerts"));
    cell->setDetailSpacing(detailSpacing(*cell));
    cell->detailTextLabel()->setNumberOfLines(0);
    std::vector<std::string> lines = screen_.alertLines();
    if (lines.empty())
        lines.push_back(fnd::localizedString("EventList_NoAlertsSet", "None"));
    setDetailLines(*cell, lines);
    cell->imageView()->setImage(eventImage("EventInfoIcon_Alerts"));
    cell->setTopImageAnchorMargin(7);
    return cell;
}

double EventInfoTableSource::notesHeight() {
    const std::string notes = trimmedText(screen_.event_->notesHelperGet().value_or(""));
    if (notes.empty())
        return 31;
    return gfx::measureText(notes, kNotesFont, 240, gfx::LineBreakMode::WordWrap).height + 31;
}

std::optional<double> EventInfoTableSource::heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
    if (ip.section == 0)
        return screen_.info_->addresses[static_cast<std::size_t>(ip.row)].address3.empty() ? 63 : 80;
    if (ip.section == 2)
        return notesHeight();
    if (ip.section == 3)
        return 47 + 17 * std::max(0, static_cast<int>(screen_.alertLines().size()) - 1);
    return 44;
}

void EventInfoTableSource::willDisplayCell(ui::TableView&, ui::TableViewCell& cell, const ui::IndexPath& ip) {
    if (ip.section != 2)
        return;
    if (auto notes = cell.contentView()->viewWithTag(EventViewController::kNotesViewTag))
        notes->setFrame(gfx::Rect(37, 16, 246, cell.contentView()->bounds().height() - 18));
}

std::optional<double> EventInfoTableSource::heightForFooterInSection(ui::TableView& table, int section) {
    if (section == 5)
        return 10;
    return EventTableSource::heightForFooterInSection(table, section);
}

// --- Edit -----------------------------------------------------------------------------------------------

int EventEditTableSource::numberOfRowsInSection(ui::TableView&, int section) {
    if (!screen_.event_)
        return 0;
    switch (section) {
    case 0:
        return screen_.event_->isMorvainesEvent() && screen_.rowEventType() != EventTypeCustom ? 0 : 2;
    case 2:
        return 1;
    case 3:
        return 3;
    case 4:
        return 1;
    default:
        return 0;
    }
}

std::shared_ptr<ui::TableViewCell> EventEditTableSource::cellForRowAtIndexPath(ui::TableView& table,
                                                                               const ui::IndexPath& ip) {
    switch (ip.section) {
    case 0:
        return screen_.ownEvent() && ip.row == 0 ? repeatSwitchCell() : typeOrDateCell(table, ip);
    case 1:
        return addToContactsCell();
    case 2:
        return notesEditorCell(table);
    case 3:
        return alertSwitchCell(ip.row);
    default:
        return deleteButtonCell(table);
    }
}

std::shared_ptr<ui::TableViewCell> EventEditTableSource::repeatSwitchCell() {
    auto cell = GroupedTableViewCell::make(ui::TableViewCellStyle::Value1);
    setDisclosure(*cell);
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    cell->textLabel()->setText(fnd::localizedString("EventView_Repeat", "Repeat"));
    cell->textLabel()->setTextColor(kLabelGrey);
    cell->textLabel()->setHighlightedTextColor(kLabelGrey);
    cell->textLabel()->setAdjustsFontSizeToFitWidth(true);
    cell->textLabel()->setMinimumFontSize(15);
    auto sw = screen_.makeSwitch(screen_.event_->repeat().value_or(0) != 0, 0);
    sw->addAction(switchAction(screen_, &EventViewController::repeatChanged), ui::ControlEvent::ValueChanged);
    setAccessory(*cell, sw);
    return cell;
}

std::shared_ptr<ui::TableViewCell> EventEditTableSource::typeOrDateCell(ui::TableView& table,
                                                                        const ui::IndexPath& ip) {
    auto cell =
        std::dynamic_pointer_cast<GroupedTableViewCell>(table.dequeueReusableCell("StandardValueCell"));
    if (!cell) {
        cell = GroupedTableViewCell::make(ui::TableViewCellStyle::Value1, "StandardValueCell");
        // A long type or repeat rule (Czech ones run long) shrinks a little before it is cut.
        cell->detailTextLabel()->setAdjustsFontSizeToFitWidth(true);
        cell->detailTextLabel()->setMinimumFontSize(14);
    }
    setDisclosure(*cell);
    cell->textLabel()->setTextColor(kLabelGrey);
    Event& event = *screen_.event_;
    if (screen_.ownEvent()) {
        if (event.repeat().value_or(0) != 0) {
            cell->textLabel()->setText(fnd::localizedString("EventView_Every", "Every"));
            screen_.updateRepeatCell(*cell);
        } else {
            cell->textLabel()->setText(fnd::localizedString("EventView_Date", "Date"));
            screen_.updateDateCell(*cell, MorvainesDate::morvainesDataWithInteger(event.date().value_or(0)));
        }
    } else if (ip.row == 0) {
        cell->textLabel()->setText(fnd::localizedString("EventView_EventTypeShortName", "Type"));
        cell->detailTextLabel()->setText(typeRowText(screen_.rowEventType(), screen_.rowName()));
    } else {
        cell->textLabel()->setText(fnd::localizedString("EventView_Date", "Date"));
        screen_.updateDateCell(*cell, MorvainesDate::morvainesDataWithInteger(event.date().value_or(0)));
    }
    return cell;
}

std::shared_ptr<ui::TableViewCell> EventEditTableSource::addToContactsCell() {
    auto cell = GroupedTableViewCell::make(ui::TableViewCellStyle::Value1);
    setDisclosure(*cell);
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    auto sw = screen_.makeSwitch(screen_.addToAddressBook_, 0);
    sw->addAction(switchAction(screen_, &EventViewController::addToAddressBookChanged),
                  ui::ControlEvent::ValueChanged);
    setAccessory(*cell, sw);
    cell->textLabel()->setText(fnd::localizedString("EventView_AddToContacts", "Add to Contacts"));
    cell->textLabel()->setAdjustsFontSizeToFitWidth(true);
    cell->textLabel()->setMinimumFontSize(15);
    return cell;
}

std::shared_ptr<ui::TableViewCell> EventEditTableSource::notesEditorCell(ui::TableView& table) {
    auto cell = std::dynamic_pointer_cast<GroupedTableViewCell>(table.dequeueReusableCell("EditNotesCell"));
    if (!cell) {
        cell = GroupedTableViewCell::make(ui::TableViewCellStyle::Value1, "EditNotesCell");
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        auto notes = std::make_shared<NotesTextView>(cell->contentView()->bounds().insetBy(6, 3));
        notes->setTag(EventViewController::kNotesEditorTag);
        notes->setDelegate(std::static_pointer_cast<EventViewController>(screen_.shared_from_this()));
        notes->setBackgroundColor(gfx::Color::clear());
        notes->setTextColor(kNotesTextColor);
        notes->setPlaceholder(fnd::localizedString("EventView_EnterNotesPlaceholder", "Enter notes"));
        notes->setPlaceholderColor(kLabelGrey.withAlpha(0.35));
        notes->setFont(kNotesEditorFont);
        notes->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
        cell->contentView()->addSubview(notes);
    }
    if (auto notes = std::dynamic_pointer_cast<NotesTextView>(
            cell->contentView()->viewWithTag(EventViewController::kNotesEditorTag)))
        notes->setText(screen_.event_->notesHelperGet().value_or(""));
    return cell;
}

std::shared_ptr<ui::TableViewCell> EventEditTableSource::alertSwitchCell(int alert) {
    static const char* const keys[3][2] = {{"Alert_Name_Early", "Early Alert"},
                                           {"Alert_Name_Upcoming", "Upcoming Alert"},
                                           {"Alert_Name_DayOf", "Day Of Event Alert"}};
    auto cell = GroupedTableViewCell::make(ui::TableViewCellStyle::Subtitle);
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    cell->textLabel()->setText(fnd::localizedString(keys[alert][0], keys[alert][1]));
    // Down to 14 pt, so the longest (the Czech day-of alert's) fits beside its switch.
    cell->textLabel()->setAdjustsFontSizeToFitWidth(true);
    cell->textLabel()->setMinimumFontSize(14);
    Event& event = *screen_.event_;
    const bool on = alert == 0 ? event.alert1() : alert == 1 ? event.alert2() : event.alert3();
    auto sw = screen_.makeSwitch(on, EventViewController::kEarlyAlertSwitchTag + alert);
    sw->addAction(switchAction(screen_, &EventViewController::alertSwitchValueChanged),
                  ui::ControlEvent::ValueChanged);
    setAccessory(*cell, sw);
    const AlertSettings timing = AlertSettings::fromSettings(screen_.settings());
    const auto i = static_cast<std::size_t>(alert);
    cell->detailTextLabel()->setText(
        screen_.stringForDaysBefore(timing.days[i], timing.hour[i], timing.minute[i]));
    return cell;
}

std::shared_ptr<ui::TableViewCell> EventEditTableSource::deleteButtonCell(ui::TableView& table) {
    auto cell = table.dequeueReusableCell("DeleteButtonCell");
    if (!cell)
        cell = makeDeleteButtonCell();
    // A deletion a read-only address book would refuse is not offered; the
    // section's footer says why.
    if (auto button = std::dynamic_pointer_cast<ui::Button>(
            cell->viewWithTag(EventViewController::kDeleteEventButtonTag)))
        setMorvainesButtonEnabled(*button, !screen_.readOnlyBookOfDeletion());
    return cell;
}

std::optional<std::string> EventEditTableSource::titleForFooterInSection(ui::TableView&, int section) {
    const auto& readOnly = screen_.readOnlyBookOfDeletion();
    if (section != kDeleteSection || !readOnly)
        return std::nullopt;
    return fnd::formatLocalized("EventView_DeleteReadOnly",
                                "This date is on the person's card in the read-only address book \"%@\", "
                                "so it can't be deleted here.",
                                fnd::kDefaultStringsTable, {fnd::Value(*readOnly)});
}

std::shared_ptr<ui::TableViewCell> EventEditTableSource::makeDeleteButtonCell() {
    auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "DeleteButtonCell");
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    cell->setBackgroundView(std::make_shared<ui::View>());
    cell->setBackgroundColor(gfx::Color::clear());
    cell->setOpaque(false);
    auto button = std::make_shared<ui::Button>(cell->contentView()->bounds());
    button->setTag(EventViewController::kDeleteEventButtonTag);
    button->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    button->setTitle(fnd::localizedString("EventView_DeleteEvent", "Delete Event"));
    setMorvainesButtonStyle(*button, ButtonStyleDelete);
    button->titleLabel()->setFont(gfx::Font("PTSans-Bold", 18));
    button->setTitleShadowColor(gfx::Color::black().withAlpha(0.35));
    button->titleLabel()->setShadowOffset(gfx::Size(0, -1));
    std::weak_ptr<ui::ViewController> weak = screen_.weak_from_this();
    button->addAction(
        [weak](ui::Control&) {
            if (auto self = std::static_pointer_cast<EventViewController>(weak.lock()))
                self->deletePressed();
        },
        ui::ControlEvent::TouchUpInside);
    cell->contentView()->addSubview(button);
    return cell;
}

std::optional<double> EventEditTableSource::heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
    if (ip.section == 2)
        return 145;
    if (ip.section == 3)
        return 52;
    return 44;
}

std::optional<double> EventEditTableSource::heightForHeaderInSection(ui::TableView& table, int section) {
    if (section == 5)
        return 0;
    return EventTableSource::heightForHeaderInSection(table, section);
}

std::shared_ptr<ui::View> EventEditTableSource::viewForHeaderInSection(ui::TableView& table, int section) {
    if (section == 5)
        return std::make_shared<ui::View>();
    return EventTableSource::viewForHeaderInSection(table, section);
}

void EventEditTableSource::didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    auto cell = table.cellForRowAtIndexPath(ip);
    if (!cell || cell->selectionStyle() == ui::TableViewCellSelectionStyle::None || ip.section != 0)
        return;
    SheetAnchor anchor;
    anchor.view = screen_.view();
    anchor.rect = table.convertRectToView(table.rectForRowAtIndexPath(ip), screen_.view().get());
    anchor.tablet = screen_.tablet();
    if (screen_.ownEvent() && screen_.event_->repeat().value_or(0) != 0)
        showRepeatPicker(anchor);
    else if (ip.row == 1 || screen_.ownEvent())
        showDatePicker(anchor);
    else
        showTypeScreen();
}

namespace {

// The screen, for callbacks that may come after it is gone.
std::function<std::shared_ptr<EventViewController>()> screenWhileAlive(EventViewController& screen) {
    std::weak_ptr<ui::ViewController> weak = screen.weak_from_this();
    return [weak] { return std::static_pointer_cast<EventViewController>(weak.lock()); };
}

} // namespace

void EventEditTableSource::showRepeatPicker(const SheetAnchor& anchor) {
    auto screen = screenWhileAlive(screen_);
    RepeatPickerSheetCallbacks callbacks;
    callbacks.willShow = [screen](double h) {
        if (auto s = screen())
            s->repeatPickerWillShow(h);
    };
    callbacks.valueChanged = [screen](int month, int day, int ordinal) {
        if (auto s = screen())
            s->repeatPickerSheetValueChanged(month, day, ordinal);
    };
    callbacks.didDismiss = [screen] {
        if (auto s = screen())
            s->repeatPickerSheetDidDismiss();
    };
    Event& event = *screen_.event_;
    showRepeatPickerSheet(event.repeatMonth().value_or(1), event.repeatDay().value_or(0),
                          event.repeatOrdinal().value_or(1), anchor, std::move(callbacks));
}

void EventEditTableSource::showDatePicker(const SheetAnchor& anchor) {
    auto screen = screenWhileAlive(screen_);
    DatePickerSheetCallbacks callbacks;
    callbacks.willShow = [screen](double h) {
        if (auto s = screen())
            s->datePickerWillShow(h);
    };
    callbacks.valueChanged = [screen](const MorvainesDate& date) {
        if (auto s = screen())
            s->datePickerSheetValueChanged(date);
    };
    callbacks.didDismiss = [screen] {
        if (auto s = screen())
            s->datePickerSheetDidDismiss();
    };
    Event& event = *screen_.event_;
    showDatePickerSheet(MorvainesDate::morvainesDataWithInteger(event.date().value_or(0)),
                        event.isMorvainesEvent() || screen_.addCustom_, anchor, std::move(callbacks));
}

void EventEditTableSource::showTypeScreen() {
    auto screen = screenWhileAlive(screen_);
    EventTypeChoice choice;
    choice.eventType = screen_.rowEventType();
    choice.eventName = screen_.rowName();
    choice.originalEventType = screen_.originalEventType_;
    choice.originalEventName = screen_.originalEventName_;
    choice.birthdayExists = screen_.originalBirthdayExists_;
    choice.anniversaryExists = screen_.originalAnniversaryExists_;
    EventTypeCallbacks callbacks;
    callbacks.didFinish = [screen](int type, const std::string& name) {
        if (auto s = screen())
            s->eventTypeViewControllerDidFinish(type, name);
    };
    callbacks.didCancel = [screen] {
        if (auto s = screen())
            s->eventTypeViewControllerDidCancel();
    };
    auto typeScreen = makeEventTypeViewController(choice, std::move(callbacks));
    if (screen_.tablet()) {
        if (auto navigation = screen_.navigationController())
            navigation->pushViewController(typeScreen, true);
    } else {
        screen_.presentViewController(ui::NavigationController::withRoot(typeScreen), true);
    }
}

// --- Add ------------------------------------------------------------------------------------------------

int EventAddTableSource::numberOfRowsInSection(ui::TableView& table, int section) {
    if (!screen_.event_)
        return 0;
    if (section == 0)
        return 2;
    if (section == 1)
        return screen_.addToContactsRowShown() ? 1 : 0;
    return EventEditTableSource::numberOfRowsInSection(table, section);
}

} // namespace morvaines::eventscreen
