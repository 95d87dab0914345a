#pragma once

// Shared enumerations and names of the event model.
namespace morvaines {

// The kind of an event's list row (`eventType` of EventView).
enum EventType : int {
    EventTypeBirthday = 0,
    EventTypeAnniversary = 1,
    EventTypeContactDate = 2, // another labelled date of a contact
    EventTypeHoliday = 3,
    EventTypeCustom = 4, // the user's own event
};

// Where a contact comes from (`source` of Contact).
enum ContactSource : int {
    ContactSourceAddressBook = 0, // the device's Contacts
    ContactSourceManual = 1,      // entered in the application or imported
    ContactSourceKinlink = 2,     // a Kinlink friend
};
// The source of an event without contact.
inline constexpr int EventSourceNone = 99;

// The kind of event the default alert switches are kept for.
enum AlertSettingType : int {
    AlertSettingTypeAddressBook = 0,
    AlertSettingTypeKinlink = 1,
    AlertSettingTypeHoliday = 2,
    AlertSettingTypeOther = 3,
};

// `alertState` of EventView.
enum AlertState : int {
    AlertStateUninitialized = 0,
    AlertStateIdle = 1,
    AlertStateDue = 2,
    AlertStateSnoozedUntilUpcoming = 3,
    AlertStateSnoozedUntilDayOf = 4,
    AlertStateCleared = 5,
};

// What the list's alert button shows (`displayAlertState` of Event).
enum DisplayAlertState : int {
    DisplayAlertStateOff = 0,
    DisplayAlertStateDone = 1,
    DisplayAlertStateDayOf = 2,
    DisplayAlertStateUpcoming = 3,
    DisplayAlertStateEarly = 4,
    DisplayAlertStateSnoozed = 5,
    DisplayAlertStateNone = 6,
};

// Row labels of birthdays and anniversaries (the Contacts labels).
inline constexpr const char* kBirthdayLabel = "_$!<Birthday>!";
inline constexpr const char* kABPersonAnniversaryLabel = "_$!<Anniversary>!";
// The row label of a date under the Contacts "other" label.
inline constexpr const char* kABPersonOtherLabel = "_$!<Other>!";

// Entity and configuration names of the data model.
inline constexpr const char* kEventEntity = "Event";
inline constexpr const char* kEventViewEntity = "EventView";
inline constexpr const char* kImageEntity = "Image";
inline constexpr const char* kContactEntity = "Contact";
inline constexpr const char* kHolidayEntity = "Holiday";
inline constexpr const char* kHolidayGroupEntity = "HolidayGroup";
inline constexpr const char* kUserDataConfiguration = "UserData";
inline constexpr const char* kHolidaysConfiguration = "Holidays";

// User-defaults keys the model reads (written by the settings).
inline constexpr const char* kAlertEnabledKeyFormat = "Alert%1d_%1d_EventEnabled";
inline constexpr const char* kAlert1DaysKey = "Alert1Days";
inline constexpr const char* kAlert2DaysKey = "Alert2Days";
inline constexpr const char* kAlert3DaysKey = "Alert3Days";
inline constexpr const char* kDisplayDaysOnlyKey = "DisplayDaysOnly";
inline constexpr const char* kDisplayHideAgeKey = "DisplayHideAge";

} // namespace morvaines
