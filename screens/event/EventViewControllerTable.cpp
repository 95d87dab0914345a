// The event screen's table: sections and rows per mode, the cells, the
// date, rule and alert texts, row heights and what a touched row opens.

#include "model/Contact.h"
#include "model/Event.h"
#include "model/EventView.h"
#include "model/Settings.h"
#include "model/TextHelpers.h"
#include "model/ZoveVize.h"
#include "platform/contacts/AddressBook.h"
#include "platform/device/Screen.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Localization.h"
#include "platform/graphics/ImageResources.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Switch.h"
#include "screens/event/EventSheets.h"
#include "screens/event/EventViewControllerParts.h"
#include "widgets/ButtonStyle.h"
#include "widgets/GroupedTableView.h"
#include "widgets/GroupedTableViewCell.h"

namespace morvaines {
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

} // namespace

bool EventViewController::addToContactsRowShown() {
    if (!contact_ || contact_->source() == ContactSourceKinlink || !brandNewContact_ || addCustom_)
        return false;
    return contacts::AddressBook::authorizationStatus() == contacts::AuthorizationStatus::Authorized;
}

int EventViewController::numberOfSectionsInTableView(ui::TableView&) {
    return addMode_ ? 4 : 6;
}

int EventViewController::numberOfRowsInSection(ui::TableView&, int section) {
    if (!event_)
        return 0;
    if (isEditing()) {
        switch (section) {
        case 0:
            return !addMode_ && event_->isMorvainesEvent() && rowEventType() != EventTypeCustom ? 0 : 2;
        case 1:
            return addMode_ && addToContactsRowShown() ? 1 : 0;
        case 2:
            return 1;
        case 3:
            return 3;
        case 4:
            return addMode_ ? 0 : 1;
        default:
            return 0;
        }
    }
    switch (section) {
    case 0:
        return static_cast<int>(info_->addresses.size());
    case 2:
        return event_->notesHelperGet().value_or("").empty() ? 0 : 1;
    case 3:
        return 1;
    default:
        return 0;
    }
}

std::vector<std::string> EventViewController::alertLines() {
    const AlertSettings timing = AlertSettings::fromSettings(settings());
    const bool on[3] = {event_->alert1(), event_->alert2(), event_->alert3()};
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < 3; ++i)
        if (on[i])
            lines.push_back(stringForDaysBefore(timing.days[i], timing.hour[i], timing.minute[i]));
    return lines;
}

std::string EventViewController::stringForDaysBefore(int days, int hour, int minute) const {
    return alertLineText(days, alertTimeText(hour, minute));
}

void EventViewController::updateDateCell(ui::TableViewCell& cell, const MorvainesDate& date) {
    if (cell.detailTextLabel())
        cell.detailTextLabel()->setText(eventDateText(date));
}

void EventViewController::updateRepeatCell(ui::TableViewCell& cell) {
    if (cell.detailTextLabel())
        cell.detailTextLabel()->setText(repeatRuleText(event_->repeatMonth().value_or(1),
                                                       event_->repeatDay().value_or(0),
                                                       event_->repeatOrdinal().value_or(1), names_));
}

std::shared_ptr<ui::Switch> EventViewController::makeSwitch(bool on, long tag) {
    auto sw = std::make_shared<ui::Switch>();
    sw->setOnTintColor(kSwitchTint);
    sw->setOn(on);
    sw->setTag(tag);
    return sw;
}

std::shared_ptr<GroupedTableViewCell> EventViewController::infoCell(const ui::IndexPath& ip) {
    auto cell = GroupedTableViewCell::make(ui::TableViewCellStyle::Subtitle,
                                           ip.section == 0 ? "ExtraDetailsCell" : "");
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    cell->textLabel()->setFont(titleFace(*cell, 16));
    const double spacing = cell->detailTextLabel()->font().lineHeight() - 3;
    if (ip.section == 0) {
        const ContactAddress& address = info_->addresses[static_cast<std::size_t>(ip.row)];
        cell->textLabel()->setText(address.label);
        setDetailLines(*cell, {address.address1, address.address2, address.address3});
        cell->detailTextLabel()->setNumberOfLines(0);
        cell->setDetailSpacing(spacing);
        cell->imageView()->setImage(eventImage("EventInfoIcon_Address"));
        cell->setTopImageAnchorMargin(7);
    } else if (ip.section == 2) {
        cell->textLabel()->setText(fnd::localizedString("EventView_Notes", "Notes"));
        cell->imageView()->setImage(eventImage("EventInfoIcon_Notes"));
        cell->setTopImageAnchorMargin(7);
        auto notes = std::make_shared<NotesTextView>(cell->contentView()->bounds());
        notes->setTag(kNotesViewTag);
        notes->setEditable(false);
        notes->setDataDetectorTypes(~0u);
        notes->setBackgroundColor(gfx::Color::clear());
        notes->setTextColor(kNotesTextColor);
        notes->setPlaceholderColor(kLabelGrey.withAlpha(0.35));
        notes->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
        notes->setFont(kNotesFont);
        notes->setText(trimmedText(event_->notesHelperGet().value_or("")));
        cell->contentView()->addSubview(notes);
    } else {
        cell->textLabel()->setText(fnd::localizedString("EventList_AlertsSection", "Alerts"));
        cell->setDetailSpacing(spacing);
        cell->detailTextLabel()->setNumberOfLines(0);
        std::vector<std::string> lines = alertLines();
        if (lines.empty())
            lines.push_back(fnd::localizedString("EventList_NoAlertsSet", "None"));
        setDetailLines(*cell, lines);
        cell->imageView()->setImage(eventImage("EventInfoIcon_Alerts"));
        cell->setTopImageAnchorMargin(7);
    }
    return cell;
}

std::shared_ptr<ui::TableViewCell> EventViewController::editCell(ui::TableView& table,
                                                                 const ui::IndexPath& ip) {
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    auto withSelf = [weak](void (EventViewController::*action)(ui::Switch&)) {
        return [weak, action](ui::Control& sender) {
            if (auto self = std::static_pointer_cast<EventViewController>(weak.lock()))
                ((*self).*action)(static_cast<ui::Switch&>(sender));
        };
    };
    if (ip.section == 0) {
        if (ownEvent() && ip.row == 0) {
            auto cell = GroupedTableViewCell::make(ui::TableViewCellStyle::Value1);
            setDisclosure(*cell);
            cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
            cell->textLabel()->setText(fnd::localizedString("EventView_Repeat", "Repeat"));
            cell->textLabel()->setTextColor(kLabelGrey);
            cell->textLabel()->setHighlightedTextColor(kLabelGrey);
            cell->textLabel()->setAdjustsFontSizeToFitWidth(true);
            cell->textLabel()->setMinimumFontSize(15);
            auto sw = makeSwitch(event_->repeat().value_or(0) != 0, 0);
            sw->addAction(withSelf(&EventViewController::repeatChanged), ui::ControlEvent::ValueChanged);
            setAccessory(*cell, sw);
            return cell;
        }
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
        if (ownEvent()) {
            if (event_->repeat().value_or(0) != 0) {
                cell->textLabel()->setText(fnd::localizedString("EventView_Every", "Every"));
                updateRepeatCell(*cell);
            } else {
                cell->textLabel()->setText(fnd::localizedString("EventView_Date", "Date"));
                updateDateCell(*cell, MorvainesDate::morvainesDataWithInteger(event_->date().value_or(0)));
            }
        } else if (ip.row == 0) {
            cell->textLabel()->setText(fnd::localizedString("EventView_EventTypeShortName", "Type"));
            cell->detailTextLabel()->setText(typeRowText(rowEventType(), rowName()));
        } else {
            cell->textLabel()->setText(fnd::localizedString("EventView_Date", "Date"));
            updateDateCell(*cell, MorvainesDate::morvainesDataWithInteger(event_->date().value_or(0)));
        }
        return cell;
    }
    if (ip.section == 1) {
        auto cell = GroupedTableViewCell::make(ui::TableViewCellStyle::Value1);
        setDisclosure(*cell);
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        auto sw = makeSwitch(addToAddressBook_, 0);
        sw->addAction(withSelf(&EventViewController::addToAddressBookChanged),
                      ui::ControlEvent::ValueChanged);
        setAccessory(*cell, sw);
        cell->textLabel()->setText(fnd::localizedString("EventView_AddToContacts", "Add to Contacts"));
        cell->textLabel()->setAdjustsFontSizeToFitWidth(true);
        cell->textLabel()->setMinimumFontSize(15);
        return cell;
    }
    if (ip.section == 2) {
        auto cell =
            std::dynamic_pointer_cast<GroupedTableViewCell>(table.dequeueReusableCell("EditNotesCell"));
        if (!cell) {
            cell = GroupedTableViewCell::make(ui::TableViewCellStyle::Value1, "EditNotesCell");
            cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
            auto notes = std::make_shared<NotesTextView>(cell->contentView()->bounds().insetBy(6, 3));
            notes->setTag(kNotesEditorTag);
            notes->setDelegate(std::static_pointer_cast<EventViewController>(shared_from_this()));
            notes->setBackgroundColor(gfx::Color::clear());
            notes->setTextColor(kNotesTextColor);
            notes->setPlaceholder(fnd::localizedString("EventView_EnterNotesPlaceholder", "Enter notes"));
            notes->setPlaceholderColor(kLabelGrey.withAlpha(0.35));
            notes->setFont(kNotesEditorFont);
            notes->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
            cell->contentView()->addSubview(notes);
        }
        if (auto notes =
                std::dynamic_pointer_cast<NotesTextView>(cell->contentView()->viewWithTag(kNotesEditorTag)))
            notes->setText(event_->notesHelperGet().value_or(""));
        return cell;
    }
    if (ip.section == 3) {
        static const char* const keys[3][2] = {{"Alert_Name_Early", "Early Alert"},
                                               {"Alert_Name_Upcoming", "Upcoming Alert"},
                                               {"Alert_Name_DayOf", "Day Of Event Alert"}};
        const int n = ip.row;
        auto cell = GroupedTableViewCell::make(ui::TableViewCellStyle::Subtitle);
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        cell->textLabel()->setText(fnd::localizedString(keys[n][0], keys[n][1]));
        // Down to 14 pt, so the longest (the Czech day-of alert's) fits beside its switch.
        cell->textLabel()->setAdjustsFontSizeToFitWidth(true);
        cell->textLabel()->setMinimumFontSize(14);
        const bool on = n == 0 ? event_->alert1() : n == 1 ? event_->alert2() : event_->alert3();
        auto sw = makeSwitch(on, kEarlyAlertSwitchTag + n);
        sw->addAction(withSelf(&EventViewController::alertSwitchValueChanged),
                      ui::ControlEvent::ValueChanged);
        setAccessory(*cell, sw);
        const AlertSettings timing = AlertSettings::fromSettings(settings());
        const auto i = static_cast<std::size_t>(n);
        cell->detailTextLabel()->setText(
            stringForDaysBefore(timing.days[i], timing.hour[i], timing.minute[i]));
        return cell;
    }
    auto cell = table.dequeueReusableCell("DeleteButtonCell");
    if (!cell) {
        cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "DeleteButtonCell");
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        cell->setBackgroundView(std::make_shared<ui::View>());
        cell->setBackgroundColor(gfx::Color::clear());
        cell->setOpaque(false);
        auto button = std::make_shared<ui::Button>(cell->contentView()->bounds());
        button->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
        button->setTitle(fnd::localizedString("EventView_DeleteEvent", "Delete Event"));
        setMorvainesButtonStyle(*button, ButtonStyleDelete);
        button->titleLabel()->setFont(gfx::Font("PTSans-Bold", 18));
        button->setTitleShadowColor(gfx::Color::black().withAlpha(0.35));
        button->titleLabel()->setShadowOffset(gfx::Size(0, -1));
        button->addAction(
            [weak](ui::Control&) {
                if (auto self = std::static_pointer_cast<EventViewController>(weak.lock()))
                    self->deletePressed();
            },
            ui::ControlEvent::TouchUpInside);
        cell->contentView()->addSubview(button);
    }
    return cell;
}

std::shared_ptr<ui::TableViewCell> EventViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                              const ui::IndexPath& ip) {
    if (isEditing())
        return editCell(table, ip);
    return infoCell(ip);
}

double EventViewController::notesHeight() {
    const std::string notes = trimmedText(event_->notesHelperGet().value_or(""));
    if (notes.empty())
        return 31;
    return gfx::measureText(notes, kNotesFont, 240, gfx::LineBreakMode::WordWrap).height + 31;
}

std::optional<double> EventViewController::heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
    if (!isEditing()) {
        if (ip.section == 0)
            return info_->addresses[static_cast<std::size_t>(ip.row)].address3.empty() ? 63 : 80;
        if (ip.section == 2)
            return notesHeight();
        if (ip.section == 3)
            return 47 + 17 * std::max(0, static_cast<int>(alertLines().size()) - 1);
        return 44;
    }
    if (ip.section == 2)
        return 145;
    if (ip.section == 3)
        return 52;
    return 44;
}

void EventViewController::willDisplayCell(ui::TableView&, ui::TableViewCell& cell, const ui::IndexPath& ip) {
    if (isEditing() || ip.section != 2)
        return;
    if (auto notes = cell.contentView()->viewWithTag(kNotesViewTag))
        notes->setFrame(gfx::Rect(37, 16, 246, cell.contentView()->bounds().height() - 18));
}

std::optional<double> EventViewController::heightForHeaderInSection(ui::TableView& table, int section) {
    if (section == 5 && isEditing())
        return 0;
    return static_cast<GroupedTableView&>(table).sectionHeaderHeight(section);
}

std::shared_ptr<ui::View> EventViewController::viewForHeaderInSection(ui::TableView& table, int section) {
    if (section == 5 && isEditing())
        return std::make_shared<ui::View>();
    return static_cast<GroupedTableView&>(table).sectionHeader(section);
}

std::optional<double> EventViewController::heightForFooterInSection(ui::TableView& table, int section) {
    if (section == 5 && !isEditing())
        return 10;
    return static_cast<GroupedTableView&>(table).sectionFooterHeight(section);
}

std::shared_ptr<ui::View> EventViewController::viewForFooterInSection(ui::TableView& table, int section) {
    return static_cast<GroupedTableView&>(table).sectionFooter(section);
}

void EventViewController::didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    auto cell = table.cellForRowAtIndexPath(ip);
    if (!cell || cell->selectionStyle() == ui::TableViewCellSelectionStyle::None || !isEditing() ||
        ip.section != 0)
        return;
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    auto screen = [weak] { return std::static_pointer_cast<EventViewController>(weak.lock()); };
    SheetAnchor anchor;
    anchor.view = view();
    anchor.rect = table.convertRectToView(table.rectForRowAtIndexPath(ip), view().get());
    anchor.tablet = tablet();
    if (ownEvent() && event_->repeat().value_or(0) != 0) {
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
        showRepeatPickerSheet(event_->repeatMonth().value_or(1), event_->repeatDay().value_or(0),
                              event_->repeatOrdinal().value_or(1), anchor, std::move(callbacks));
        return;
    }
    if (ip.row == 1 || ownEvent()) {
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
        showDatePickerSheet(MorvainesDate::morvainesDataWithInteger(event_->date().value_or(0)),
                            event_->isMorvainesEvent() || addCustom_, anchor, std::move(callbacks));
        return;
    }
    EventTypeChoice choice;
    choice.eventType = rowEventType();
    choice.eventName = rowName();
    choice.originalEventType = originalEventType_;
    choice.originalEventName = originalEventName_;
    choice.birthdayExists = originalBirthdayExists_;
    choice.anniversaryExists = originalAnniversaryExists_;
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
    if (tablet()) {
        if (auto navigation = navigationController())
            navigation->pushViewController(typeScreen, true);
    } else {
        presentViewController(ui::NavigationController::withRoot(typeScreen), true);
    }
}

} // namespace morvaines
