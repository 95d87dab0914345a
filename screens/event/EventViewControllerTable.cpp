// What the event screen's table shows in more than one mode: the date,
// rule and alert texts, the switches, and whether a new person's row for
// adding the person to Contacts is shown.

#include "model/AlertStates.h"
#include "model/Contact.h"
#include "model/Event.h"
#include "model/Settings.h"
#include "model/TextHelpers.h"
#include "platform/contacts/AddressBook.h"
#include "platform/ui/Switch.h"
#include "screens/event/EventViewControllerParts.h"

namespace morvaines {

bool EventViewController::addToContactsRowShown() {
    if (!contact_ || contact_->source() == ContactSourceKinlink || !brandNewContact_ || addCustom_)
        return false;
    return contacts::AddressBook::authorizationStatus() == contacts::AuthorizationStatus::Authorized;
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

} // namespace morvaines
