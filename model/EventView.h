#pragma once

#include "platform/data/ManagedObject.h"
#include "platform/foundation/Result.h"

#include <memory>
#include <optional>
#include <string>

namespace data {
class ManagedObjectContext;
}

namespace morvaines {

class Event;

// The list row of an event (entity "EventView"): what lists, searches and
// the update passes fetch. Created with its event and deleted with it.
class EventView : public data::ManagedObject {
public:
    // A copy of every row attribute in another context (no event link).
    static fnd::Result<std::shared_ptr<EventView>> copyEventView(EventView& view,
                                                                 data::ManagedObjectContext& context);

    std::optional<int> eventType();
    void setEventType(std::optional<int> v);
    std::optional<std::string> name();
    // Stores a changed name and recomputes canonicalName: nil for birthdays
    // and anniversaries, else the canonical form of the event's display name.
    void setName(std::optional<std::string> v);
    std::optional<bool> hidden();
    void setHidden(std::optional<bool> v);
    std::optional<int> sortDate();
    void setSortDate(std::optional<int> v);
    std::optional<int> section();
    void setSection(std::optional<int> v);
    std::optional<int> alertState();
    void setAlertState(std::optional<int> v);
    std::optional<int> alertStateChangedDate();
    void setAlertStateChangedDate(std::optional<int> v);
    std::optional<bool> transitioning();
    void setTransitioning(std::optional<bool> v);
    std::optional<std::string> canonicalFirstName();
    void setCanonicalFirstName(std::optional<std::string> v);
    std::optional<std::string> canonicalLastName();
    void setCanonicalLastName(std::optional<std::string> v);
    std::optional<std::string> canonicalName();
    void setCanonicalName(std::optional<std::string> v);

    std::shared_ptr<Event> event();
    void setEvent(const std::shared_ptr<Event>& event);
};

} // namespace morvaines
