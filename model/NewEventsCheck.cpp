#include "model/NewEventsCheck.h"

#include "model/ContactsMap.h"
#include "model/Event.h"
#include "model/EventView.h"
#include "model/KinlinkFriends.h"
#include "model/ModelTypes.h"
#include "model/Settings.h"
#include "model/TextHelpers.h"
#include "model/UpdatePipeline.h"
#include "model/ZoveVize.h"
#include "platform/contacts/ContactsDatabase.h"
#include "platform/data/FetchRequest.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/data/Predicate.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/TypeName.h"

#include <exception>
#include <map>
#include <memory>
#include <typeinfo>

namespace morvaines {

void ClosedKinlinkCheckSession::openActiveSessionWithoutLoginUI(const std::vector<std::string>&,
                                                                std::function<void(bool)> handler) {
    if (handler)
        handler(false);
}

void ClosedKinlinkCheckSession::startFriendsRequest(FriendsCompletion completion) {
    if (completion)
        completion(fnd::Error("Kinlink", 0, "No Kinlink session is open"));
}

namespace {

// Thrown out of a walk that must stop without an answer (the stores are
// being changed, or a fetch failed and was logged).
struct NewEventsCheckStopped {};

void logCheckException(const std::exception& e) {
    fnd::log(fnd::LogLevel::Error, "EXCEPTION (" + fnd::demangledTypeName(typeid(e)) + "): " + e.what());
}

void stopIfChangingStores(const ZoveVize& book) {
    if (book.changingPersistentStores())
        throw NewEventsCheckStopped{};
}

// The events of one context as the comparison looks them up: their dates
// by eventID, the events of rows hidden or not as the fetch chose them.
using EventDatesByID = std::map<std::optional<std::string>, std::vector<std::optional<int>>>;
// One visible row of a Contacts person: its event's eventID and date.
struct CheckedRow {
    std::optional<std::string> eventID;
    std::optional<int> date;
};
struct ContextDates {
    std::vector<CheckedRow> rows;
    EventDatesByID events;
};

std::vector<std::shared_ptr<data::ManagedObject>> fetchOrStop(data::ManagedObjectContext& context,
                                                              data::FetchRequest request) {
    auto objects = context.executeFetchRequest(request);
    if (!objects) {
        logCoreDataError(kBookLogName, objects, "checkForNewContactEvents");
        throw NewEventsCheckStopped{};
    }
    return std::move(objects).value();
}

// Reads, inside the context, the visible rows of Contacts people and the
// events that `eventFormat` keeps, by eventID.
ContextDates readDates(data::ManagedObjectContext& context, const char* eventFormat) {
    ContextDates dates;
    data::FetchRequest rows(kEventViewEntity,
                            data::Predicate::parse("hidden == NO && event.contact.source == %d",
                                                   {fnd::Value(ContactSourceAddressBook)})
                                .value());
    rows.relationshipKeyPathsForPrefetching = {"event"};
    for (const auto& object : fetchOrStop(context, std::move(rows)))
        if (auto row = std::dynamic_pointer_cast<EventView>(object))
            if (auto event = row->event())
                dates.rows.push_back({event->eventID(), event->date()});
    data::FetchRequest events(kEventEntity, data::Predicate::parse(eventFormat, {}).value());
    for (const auto& object : fetchOrStop(context, std::move(events)))
        if (auto event = std::dynamic_pointer_cast<Event>(object))
            dates.events[event->eventID()].push_back(event->date());
    return dates;
}

// Whether a row has no single event of its eventID in the other context, or
// one with another date.
bool rowsDiffer(const ZoveVize& book, const std::vector<CheckedRow>& rows, const EventDatesByID& other) {
    for (const CheckedRow& row : rows) {
        stopIfChangingStores(book);
        auto found = other.find(row.eventID);
        if (found == other.end() || found->second.size() != 1 || found->second.front() != row.date) {
            fnd::logValues(fnd::LogLevel::Debug, "checkForNewContactEvents: the event ",
                           row.eventID.value_or("(none)"), " would change");
            return true;
        }
    }
    return false;
}

} // namespace

std::optional<bool> NewEventsCheck::contactEventsChanged(ZoveVize& book) {
    try {
        stopIfChangingStores(book);
        // The Contacts as they are now, also when nobody watches their files.
        if (auto database = contacts::ContactsDatabase::shared())
            database->reloadIfChanged();
        auto stored = UpdatePipeline::makeBackgroundContext(book);
        auto trial = UpdatePipeline::makeBackgroundContext(book);
        // The sync links contacts in a copy, so the book's map stays as it is.
        std::unique_ptr<ContactsMap> map = book.contactsMap().copy();
        ContextDates trialDates, storedDates;
        std::exception_ptr failure;
        trial->performAndWait([&] {
            try {
                UpdatePipeline::trialUpdate(book, *trial, *map);
                trialDates = readDates(*trial, "view.hidden != YES");
            } catch (...) {
                failure = std::current_exception();
            }
        });
        if (failure)
            std::rethrow_exception(failure);
        stored->performAndWait([&] {
            try {
                storedDates = readDates(*stored, "view.hidden == NO");
            } catch (...) {
                failure = std::current_exception();
            }
        });
        if (failure)
            std::rethrow_exception(failure);
        // The stored rows first (a date changed, a person gone), then the
        // trial's (a new person).
        return rowsDiffer(book, storedDates.rows, trialDates.events) ||
               rowsDiffer(book, trialDates.rows, storedDates.events);
    } catch (const NewEventsCheckStopped&) {
        return std::nullopt;
    } catch (const std::exception& e) {
        logCheckException(e);
        return std::nullopt;
    }
}

std::optional<bool> NewEventsCheck::kinlinkEventsChanged(ZoveVize& book, const fnd::Array& friends) {
    try {
        stopIfChangingStores(book);
        // The saved store is read on this thread: a child of the main
        // context would read through the main context, on the main thread.
        auto context = UpdatePipeline::makeBackgroundContext(book);
        std::optional<bool> result;
        std::exception_ptr failure;
        context->performAndWait([&] {
            try {
                // The friends as the sync takes them: an entry it leaves out
                // is no new friend here either.
                fnd::Result<bool> changed = kinlinkFriendsChanged(*context, kinlinkFriendIDs(friends),
                                                                  [&] { stopIfChangingStores(book); });
                if (changed)
                    result = *changed;
            } catch (...) {
                failure = std::current_exception();
            }
        });
        if (failure)
            std::rethrow_exception(failure);
        return result;
    } catch (const NewEventsCheckStopped&) {
        return std::nullopt;
    } catch (const std::exception& e) {
        logCheckException(e);
        return std::nullopt;
    }
}

void NewEventsCheck::recordResult(ZoveVize& book, const char* key, bool changed) {
    // An answer equal to the stored flag writes nothing (and posts no change).
    if (settingBool(book.settings(), key) == changed)
        return;
    book.updateSettings([&](fnd::Dictionary& settings) {
        setSettingBool(settings, key, changed);
        setSettingBool(settings, kSettingCheckForNewShowBadge, true);
    });
}

} // namespace morvaines
