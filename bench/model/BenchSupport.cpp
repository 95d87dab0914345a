#include "bench/model/BenchSupport.h"

#include "model/Contact.h"
#include "model/DataModel.h"
#include "model/Event.h"
#include "model/EventView.h"
#include "model/ModelTypes.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/data/PersistentStoreCoordinator.h"
#include "platform/foundation/Environment.h"

#include <cstdlib>
#include <system_error>
#include <unistd.h>

namespace morvaines::bench {

std::shared_ptr<void>& detail::currentFixture() {
    static std::shared_ptr<void> fixture;
    return fixture;
}

const void*& detail::currentFixtureKind() {
    static const void* kind = nullptr;
    return kind;
}

void detail::endFixtureAtExit() {
    std::atexit([] {
        currentFixture().reset();
        currentFixtureKind() = nullptr;
    });
}

void setBenchEnvironment() {
    fnd::Environment env;
    env.clock = [] { return fnd::Date::fromUnixTime(1773576000.0); }; // 2026-03-15 12:00 UTC
    env.timeZone = "Europe/Prague";
    env.locale = "en_US";
    env.languages = {"en"};
    fnd::setEnvironment(env);
}

std::shared_ptr<data::ManagedObjectContext>
newBenchContext(const std::shared_ptr<data::PersistentStoreCoordinator>& coordinator) {
    auto context =
        data::ManagedObjectContext::create(data::ManagedObjectContext::ConcurrencyType::PrivateQueue);
    context->setPersistentStoreCoordinator(coordinator);
    context->setMergePolicy(data::MergePolicy::MergeByPropertyStoreTrump);
    return context;
}

ScratchFolder::ScratchFolder(const std::string& prefix)
    : path_(std::filesystem::temp_directory_path() / (prefix + "_" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void addBenchEvents(data::ManagedObjectContext& context) {
    int day = 0;
    auto nextDate = [&](int year) {
        day = (day + 37) % 365;
        return year * 10000 + (day / 31 % 12 + 1) * 100 + day % 28 + 1;
    };
    addContactsWithTwoDates(context, kBenchContacts, nextDate);
    for (int i = 0; i < kBenchOwnEvents; ++i)
        addOwnEvent(context, i, nextDate(2020));
}

void addContactsWithTwoDates(data::ManagedObjectContext& context, int count,
                             const std::function<int(int year)>& nextDate) {
    for (int i = 0; i < count; ++i) {
        auto contact = Contact::createContactWithSource(ContactSourceAddressBook, context).value();
        contact->setFirstName("First" + std::to_string(i));
        contact->setLastName("Last" + std::to_string(i));
        for (int type : {EventTypeBirthday, EventTypeAnniversary}) {
            auto event = Event::createEventInManagedObjectContext(context).value();
            event->view()->setEventType(type);
            event->setDate(nextDate(1960 + i % 50));
            // Through the contact, as the syncs link them: the row takes the
            // person's names, which the list sorts and searches by.
            contact->addEventsObject(event);
        }
    }
}

std::shared_ptr<Event> addOwnEvent(data::ManagedObjectContext& context, int i, int date) {
    auto event = Event::createEventInManagedObjectContext(context).value();
    event->view()->setEventType(EventTypeCustom);
    event->view()->setName("Own " + std::to_string(i));
    event->setDate(date);
    return event;
}

void clearRowStates(data::ManagedObjectContext& context) {
    for (auto& object : context.executeFetchRequest(data::FetchRequest(kEventViewEntity)).value()) {
        auto row = std::static_pointer_cast<EventView>(object);
        row->setAlertState(AlertStateUninitialized);
        row->setSortDate(std::nullopt);
        row->setSection(std::nullopt);
    }
    context.save().value();
}

} // namespace morvaines::bench
