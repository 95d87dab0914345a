#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace calstore {

class EventStore;

// The numbers are the platform's, which callers store in user defaults.
enum class EntityType { Event = 0, Reminder = 1 };
enum class AuthorizationStatus { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };
enum class CalendarType { Local = 0, CalDAV = 1, Exchange = 2, Subscription = 3, Birthday = 4 };
enum class SourceType { Local = 0, Exchange = 1, CalDAV = 2, MobileMe = 3, Subscribed = 4, Birthdays = 5 };

// Error domain and codes of the store (the platform's numbers).
inline constexpr const char* kErrorDomain = "EKErrorDomain";
enum ErrorCode : std::int64_t {
    kErrorEventNotMutable = 0,
    kErrorNoCalendar = 1,
    kErrorNoStartDate = 2,
    kErrorNoEndDate = 3,
    kErrorDatesInverted = 4,
    kErrorInternalFailure = 5,
    kErrorCalendarReadOnly = 6,
    kErrorObjectBelongsToDifferentStore = 11,
    kErrorEventStoreNotAuthorized = 29,
};

// An RGBA colour, components 0...1.
struct Color {
    double red = 0, green = 0, blue = 0, alpha = 1;
    bool operator==(const Color&) const = default;
};

// The account a calendar belongs to.
struct Source {
    std::string sourceIdentifier;
    std::string title;
    SourceType sourceType = SourceType::Local;
    bool operator==(const Source&) const = default;
};

// A calendar of the device: a folder of the store (see EventStore).
// Calendars handed out by one EventStore are the same objects for the same
// identifier, so callers may compare pointers; a calendar of another store
// compares equal by calendarIdentifier() only.
class Calendar {
public:
    // A new calendar, not yet saved (EventStore::saveCalendar); its
    // identifier becomes its folder's name.
    static std::shared_ptr<Calendar> calendarForEntityType(EntityType type, EventStore& store);

    const std::string& calendarIdentifier() const { return identifier_; }
    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    // A folder of calendars holds calendars of one kind: local ones, kept in
    // step with a server (if at all) by a tool of the user's choice.
    CalendarType type() const { return CalendarType::Local; }
    // Empty when the calendar has no colour of its own.
    const std::optional<Color>& color() const { return color_; }
    void setColor(std::optional<Color> color) { color_ = color; }
    // The store's folder: its path and its name.
    const Source& source() const { return source_; }
    // False for a calendar whose folder is a link or may not be written.
    bool allowsContentModifications() const { return !readOnly_; }

private:
    friend class EventStore;
    Calendar() = default;

    std::string identifier_;
    std::string title_;
    std::optional<Color> color_;
    Source source_;
    bool readOnly_ = false;
    std::uint64_t storeId_ = 0;
    bool stored_ = false; // has a folder in the store
};

} // namespace calstore
