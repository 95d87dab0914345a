#include "screens/main/EventListAlertButtons.h"

#include "model/Event.h"
#include "model/EventView.h"
#include "model/TextHelpers.h"
#include "platform/foundation/Localization.h"


namespace morvaines {

namespace {

std::string cleared() {
    return fnd::localizedString("EventList_AlertButton_AlertCleared", "alert cleared");
}
std::string tomorrow() {
    return fnd::localizedString("EventList_AlertButton_SnoozedUntilTomorrow", "snoozed until tomorrow");
}
std::string dayOfEvent() {
    return fnd::localizedString("EventList_AlertButton_SnoozedUntilDayOfEvent", "snoozed until day of event");
}

std::string formatNumber(const std::string& format, int n) {
    // The format is a localised "%d" text: substitute the first %d only.
    std::string out = format;
    if (auto at = out.find("%d"); at != std::string::npos) {
        out.replace(at, 2, std::to_string(n));
    }
    return out;
}

} // namespace

std::string alertButtonImageName(int displayState) {
    switch (displayState) {
    case DisplayAlertStateOff:
        return "AlertButton_Off.png";
    case DisplayAlertStateDone:
        return "AlertButton_Done.png";
    case DisplayAlertStateDayOf:
        return "AlertButton_DayOf.png";
    case DisplayAlertStateUpcoming:
    case DisplayAlertStateEarly:
        return "AlertButton_Upcoming.png";
    case DisplayAlertStateSnoozed:
        return "AlertButton_Snoozed.png";
    default:
        return {};
    }
}

std::optional<std::string> alertHelpText(int alertState, bool alert2, bool alert3, int daysUntil,
                                         int alert2Days) {
    switch (alertState) {
    case AlertStateSnoozedUntilUpcoming: {
        if (!alert2 && !alert3) {
            return cleared();
        }
        const int m = alert2 ? alert2Days : 0;
        const int d = daysUntil - m;
        if (d < 2) {
            return tomorrow();
        }
        if (m == 0) {
            return dayOfEvent();
        }
        if (m == 1) {
            return fnd::localizedString("EventList_AlertButton_SnoozedUntilDayBefore",
                                        "snoozed until the day before");
        }
        if (currentLanguageCode() == "CS") {
            return "odloženo na " + std::to_string(m) + " " + czechDayWord(static_cast<unsigned>(m)) + " předem";
        }
        return formatNumber(fnd::localizedString("EventList_AlertButton_SnoozedUntilXDaysBefore",
                                                 "snoozed until %d days before"),
                            m);
    }
    case AlertStateSnoozedUntilDayOf:
        if (!alert3) {
            return std::nullopt;
        }
        return daysUntil < 2 ? tomorrow() : dayOfEvent();
    case AlertStateCleared:
        return cleared();
    default:
        return std::nullopt;
    }
}

std::optional<std::string> helpTextForEventView(EventView& row, int alert2Days) {
    if (!row.transitioning().value_or(false) || row.section().value_or(0) != -1) {
        return std::nullopt;
    }
    auto event = row.event();
    if (!event) {
        return std::nullopt;
    }
    return alertHelpText(row.alertState().value_or(0), event->alert2(), event->alert3(), event->daysUntil(),
                         alert2Days);
}

} // namespace morvaines
