#include "tests/support/contacts/ContactsDatabaseTestApi.h"

#include <mutex>
#include <optional>

namespace contacts {

void ContactsDatabaseTestApi::fireExternalChange(ContactsDatabase& database) {
    std::optional<ContactsChange> change;
    {
        std::lock_guard reading(database.readMutex_);
        change = database.read(false);
    }
    database.notify(change.value_or(ContactsChange{}), nullptr);
}

bool ContactsDatabaseTestApi::peopleLetGo(const ContactsDatabase& database) {
    std::lock_guard lock(database.mutex_);
    return !database.snapshot_;
}

} // namespace contacts
