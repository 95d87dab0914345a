/*
 * Takes a turned-off source's data out of the store. disableContacts and disableKinlink return at
 * once; run then makes a private-queue context on the shared coordinator and runs the matching
 * InContext method there. The context is saved when it has changes, and the completion then runs
 * on the main queue. fetchContacts picks the affected contacts by source, and the helpers below
 * delete events with their rows, or whole contacts. Contacts leaving the Contacts source also
 * leave map_, and the clearCachedImages hook drops their cached pictures.
 */
#include "model/DisableSources.h"

#include "model/Contact.h"
#include "model/ContactsMap.h"
#include "model/Event.h"
#include "model/EventView.h"
#include "model/Image.h"
#include "model/ModelTypes.h"
#include "model/TextHelpers.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/data/Predicate.h"
#include "platform/device/ScopedBackgroundTask.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"

#include <optional>

namespace morvaines {

namespace {

// The event is taken out of the contact's events before the deletions, and its row is deleted
// along with it.
void deleteEventWithRow(data::ManagedObjectContext& context, Contact& contact,
                        const std::shared_ptr<Event>& event) {
    contact.removeEventsObject(event);
    if (auto view = event->view())
        context.deleteObject(view);
    context.deleteObject(event);
}

// Gives -1 when the event has no row or the row has no type. Such an event never counts as a
// birthday: disabling Contacts deletes it, and disabling Kinlink never treats it as the birthday
// to remove.
int rowType(Event& event) {
    auto view = event.view();
    return view ? view->eventType().value_or(-1) : -1;
}

// The callers walk each contact's events and their rows, so both are prefetched. A failed fetch is
// logged under `selector` and gives nullopt. Fetched objects that are not Contact are skipped.
std::optional<std::vector<std::shared_ptr<Contact>>> fetchContacts(data::ManagedObjectContext& context,
                                                                   const char* format,
                                                                   fnd::Array args,
                                                                   const char* selector) {
    data::FetchRequest request(kContactEntity, data::Predicate::parse(format, std::move(args)).value());
    request.relationshipKeyPathsForPrefetching = {"events", "events.view"};
    auto objects = context.executeFetchRequest(request);
    if (!objects) {
        logCoreDataError(kBookLogName, objects, selector);
        return std::nullopt;
    }
    std::vector<std::shared_ptr<Contact>> contacts;
    for (const auto& object : *objects)
        if (auto contact = std::dynamic_pointer_cast<Contact>(object))
            contacts.push_back(std::move(contact));
    return contacts;
}

// Deletes the events with their rows, then the picture, then the contact.
void deleteContactCompletely(data::ManagedObjectContext& context, Contact& contact) {
    for (const auto& event : contact.events())
        deleteEventWithRow(context, contact, event);
    if (auto image = contact.image())
        context.deleteObject(image);
    context.deleteObject(contact.shared_from_this());
}

} // namespace

DisableSources::DisableSources(std::shared_ptr<data::PersistentStoreCoordinator> coordinator,
                               ContactsMap& map, Hooks hooks)
    : coordinator_(std::move(coordinator)), map_(map), hooks_(std::move(hooks)) {}

void DisableSources::dropPictures(const data::ManagedObjectID& id) {
    if (hooks_.clearCachedImages)
        hooks_.clearCachedImages(id);
}

// `ok` is false only when the fetch fails; performAndWait makes the block finish before the
// return.
bool DisableSources::disableContactsInContext(data::ManagedObjectContext& context) {
    bool ok = false;
    context.performAndWait([&] {
        auto contacts = fetchContacts(context, "source == %d", {fnd::Value(ContactSourceAddressBook)},
                                      "disableContacts:");
        if (!contacts)
            return;
        ok = true;
        for (const auto& contact : *contacts) {
            map_.removeItemsForContact(*contact);
            dropPictures(contact->objectID());
            // Example: a Contacts person who is also a Kinlink friend, with a birthday and an
            // anniversary, becomes a Kinlink contact. The Contacts names, birthday and picture
            // flag are cleared, and only the birthday event is kept.
            if (contact->klID()) {
                // A Kinlink friend too: stays, with only the birthday.
                contact->setSource(ContactSourceKinlink);
                contact->setAbBirthdayMMDD(std::nullopt);
                contact->setAbFirstName(std::nullopt);
                contact->setAbHasImage(std::nullopt);
                contact->setAbLastName(std::nullopt);
                for (const auto& event : contact->events())
                    if (rowType(*event) != EventTypeBirthday)
                        deleteEventWithRow(context, *contact, event);
            } else {
                deleteContactCompletely(context, *contact);
            }
        }
    });
    return ok;
}

// Both sources are fetched, because a Contacts person may carry a Kinlink link.
bool DisableSources::disableKinlinkInContext(data::ManagedObjectContext& context) {
    bool ok = false;
    context.performAndWait([&] {
        auto contacts = fetchContacts(
            context, "(source == %d || source == %d)",
            {fnd::Value(ContactSourceKinlink), fnd::Value(ContactSourceAddressBook)}, "disableKinlink:");
        if (!contacts)
            return;
        ok = true;
        for (const auto& contact : *contacts) {
            // klAutomatchOff is cleared on every fetched contact, even one with no Kinlink
            // identity, which is then skipped.
            if (contact->klAutomatchOff())
                contact->setKlAutomatchOff(std::nullopt);
            if (!contact->klID())
                continue;
            int source = contact->source().value_or(-1);
            if (source == ContactSourceAddressBook) {
                contact->setKlID(std::nullopt);
                // Without a Contacts birthday, the birthday event came from Kinlink. Only the
                // first birthday event found is deleted.
                if (!contact->abBirthdayMMDD()) {
                    // The birthday came from Kinlink: the person in Contacts has none.
                    for (const auto& event : contact->events())
                        if (rowType(*event) == EventTypeBirthday) {
                            deleteEventWithRow(context, *contact, event);
                            break;
                        }
                }
                dropPictures(contact->objectID());
            } else if (source == ContactSourceKinlink) {
                dropPictures(contact->objectID());
                deleteContactCompletely(context, *contact);
            }
        }
    });
    return ok;
}

void DisableSources::disableContacts(std::function<void()> completion) {
    run(true, std::move(completion));
}

void DisableSources::disableKinlink(std::function<void()> completion) {
    run(false, std::move(completion));
}

void DisableSources::run(bool contacts, std::function<void()> completion) {
    auto context =
        data::ManagedObjectContext::create(data::ManagedObjectContext::ConcurrencyType::PrivateQueue);
    context->setPersistentStoreCoordinator(coordinator_);
    // On a conflict with the store, the store's value of each property wins.
    context->setMergePolicy(data::MergePolicy::MergeByPropertyStoreTrump);
    // Held until the completion has run on the main queue.
    auto task = std::make_shared<dev::ScopedBackgroundTask>();
    // The block holds `context`, so the context outlives run. It also holds `task`, which moves
    // into the main-queue block, so the background task lasts until the completion has run.
    context->perform([this, context, contacts, completion = std::move(completion), task]() mutable {
        if (contacts)
            disableContactsInContext(*context);
        else
            disableKinlinkInContext(*context);
        // A save failure is only logged. The completion still runs, as it also does after a failed
        // fetch.
        if (context->hasChanges())
            logCoreDataError(kBookLogName, context->save(),
                             contacts ? "disableContacts:" : "disableKinlink:");
        // Only disabling Contacts stops the listening for Contacts changes.
        auto stop = contacts ? hooks_.stopChangeListening : std::function<void()>();
        fnd::DispatchQueue::main()->async([stop, completion, task = std::move(task)] {
            if (stop)
                stop();
            if (completion)
                completion();
        });
    });
}

} // namespace morvaines
