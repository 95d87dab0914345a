#pragma once

// Taking the data of the Contacts or Kinlink source out of the store when
// the user turns that source off: contacts that exist only because of it go
// with their events and pictures; contacts that also belong to the other
// source keep what the other source gives them.

#include <functional>
#include <memory>

namespace data {
class ManagedObjectContext;
class ManagedObjectID;
class PersistentStoreCoordinator;
} // namespace data

namespace morvaines {

class ContactsMap;

class DisableSources {
public:
    struct Hooks {
        // Drops the cached row pictures of a contact (the image cache's own
        // queue and lock are its business).
        std::function<void(const data::ManagedObjectID&)> clearCachedImages;
        // Stops listening for Contacts changes (run on the main queue after
        // the Contacts data is gone).
        std::function<void()> stopChangeListening;
    };

    DisableSources(std::shared_ptr<data::PersistentStoreCoordinator> coordinator, ContactsMap& map,
                   Hooks hooks);

    // Return at once; the work runs on a private context's queue inside a
    // background task; the completion (may be empty) runs on the main queue.
    void disableContacts(std::function<void()> completion);
    void disableKinlink(std::function<void()> completion);

    // The store work alone, in the given context (no save): false when the
    // fetch failed (logged, nothing touched).
    bool disableContactsInContext(data::ManagedObjectContext& context);
    bool disableKinlinkInContext(data::ManagedObjectContext& context);

private:
    void run(bool contacts, std::function<void()> completion);
    void dropPictures(const data::ManagedObjectID& id);

    std::shared_ptr<data::PersistentStoreCoordinator> coordinator_;
    ContactsMap& map_;
    Hooks hooks_;
};

} // namespace morvaines
