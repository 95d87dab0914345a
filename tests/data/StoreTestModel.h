/*
 * Builds a small object model split over two store configurations and a gtest fixture that opens
 * one store per configuration in a temporary folder. `sharedModel` builds one finalized model and
 * hands that same model to every fixture. `SetUp` attaches both stores to a new coordinator and
 * creates a main-queue context, and every helper relies on that having run. `addContact` inserts a
 * linked Contact, Event and EventView graph without saving it. `fetch` and `strings` turn a
 * predicate format into results and the results into comparable string lists.
 */
#pragma once

#include "platform/data/ManagedObjectContext.h"
#include "platform/data/PersistentStoreCoordinator.h"
#include "tests/support/ResultAssertions.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <memory>

namespace storetest {

// The application's shape in small: Contact -< Event -- EventView, Event --
// Image, in configuration "UserData"; Holiday >-< HolidayGroup in "Holidays".
// `earlierVersions`: the version hashes of earlier versions it reads.
inline std::shared_ptr<const data::ManagedObjectModel>
makeModel(const std::vector<std::string>& earlierVersions = {}) {
    using data::AttributeType;
    using data::DeleteRule;
    // The model is built mutable here and is only handed out as const once `finalize` has run.
    auto m = std::make_shared<data::ManagedObjectModel>();
    // Each relationship names its inverse on the destination entity; for example, Contact.events
    // pairs with Event.contact.
    m->addEntity("Contact")
        .addAttribute("contactID", AttributeType::String, true)
        .addAttribute("source", AttributeType::Integer16, true)
        .addAttribute("firstName", AttributeType::String)
        .addAttribute("lastName", AttributeType::String)
        .addAttribute("hidden", AttributeType::Boolean)
        .addAttribute("klID", AttributeType::String, true)
        .addToMany("events", "Event", "contact", DeleteRule::Cascade)
        .addToOne("image", "Image", "contact", DeleteRule::Cascade);
    m->addEntity("Event")
        .addAttribute("eventID", AttributeType::String, true)
        .addAttribute("date", AttributeType::Integer32)
        .addAttribute("notes", AttributeType::String)
        .addToOne("contact", "Contact", "events", DeleteRule::Nullify)
        .addToOne("view", "EventView", "event", DeleteRule::Cascade)
        .addToOne("image", "Image", "event", DeleteRule::Nullify);
    m->addEntity("EventView")
        .addAttribute("name", AttributeType::String)
        .addAttribute("hidden", AttributeType::Boolean)
        .addAttribute("sortDate", AttributeType::Integer32)
        .addAttribute("section", AttributeType::Integer32)
        .addAttribute("alertState", AttributeType::Integer16, true)
        .addAttribute("canonicalName", AttributeType::String)
        .addToOne("event", "Event", "view", DeleteRule::Nullify)
        .addIndex({"hidden", "sortDate"});
    m->addEntity("Image")
        .addAttribute("image", AttributeType::Transformable, false, "TestImageTransformer")
        .addAttribute("taken", AttributeType::Date)
        .addAttribute("scale", AttributeType::Double)
        .addToOne("contact", "Contact", "image", DeleteRule::Nullify)
        .addToOne("event", "Event", "image", DeleteRule::Nullify);
    m->addEntity("Holiday")
        .addAttribute("key", AttributeType::String, true)
        .addAttribute("name", AttributeType::String)
        .addToMany("groups", "HolidayGroup", "holidays", DeleteRule::Nullify);
    // Deleting a group is governed by Deny, while deleting a holiday only nullifies its side of
    // the many-to-many link.
    m->addEntity("HolidayGroup")
        .addAttribute("key", AttributeType::String)
        .addAttribute("name", AttributeType::String)
        .addAttribute("type", AttributeType::Integer16)
        .addAttribute("homeCountry", AttributeType::Boolean)
        .addToMany("holidays", "Holiday", "groups", DeleteRule::Deny);
    // These configuration names are the ones `SetUp` passes to `addPersistentStore`, so each
    // entity lands in one store file.
    m->addConfiguration("UserData", {"Contact", "Event", "EventView", "Image"});
    m->addConfiguration("Holidays", {"Holiday", "HolidayGroup"});
    for (const auto& version : earlierVersions)
        m->addEarlierVersion(version);
    // A failed finalize is recorded as a test failure, but the model is still returned.
    EXPECT_TRUE(testsupport::succeeded(m->finalize()));
    return m;
}

inline std::shared_ptr<const data::ManagedObjectModel> sharedModel() {
    // A function-local static is initialised once, on the first call, with no earlier versions;
    // every later call returns the same model.
    static auto model = makeModel();
    return model;
}

using Ctx = data::ManagedObjectContext;
using ObjectPtr = std::shared_ptr<data::ManagedObject>;

// A coordinator with a user store and a holiday store in a temporary folder.
class StoreFixture : public testing::Test {
protected:
    // A failed ASSERT_TRUE returns from SetUp early, so later members such as `context` stay null.
    void SetUp() override {
        coordinator = std::make_shared<data::PersistentStoreCoordinator>(sharedModel());
        auto user = coordinator->addPersistentStore("UserData", dir / "user.storedata");
        ASSERT_TRUE(testsupport::succeeded(user));
        userStore = *user;
        auto holidays = coordinator->addPersistentStore("Holidays", dir / "holidays.storedata");
        ASSERT_TRUE(testsupport::succeeded(holidays));
        holidayStore = *holidays;
        context = makeContext(Ctx::ConcurrencyType::MainQueue);
    }

    std::shared_ptr<Ctx> makeContext(Ctx::ConcurrencyType type) {
        auto c = Ctx::create(type);
        // Every context made here shares the fixture's coordinator and therefore both stores.
        c->setPersistentStoreCoordinator(coordinator);
        return c;
    }

    // A contact with one event and its row.
    ObjectPtr addContact(Ctx& ctx, const std::string& first, const std::string& last, int source,
                         int sortDate = 20260401, bool hidden = false) {
        // The objects are only inserted into `ctx`; nothing here saves them.
        auto c = ctx.insertNewObject("Contact").value();
        c->setString("firstName", first);
        c->setString("lastName", last);
        c->setInteger("source", source);
        c->setBool("hidden", hidden);
        auto e = ctx.insertNewObject("Event").value();
        // For "Ann" and "Lee" the ID is "AnnLee" and the view's name below is "Ann Lee"; adding
        // the same names twice gives two events with the same ID.
        e->setString("eventID", first + last);
        e->setInteger("date", sortDate);
        e->setObject("contact", c);
        auto v = ctx.insertNewObject("EventView").value();
        v->setString("name", first + " " + last);
        v->setBool("hidden", hidden);
        v->setInteger("sortDate", sortDate);
        v->setInteger("alertState", 0);
        v->setObject("event", e);
        return c;
    }

    std::vector<ObjectPtr> fetch(Ctx& ctx, const std::string& entity, const std::string& format = {},
                                 fnd::Array args = {}, std::vector<data::SortDescriptor> sort = {}) {
        data::FetchRequest r(entity);
        // An empty format leaves the request without a predicate, so every object of the entity is
        // fetched.
        if (!format.empty()) {
            auto predicate = data::Predicate::parse(format, std::move(args));
            EXPECT_TRUE(testsupport::succeeded(predicate));
            // If parsing fails, the failure is recorded and the request runs unfiltered.
            r.predicate = predicate.valueOr(nullptr);
        }
        r.sortDescriptors = std::move(sort);
        auto out = ctx.executeFetchRequest(r);
        EXPECT_TRUE(testsupport::succeeded(out));
        // A failed fetch is recorded and returns an empty list.
        return out.valueOr({});
    }

    static std::vector<std::string> strings(const std::vector<ObjectPtr>& objects, const std::string& key) {
        std::vector<std::string> out;
        for (const auto& o : objects)
            out.push_back(o->stringValue(key).value_or("<nil>"));
        return out;
    }

    // Members are destroyed in reverse order, so the folder is removed only after the context,
    // stores and coordinator held here are released.
    testsupport::TempDir dir;
    std::shared_ptr<data::PersistentStoreCoordinator> coordinator;
    std::shared_ptr<data::SqliteStore> userStore, holidayStore;
    std::shared_ptr<Ctx> context;
};

} // namespace storetest
