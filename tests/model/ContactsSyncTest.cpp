#include "model/ContactsSync.h"

#include "model/AlertStates.h"
#include "model/ContactsMap.h"
#include "model/DisableSources.h"
#include "model/ModelTypes.h"
#include "model/TextHelpers.h"
#include "model/UpdateMark.h"
#include "platform/contacts/AddressBook.h"
#include "platform/contacts/ContactsDatabase.h"
#include "platform/data/Predicate.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "tests/model/ModelTestSupport.h"
#include "tests/support/ResultAssertions.h"
#include "tests/support/contacts/ContactsDatabaseTestApi.h"
#include "tests/support/foundation/RunLoopTestApi.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <sqlite3.h>
#include <sstream>

using namespace morvaines;
namespace fs = std::filesystem;

namespace {

const std::string kAnnaUID = "A0000000-0000-4000-8000-000000000001";
const std::string kBobUID = "A0000000-0000-4000-8000-000000000002";
const std::string kDanaUID = "A0000000-0000-4000-8000-000000000004";
const std::string kEveUID = "A0000000-0000-4000-8000-000000000005";

std::string card(const std::string& uid, const std::string& first, const std::string& last,
                 const std::string& birthday, const std::string& extra = {}) {
    std::string s = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:" + last + ";" + first + ";;;\r\nFN:" + first + " " +
                    last + "\r\nUID:" + uid + "\r\n";
    if (!birthday.empty())
        s += "BDAY;VALUE=date:" + birthday + "\r\n";
    return s + extra + "END:VCARD\r\n";
}

const std::string kNoYearBirthday = "BDAY;X-APPLE-OMIT-YEAR=1604:1604-11-02\r\n";
const std::string kAnniversary = "item1.X-ABDATE:2010-06-19\r\nitem1.X-ABLabel:_$!<Anniversary>!$_\r\n";
const std::string kNameDay =
    "item2.X-ABDATE;X-APPLE-OMIT-YEAR=1604:1604-07-26\r\nitem2.X-ABLabel:Name day\r\n";

// A Contacts folder with two sources ("Local", nameless, and "Work", a
// named Exchange source) shared as the device's Contacts, a map file in the
// store folder and a sync over the store context.
class ContactsSyncTest : public modeltest::StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        fnd::RunLoopTestApi::reset(fnd::RunLoop::main());
        fnd::RunLoop::main().bindToCurrentThread();
        writeSource("Local", std::nullopt, contacts::kSourceTypeLocal);
        writeSource("Work", "Work", contacts::kSourceTypeExchange);
        map_ = std::make_unique<ContactsMap>(mapFile());
        map_->setup();
    }
    void TearDown() override {
        contacts::ContactsDatabase::setShared(nullptr);
        db_.reset();
        fnd::RunLoopTestApi::reset(fnd::RunLoop::main());
        StoreFixture::TearDown();
    }

    fs::path root() const { return dir_.path() / "Contacts"; }
    fs::path mapFile() const { return dir_.path() / "LocalAddressBook.mapping"; }

    void writeSource(const std::string& folder, const std::optional<std::string>& name, int type) {
        fs::create_directories(root() / folder);
        fnd::Dictionary d;
        if (name)
            d.set("Name", *name);
        d.set("Type", type);
        ASSERT_TRUE(fnd::PropertyList::writeFile(root() / folder / "Source.plist", fnd::Value(d),
                                                 fnd::PropertyListFormat::Xml));
    }
    void writeCard(const std::string& folder, const std::string& file, const std::string& text) {
        testsupport::writeFile(root() / folder / file, text);
    }

    // Opens the folder (first call) or rereads it.
    void openContacts() {
        if (db_) {
            db_->reloadIfChanged();
            return;
        }
        auto opened = contacts::ContactsDatabase::open(root(), dir_.path() / "ContactsState");
        ASSERT_TRUE(testsupport::succeeded(opened));
        db_ = *opened;
        db_->setAuthorizationStatus(contacts::AuthorizationStatus::Authorized);
        contacts::ContactsDatabase::setShared(db_);
    }

    // The "AddressBookGroups" entries of the named source folders.
    fnd::Value groupsFor(const std::vector<std::string>& folders) {
        openContacts();
        fnd::Array entries;
        for (const auto& source : db_->snapshot()->sources()) {
            if (std::find(folders.begin(), folders.end(), source.path.filename().string()) != folders.end())
                entries.push_back(addressBookGroupEntry(source));
        }
        return fnd::Value(entries);
    }

    ContactsSyncResult sync(const fnd::Value& groups, ContactsMap* map = nullptr,
                            bool writesMapInBackground = false) {
        openContacts();
        ContactsSync sync(*context_, map ? *map : *map_, groups, [this](Event&) { ++sortDateUpdates_; });
        sync.setWritesMapInBackground(writesMapInBackground);
        return sync.syncWithAddressBook();
    }
    void save() {
        fnd::Error error;
        ASSERT_TRUE(testsupport::succeeded(context_->save()));
    }

    std::vector<std::shared_ptr<Contact>> contactsWhere(const std::string& format,
                                                        fnd::Array args) {
        std::vector<std::shared_ptr<Contact>> result;
        for (auto& o : context_
                           ->executeFetchRequest(data::FetchRequest(
                               kContactEntity, data::Predicate::parse(format, std::move(args)).value()))
                           .value())
            result.push_back(std::dynamic_pointer_cast<Contact>(o));
        return result;
    }
    std::shared_ptr<Contact> contactNamed(const std::string& first) {
        auto found = contactsWhere("firstName == %@", {fnd::Value(first)});
        EXPECT_LE(found.size(), 1u) << first;
        return found.empty() ? nullptr : found.front();
    }
    std::int64_t count(const char* entity) {
        return context_->countForFetchRequest(data::FetchRequest(entity)).valueOr(-1);
    }
    // Row name -> event date.
    static std::map<std::string, int> dates(Contact& contact) {
        std::map<std::string, int> out;
        for (const auto& e : contact.events())
            out[e->view()->name().value_or("?")] = e->date().value_or(0);
        return out;
    }
    static bool allRowsHidden(Contact& contact) {
        for (const auto& e : contact.events())
            if (!e->view()->hidden().value_or(false))
                return false;
        return !contact.events().empty();
    }

    // The contacts of `context` with their events, rows and links, without
    // the random contactIDs.
    static std::string storeContents(data::ManagedObjectContext& context, ContactsMap& map) {
        std::vector<std::string> lines;
        for (const auto& object : context.executeFetchRequest(data::FetchRequest(kContactEntity)).value()) {
            auto contact = std::dynamic_pointer_cast<Contact>(object);
            if (contact->isDeleted())
                continue;
            std::ostringstream line;
            line << contact->firstName().value_or("-") << '|' << contact->lastName().value_or("-") << '|'
                 << contact->source().value_or(-1) << "|hidden " << contact->hidden().value_or(false)
                 << "|missing " << contact->missing().value_or(false) << '|'
                 << contact->abBirthdayMMDD().value_or("-") << "|image "
                 << contact->abHasImage().value_or(false) << "|record " << map.recordIDForContact(*contact)
                 << '|' << map.identityForContactID(contact->contactID().value_or("")).value_or("-");
            std::vector<std::string> events;
            for (const auto& e : contact->events())
                events.push_back(std::to_string(e->view()->eventType().value_or(-1)) + ' ' +
                                 e->view()->name().value_or("-") + ' ' +
                                 std::to_string(e->date().value_or(0)) + " state " +
                                 std::to_string(e->view()->alertState().value_or(-1)) + " hidden " +
                                 std::to_string(e->view()->hidden().value_or(false)));
            std::sort(events.begin(), events.end());
            for (const auto& e : events)
                line << "\n    " << e;
            lines.push_back(line.str());
        }
        std::sort(lines.begin(), lines.end());
        std::string out = std::to_string(map.entryCount()) + " map entries";
        for (const auto& l : lines)
            out += "\n" + l;
        return out;
    }

    std::shared_ptr<contacts::ContactsDatabase> db_;
    std::unique_ptr<ContactsMap> map_;
    int sortDateUpdates_ = 0;
};

TEST_F(ContactsSyncTest, FirstSyncBringsPeopleOfSelectedSourcesAndUnchangedResyncChangesNothing) {
    writeCard("Local", "people.vcf",
              card(kAnnaUID, "Anna", "Novák", "1985-03-15", kAnniversary + kNameDay) +
                  card(kBobUID, "Bob", "Smith", "", kNoYearBirthday));
    writeCard("Work", "eve.vcf", card(kEveUID, "Eve", "Black", "1990-01-02"));
    fnd::Value groups = groupsFor({"Local"});

    ContactsSyncResult first = sync(groups);
    EXPECT_TRUE(first.ran);
    EXPECT_EQ(first.created, 2);
    EXPECT_TRUE(first.mapWritten);
    auto anna = contactNamed("Anna");
    auto bob = contactNamed("Bob");
    ASSERT_TRUE(anna && bob);
    EXPECT_FALSE(contactNamed("Eve")) << "Work is not selected";
    EXPECT_EQ(anna->source(), ContactSourceAddressBook);
    EXPECT_EQ(anna->lastName(), "Novák");
    EXPECT_EQ(anna->abBirthdayMMDD(), "0315");
    EXPECT_EQ(dates(*anna), (std::map<std::string, int>{{kBirthdayLabel, 19850315},
                                                        {kABPersonAnniversaryLabel, 20100619},
                                                        {"Name day", 16040726}}));
    for (const auto& e : anna->events()) {
        EXPECT_EQ(e->view()->alertState(), AlertStateUninitialized);
        EXPECT_EQ(e->view()->canonicalLastName(), canonicalVersion("Novák"));
        EXPECT_FALSE(e->view()->hidden().value_or(true));
    }
    // Without a year the date is kept in the no-year year: no age.
    EXPECT_EQ(dates(*bob), (std::map<std::string, int>{{kBirthdayLabel, 16041102}}));
    EXPECT_EQ(bob->abBirthdayMMDD(), "1102");

    auto onFile = fnd::PropertyList::readFile(mapFile());
    ASSERT_TRUE(onFile && onFile->isDictionary());
    EXPECT_EQ(onFile->asDictionary().size(), 4u);
    EXPECT_EQ((*onFile)[*anna->contactID()].asInteger(), map_->recordIDForContact(*anna));
    save();

    std::string mapBefore = testsupport::readFile(mapFile());
    ContactsSyncResult second = sync(groups);
    EXPECT_TRUE(second.ran);
    EXPECT_EQ(second.created, 0);
    EXPECT_FALSE(second.mapWritten);
    EXPECT_FALSE(context_->hasChanges()) << "an unchanged re-sync changes nothing";
    EXPECT_EQ(testsupport::readFile(mapFile()), mapBefore);
    EXPECT_EQ(sortDateUpdates_, 0);
}

TEST_F(ContactsSyncTest, EditsAdditionsRemovalsAndSourcesSwitchedOffShowUpAfterTheNextSync) {
    writeCard("Local", "anna.vcf", card(kAnnaUID, "Anna", "Novák", "1985-03-15", kNameDay));
    writeCard("Local", "bob.vcf", card(kBobUID, "Bob", "Smith", "1970-05-05"));
    writeCard("Work", "eve.vcf", card(kEveUID, "Eve", "Black", "1990-01-02"));
    sync(groupsFor({"Local", "Work"}));
    save();
    ASSERT_TRUE(contactNamed("Eve"));
    auto eveEvents = contactNamed("Eve")->events().size();

    // Anna's birthday moves and her name day goes; Dana comes; Bob goes;
    // Work is switched off.
    writeCard("Local", "anna.vcf", card(kAnnaUID, "Anna", "Novák", "1985-03-16"));
    writeCard("Local", "dana.vcf", card(kDanaUID, "Dana", "White", "2000-02-29"));
    fs::remove(root() / "Local" / "bob.vcf");
    ContactsSyncResult result = sync(groupsFor({"Local"}));
    EXPECT_EQ(result.created, 1);
    save();

    auto anna = contactNamed("Anna");
    EXPECT_EQ(dates(*anna), (std::map<std::string, int>{{kBirthdayLabel, 19850316}}));
    EXPECT_EQ(anna->abBirthdayMMDD(), "0316");
    EXPECT_EQ(sortDateUpdates_, 1) << "the changed birthday gets a new sort date";
    ASSERT_TRUE(contactNamed("Dana"));
    EXPECT_EQ(dates(*contactNamed("Dana")), (std::map<std::string, int>{{kBirthdayLabel, 20000229}}));

    auto bob = contactNamed("Bob");
    ASSERT_TRUE(bob) << "a contact is never deleted only because its person is gone";
    EXPECT_TRUE(bob->missing().value_or(false));
    EXPECT_TRUE(allRowsHidden(*bob));
    EXPECT_EQ(map_->recordIDForContact(*bob), contacts::kInvalidRecordID);

    // Outside the selected sources the person is not found: hidden and
    // unlinked, with its events kept.
    auto eve = contactNamed("Eve");
    EXPECT_TRUE(eve->hidden().value_or(false));
    EXPECT_TRUE(allRowsHidden(*eve));
    EXPECT_EQ(eve->events().size(), eveEvents);

    writeCard("Local", "bob2.vcf",
              card("A0000000-0000-4000-8000-00000000000B", "Bob", "Smith", "1970-05-05"));
    // Bob comes back (found by name) and Work is switched on again.
    sync(groupsFor({"Local", "Work"}));
    EXPECT_FALSE(bob->missing().value_or(true));
    EXPECT_FALSE(allRowsHidden(*bob));
    EXPECT_FALSE(eve->hidden().value_or(true));
    EXPECT_FALSE(eve->missing().value_or(true));
    EXPECT_FALSE(allRowsHidden(*eve));
    EXPECT_EQ(count(kContactEntity), 4) << "nobody is created twice";
}

// The IDs a sync reports are what it left unsaved in the context, as the
// context tells its contacts and events (a changed row counts for its
// event); a change made before the sync is not the sync's.
TEST_F(ContactsSyncTest, ReportedChangesAreExactlyTheContactsAndEventsTheSyncTouched) {
    using IDs = std::set<data::ManagedObjectID>;
    struct Touched {
        IDs insertedContacts, updatedContacts, deletedContacts, insertedEvents, updatedEvents, deletedEvents;
        bool operator==(const Touched&) const = default;
    };
    auto reported = [](const ContactsSyncChanges& c) {
        auto set = [](const std::vector<data::ManagedObjectID>& ids) {
            EXPECT_EQ(IDs(ids.begin(), ids.end()).size(), ids.size()) << "listed once";
            return IDs(ids.begin(), ids.end());
        };
        return Touched{set(c.insertedContacts), set(c.updatedContacts), set(c.deletedContacts),
                       set(c.insertedEvents),   set(c.updatedEvents),   set(c.deletedEvents)};
    };
    auto inContext = [this](const data::ManagedObject* leaveOut) {
        Touched t;
        auto sort = [&](const std::vector<std::shared_ptr<data::ManagedObject>>& objects, IDs& contacts,
                        IDs& events) {
            for (const auto& o : objects) {
                if (o.get() == leaveOut)
                    continue;
                if (dynamic_cast<Contact*>(o.get()))
                    contacts.insert(o->objectID());
                else if (dynamic_cast<Event*>(o.get()))
                    events.insert(o->objectID());
                else if (auto* view = dynamic_cast<EventView*>(o.get()); view && view->isUpdated())
                    if (auto event = view->event(); event && !event->isInserted() && !event->isDeleted())
                        t.updatedEvents.insert(event->objectID());
            }
        };
        sort(context_->insertedObjects(), t.insertedContacts, t.insertedEvents);
        sort(context_->updatedObjects(), t.updatedContacts, t.updatedEvents);
        sort(context_->deletedObjects(), t.deletedContacts, t.deletedEvents);
        return t;
    };

    writeCard("Local", "anna.vcf", card(kAnnaUID, "Anna", "Novák", "1985-03-15", kNameDay));
    writeCard("Local", "bob.vcf", card(kBobUID, "Bob", "Smith", "1970-05-05"));
    // Two contacts of one person: the second goes as a duplicate.
    auto twin = makeContact(ContactSourceAddressBook, "Bob", "Smith");
    twin->addEventsObject(makeEvent(EventTypeBirthday, 19700505, 20270505));
    auto own = makeContact(ContactSourceManual, "Carl", "Own");
    save();

    struct Step {
        const char* what;
        std::function<void()> edit;
        bool expectEmpty;
    };
    const std::vector<Step> steps = {
        {"first sync", [] {}, false},
        {"nothing changed", [] {}, true},
        {"birthday moved, name day gone, Bob gone, Dana new",
         [&] {
             writeCard("Local", "anna.vcf", card(kAnnaUID, "Anna", "Novák", "1985-03-16"));
             fs::remove(root() / "Local" / "bob.vcf");
             writeCard("Local", "dana.vcf", card(kDanaUID, "Dana", "White", "2000-02-29"));
         },
         false},
        {"renamed", [&] { writeCard("Local", "dana.vcf", card(kDanaUID, "Dana", "Grey", "2000-02-29")); },
         false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.edit();
        // A change of the caller's before the sync is left out.
        own->setNotes(std::string("notes of ") + step.what);
        ContactsSyncResult result = sync(groupsFor({"Local"}));
        EXPECT_TRUE(result.ran);
        EXPECT_TRUE(reported(result.changes) == inContext(own.get()));
        EXPECT_EQ(result.changes.empty(), step.expectEmpty);
        save();
    }
}

// Between syncs of one run only the people changed since the last sync are
// synced; the store and the map must end as a sync of everyone leaves them.
// The same edits made while the program runs and between two runs (each
// sync in a run of its own: a new database over the same address books and
// state, a new map read from its file and the sync point kept beside it).
class ChangedPeopleSyncTest : public ContactsSyncTest, public ::testing::WithParamInterface<bool> {
protected:
    bool restarts() const { return GetParam(); }
    fs::path keptPoint() const { return fs::path(mapFile()).replace_extension(".syncpoint"); }
    // A run ends with the people let go (the card marks written), so that
    // the next one starts from the marks, reading only the changed cards.
    void endRun() {
        contacts::ContactsDatabase::setShared(nullptr);
        if (db_)
            db_->releasePeople();
        db_.reset();
        map_.reset();
    }
    void startRun() {
        map_ = std::make_unique<ContactsMap>(mapFile());
        ASSERT_EQ(map_->setup(), ContactsMap::LoadResult::Loaded);
        openContacts();
    }
    // Within a run the Contacts read the edits first; a run's sync finds
    // them as its start left them (read again, they would be brought back).
    fnd::Value groupsOf(const std::vector<std::string>& folders) {
        if (!restarts())
            return groupsFor(folders);
        fnd::Array entries;
        for (const auto& source : db_->sources())
            if (std::find(folders.begin(), folders.end(), source.path.filename().string()) != folders.end())
                entries.push_back(addressBookGroupEntry(source));
        return fnd::Value(entries);
    }
    // The Contacts as a reading of every card gives them, with this run's
    // record ids: between runs a database of the same address books from a
    // copy of the record id file alone, so that this run's keeps its people
    // as its start left them.
    std::shared_ptr<contacts::ContactsDatabase> everyCard() {
        if (!restarts())
            return db_;
        (void)db_->recordIDsState(); // the file written, as far as it is
        const fs::path state = dir_.path() / "EveryCardState";
        fs::remove_all(state);
        fs::create_directories(state);
        fs::copy_file(dir_.path() / "ContactsState" / "RecordIDs.txt", state / "RecordIDs.txt");
        auto opened = contacts::ContactsDatabase::open(root(), state);
        EXPECT_TRUE(testsupport::succeeded(opened));
        if (!opened)
            return db_;
        (*opened)->setAuthorizationStatus(contacts::AuthorizationStatus::Authorized);
        return *opened;
    }
    // As the update runs it: the map written in the background.
    ContactsSyncResult syncAsTheUpdate(const fnd::Value& groups) {
        if (!restarts())
            openContacts();
        ContactsSync sync(*context_, *map_, groups, [this](Event&) { ++sortDateUpdates_; });
        sync.setWritesMapInBackground(true);
        return sync.syncWithAddressBook();
    }
};

INSTANTIATE_TEST_SUITE_P(InARunAndBetweenRuns, ChangedPeopleSyncTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "BetweenRuns" : "InARun"; });

TEST_P(ChangedPeopleSyncTest, SyncOfTheChangedPeopleLeavesWhatASyncOfEveryoneWould) {
    auto contents = [this](ContactsMap& map) { return storeContents(*context_, map); };
    const std::string kFrankUID = "A0000000-0000-4000-8000-00000000000F";
    const std::string noUIDCyril =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Cole;Cyril;;;\r\nBDAY:1960-03-03\r\nEND:VCARD\r\n";
    writeCard("Local", "anna.vcf", card(kAnnaUID, "Anna", "Novák", "1985-03-15", kNameDay));
    writeCard("Local", "bob.vcf", card(kBobUID, "Bob", "Smith", "1970-05-05"));
    writeCard("Local", "cyril.vcf", noUIDCyril);
    writeCard("Local", "eve.vcf", card(kEveUID, "Eve", "Black", "1990-01-02"));
    writeCard("Work", "eve.vcf", card(kEveUID, "Eve", "Black", "", kAnniversary));

    struct Step {
        const char* what;
        std::function<void()> edit;
        std::vector<std::string> folders;
        bool incremental;
        // Between runs, when not as in a run.
        std::optional<bool> incrementalBetweenRuns = std::nullopt;
        // Whether only the contacts linked to the changed people were read
        // (when it matters to the step).
        std::optional<bool> changedPeopleOnly = std::nullopt;
        // Between runs, whether the sync left the people let go (asked for
        // none but the changed cards' people, when it matters to the step).
        std::optional<bool> peopleLetGo = std::nullopt;
    };
    const std::vector<Step> steps = {
        {"first sync of the run", [] {}, {"Local", "Work"}, false},
        {"nothing changed", [] {}, {"Local", "Work"}, true},
        {"the kept sync point deleted", [&] { fs::remove(keptPoint()); }, {"Local", "Work"}, true, false},
        {"the kept sync point garbled",
         [&] { testsupport::writeFile(keptPoint(), "<?xml version=\"1.0\"?><plist><dict><key>format"); },
         {"Local", "Work"},
         true,
         false},
        {"the map written by another (a link gone)",
         [&] {
             ContactsMap other(mapFile());
             ASSERT_EQ(other.setup(), ContactsMap::LoadResult::Loaded);
             other.removeItemsForContactID(contactNamed("Bob")->contactID().value());
             ASSERT_TRUE(other.write());
         },
         {"Local", "Work"},
         true,
         false},
        {"birthday edited",
         [&] { writeCard("Local", "anna.vcf", card(kAnnaUID, "Anna", "Novák", "1985-04-16", kNameDay)); },
         {"Local", "Work"},
         true,
         std::nullopt,
         true,
         true},
        {"person added",
         [&] { writeCard("Local", "frank.vcf", card(kFrankUID, "Frank", "Hill", "1999-09-09")); },
         {"Local", "Work"},
         true},
        // Eve's card in Local, unchanged, is linked to the edited one: her
        // people are brought back.
        {"the linked card of another source edited, nothing else",
         [&] { writeCard("Work", "eve.vcf", card(kEveUID, "Eve", "Black", "", kAnniversary + kNameDay)); },
         {"Local", "Work"},
         true,
         std::nullopt,
         true,
         false},
        // The contact loses its link (missing, hidden) and the card gets a
        // contact of its own.
        {"a card renamed beyond recognition",
         [&] { writeCard("Local", "anna.vcf", card(kAnnaUID, "Hana", "Zelená", "1991-11-11")); },
         {"Local", "Work"},
         true,
         std::nullopt,
         true},
        // The missing contact is searched for by name, and goes as the
        // duplicate of the card's contact.
        {"the card's names back",
         [&] { writeCard("Local", "anna.vcf", card(kAnnaUID, "Anna", "Novák", "1991-11-11")); },
         {"Local", "Work"},
         true,
         std::nullopt,
         false},
        // Given anew in the order of the files, the ids of Frank and of Eve's
        // card in Work change places: each link must follow its card. (In a
        // run, its ids read back from a file another wrote, no later sync of
        // the run reads the changed people's contacts alone.)
        {"the record id file lost, a card edited",
         [&] {
             fs::remove(dir_.path() / "ContactsState" / "RecordIDs.txt");
             writeCard("Local", "anna.vcf", card(kAnnaUID, "Anna", "Novák", "1985-04-17", kNameDay));
         },
         {"Local", "Work"},
         false,
         std::nullopt,
         false},
        // The sources keep their ids; two people's ids change places and
        // no card file changes (nobody is among the changed people). A run
        // that has read its ids already goes on with them.
        {"the record id file written by another, two cards' ids exchanged",
         [&] {
             const fs::path file = dir_.path() / "ContactsState" / "RecordIDs.txt";
             std::istringstream in(testsupport::readFile(file));
             std::vector<std::pair<std::string, std::string>> lines; // id, key
             std::size_t frank = 0, eveAtWork = 0;
             for (std::string line; std::getline(in, line);) {
                 const std::size_t tab = line.find('\t');
                 lines.emplace_back(line.substr(0, tab), line.substr(tab + 1));
                 const std::string& key = lines.back().second;
                 if (key.find(kFrankUID) != std::string::npos)
                     frank = lines.size();
                 else if (key.find(kEveUID) != std::string::npos && key.find("Work") != std::string::npos)
                     eveAtWork = lines.size();
             }
             ASSERT_TRUE(frank && eveAtWork);
             std::swap(lines[frank - 1].first, lines[eveAtWork - 1].first);
             std::string text;
             for (const auto& [id, key] : lines)
                 text += id + '\t' + key + '\n';
             testsupport::writeFile(file, text);
         },
         {"Local", "Work"},
         true,
         false,
         false},
        // (In a run, the exchanged ids are read back with this change, and
        // their links move.)
        {"person deleted",
         [&] { fs::remove(root() / "Local" / "bob.vcf"); },
         {"Local", "Work"},
         false,
         true,
         false},
        {"renamed",
         [&] { writeCard("Local", "frank.vcf", card(kFrankUID, "Frank", "Grey", "1999-09-09")); },
         {"Local", "Work"},
         true},
        {"card without UID edited",
         [&] {
             writeCard("Local", "cyril.vcf",
                       "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Cole;Cyril;;;\r\nBDAY:1961-03-04\r\nEND:VCARD\r\n");
         },
         {"Local", "Work"},
         true},
        {"the linked card of another source edited",
         [&] { writeCard("Work", "eve.vcf", card(kEveUID, "Eve", "Black", "", kNameDay)); },
         {"Local", "Work"},
         true},
        {"a card takes the UID of a synced person",
         [&] { writeCard("Work", "frank.vcf", card(kFrankUID, "Frank", "Grey", "", kAnniversary)); },
         {"Local", "Work"},
         true},
        {"the linked card gone", [&] { fs::remove(root() / "Work" / "eve.vcf"); }, {"Local", "Work"}, true},
        {"every card of a person gone",
         [&] {
             fs::remove(root() / "Local" / "frank.vcf");
             fs::remove(root() / "Work" / "frank.vcf");
         },
         {"Local", "Work"},
         true},
        // No link leads to the contact whose person is gone: only its name
        // brings it back to the new card (no second contact is made).
        {"the gone person's card back under another UID",
         [&] {
             writeCard("Local", "frank-again.vcf",
                       card("A0000000-0000-4000-8000-0000000000F0", "Frank", "Grey", "1999-09-09"));
         },
         {"Local", "Work"},
         true},
        // Written by another part of the program: a run's sync point doesn't
        // see it; the next run's sync looks at everyone.
        {"a contact renamed in the store",
         [&] {
             contactNamed("Eve")->setFirstName(std::string("Evie"));
             save();
         },
         {"Local", "Work"},
         true,
         false},
        {"a Kinlink link given in the store to a contact whose person is gone",
         [&] {
             auto bob = contactNamed("Bob");
             ASSERT_TRUE(bob && bob->missing().value_or(false));
             bob->setKlID(std::string("kl-bob"));
             bob->setKlHidden(false);
             save();
         },
         {"Local", "Work"},
         true,
         false},
        {"a contact deleted in the store",
         [&] {
             context_->deleteObject(contactNamed("Anna"));
             save();
         },
         {"Local", "Work"},
         false},
        {"another source selection", [] {}, {"Local"}, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (restarts() && map_)
            endRun();
        step.edit();
        if (restarts())
            startRun();
        const fnd::Value groups = groupsOf(step.folders);
        // Everyone, on a copy of the map; then the same from the map's own
        // sync point.
        auto copy = map_->copy();
        contacts::ContactsDatabase::setShared(everyCard());
        ContactsSync everyone(*context_, *copy, groups);
        everyone.setSyncEveryone(true);
        EXPECT_FALSE(everyone.syncWithAddressBook().incremental);
        const std::string expected = contents(*copy);
        context_->rollback();
        contacts::ContactsDatabase::setShared(db_);

        // As the update runs it: in a context of its own, where no contact
        // was read before, the map written in the background and waited for
        // before the save.
        context_ = makeContext(coordinator_);
        ContactsSyncResult result = syncAsTheUpdate(groups);
        EXPECT_EQ(result.incremental,
                  restarts() ? step.incrementalBetweenRuns.value_or(step.incremental) : step.incremental);
        if (step.changedPeopleOnly) {
            EXPECT_EQ(result.changedPeopleOnly, *step.changedPeopleOnly);
        }
        if (restarts() && step.peopleLetGo) {
            EXPECT_EQ(contacts::ContactsDatabaseTestApi::peopleLetGo(*db_), *step.peopleLetGo);
        }
        EXPECT_EQ(contents(*map_), expected);
        EXPECT_TRUE(map_->finishWrite());
        save();
        // Kept as the update keeps it after its save.
        EXPECT_TRUE(map_->keepSyncPoint(ContactsSync::storeState(*context_)));
    }
}

// The stored values are read in batches of a few thousand contacts: a sync
// of the changed people over more contacts than one batch holds still sees
// every contact once (none dropped at a batch's edge, none read twice).
TEST_F(ContactsSyncTest, SyncOfTheChangedPeopleSeesEveryContactOfALargeStore) {
    constexpr int kPeople = 9000;
    std::string many;
    for (int i = 0; i < kPeople; ++i) {
        char uid[40];
        std::snprintf(uid, sizeof uid, "B0000000-0000-4000-8000-%012d", i);
        many += card(uid, "P" + std::to_string(i), "Many", "1980-01-01");
    }
    writeCard("Local", "many.vcf", many);
    writeCard("Local", "anna.vcf", card(kAnnaUID, "Anna", "Novák", "1985-03-15"));
    // A contact whose person is gone is searched for by name every sync: the
    // sync walks every contact through their stored values.
    makeContact(ContactSourceAddressBook, "Zed", "Gone");
    save();
    const fnd::Value groups = groupsFor({"Local"});
    ASSERT_EQ(sync(groups).created, kPeople + 1);
    save();
    ASSERT_TRUE(map_->keepSyncPoint(ContactsSync::storeState(*context_)));
    const std::size_t links = map_->entryCount();

    writeCard("Local", "anna.vcf", card(kAnnaUID, "Anna", "Novák", "1985-04-16"));
    context_ = makeContext(coordinator_);
    const ContactsSyncResult result = sync(groups);
    EXPECT_TRUE(result.incremental);
    EXPECT_FALSE(result.changedPeopleOnly);
    EXPECT_EQ(result.created, 0);
    save();
    EXPECT_EQ(map_->entryCount(), links) << "every link kept";
    EXPECT_EQ(count(kContactEntity), kPeople + 2);
    EXPECT_EQ(contactsWhere("missing == YES", {}).size(), 1u);
    EXPECT_EQ(contactNamed("Anna")->abBirthdayMMDD(), "0416");
}

// Ten people of two linked sources for the batch tests: Eve's two cards
// are one contact with the dates of both.
class BatchedSyncTest : public ContactsSyncTest {
protected:
    static constexpr std::size_t kBatch = 3;
    static constexpr int kPeople = 10;

    void SetUp() override {
        ContactsSyncTest::SetUp();
        std::string people = card(kAnnaUID, "Anna", "Novák", "1985-03-15", kAnniversary + kNameDay) +
                             card(kBobUID, "Bob", "Smith", "", kNoYearBirthday);
        for (int i = 0; i < kPeople - 3; ++i) {
            char uid[40];
            std::snprintf(uid, sizeof uid, "C0000000-0000-4000-8000-%012d", i);
            people += card(uid, "P" + std::to_string(i), "Batch", "19" + std::to_string(70 + i) + "-02-1" +
                           std::to_string(i % 10), i % 2 ? kAnniversary : std::string());
        }
        writeCard("Local", "people.vcf", people);
        writeCard("Local", "eve.vcf", card(kEveUID, "Eve", "Black", "1990-01-02"));
        writeCard("Work", "eve.vcf", card(kEveUID, "Eve", "Black", "", kAnniversary));
        groups_ = groupsFor({"Local", "Work"});
    }

    // The store and map of one sync saved once, in a store of their own.
    std::string savedTogether() {
        auto coordinator = makeCoordinator("together.storedata");
        auto context = makeContext(coordinator);
        ContactsMap map(dir_.path() / "Together.mapping");
        map.setup();
        ContactsSync sync(*context, map, groups_);
        EXPECT_EQ(sync.syncWithAddressBook().created, kPeople);
        EXPECT_TRUE(testsupport::succeeded(context->save()));
        return storeContents(*makeContext(coordinator), map);
    }

    // A sync on the fixture's context and map saving batches through `saveBatch`.
    ContactsSyncResult syncInBatches(std::function<bool()> saveBatch) {
        openContacts();
        ContactsSync sync(*context_, *map_, groups_);
        sync.setListsChanges(false);
        sync.setSavesInBatches(kBatch, std::move(saveBatch));
        return sync.syncWithAddressBook();
    }

    // The next run after one that stopped part way with `saved` contacts
    // saved: a new context, the map read from its file, a sync of everyone
    // that leaves what one whole sync leaves (`together`).
    void expectTheNextRunToFinish(const std::string& together, int saved) {
        contacts::ContactsDatabase::setShared(nullptr);
        db_.reset();
        context_ = makeContext(coordinator_);
        map_ = std::make_unique<ContactsMap>(mapFile());
        ASSERT_EQ(map_->setup(), ContactsMap::LoadResult::Loaded);
        EXPECT_FALSE(map_->syncPoint()) << "a run stopped part way keeps no sync point";
        const ContactsSyncResult next = sync(groups_);
        EXPECT_FALSE(next.incremental);
        EXPECT_EQ(next.created, kPeople - saved);
        save();
        EXPECT_EQ(storeContents(*makeContext(coordinator_), *map_), together);
    }

    fnd::Value groups_;
};

TEST_F(BatchedSyncTest, ASyncSavedInBatchesLeavesWhatOneSaveLeavesAndLetsEachBatchGo) {
    const std::string together = savedTogether();
    int saves = 0;
    // Kept beyond the sync: one left waiting for the map ends with it.
    std::vector<std::future<std::size_t>> readers;
    const ContactsSyncResult result = syncInBatches([&] {
        ++saves;
        // The save's merge waits for the main thread, which may be waiting
        // for the map: another thread reads it meanwhile.
        readers.push_back(std::async(std::launch::async, [this] { return map_->entryCount(); }));
        EXPECT_EQ(readers.back().wait_for(std::chrono::seconds(5)), std::future_status::ready);
        if (!testsupport::succeeded(context_->save()))
            return false;
        // The links of the saved contacts are on disk before them, in the
        // map's journal.
        EXPECT_TRUE(fs::exists(*map_->journalFile()));
        ContactsMap onDisk(mapFile());
        EXPECT_EQ(onDisk.setup(), ContactsMap::LoadResult::Loaded);
        for (const auto& object : makeContext(coordinator_)->executeFetchRequest(
                 data::FetchRequest(kContactEntity)).value())
            EXPECT_NE(onDisk.recordIDForContact(*std::dynamic_pointer_cast<Contact>(object)),
                      contacts::kInvalidRecordID);
        return true;
    });
    EXPECT_EQ(result.created, kPeople);
    EXPECT_EQ(saves, kPeople / static_cast<int>(kBatch));
    EXPECT_FALSE(fs::exists(*map_->journalFile())) << "folded into the map written whole at the end";
    // Held until the caller's save: the last person's contact with at most
    // three events and their rows; the saved batches are let go.
    EXPECT_LE(context_->registeredObjects().size(), 7u);
    save();
    EXPECT_EQ(storeContents(*makeContext(coordinator_), *map_), together);
}

TEST_F(BatchedSyncTest, ARunStoppedBetweenBatchesIsFinishedByTheNextWithNothingLostOrDoubled) {
    const std::string together = savedTogether();
    // The first batch is saved, the store refuses the second, and the run
    // ends there: the caller's save never comes.
    int batches = 0;
    syncInBatches([&] { return ++batches == 1 && testsupport::succeeded(context_->save()); });
    EXPECT_EQ(batches, 2) << "no batch after one not saved";
    EXPECT_EQ(makeContext(coordinator_)->countForFetchRequest(data::FetchRequest(kContactEntity)).value(),
              static_cast<std::int64_t>(kBatch));
    expectTheNextRunToFinish(together, static_cast<int>(kBatch));
}

// A sync asked to stop (its work abandoned) once its first batch is saved
// makes no more new contacts, and its caller saves nothing more: the next
// run looks at everyone and ends as one whole sync would, nothing lost or
// doubled.
TEST_F(BatchedSyncTest, ASyncAskedToStopMakesNoMoreContactsAndTheNextFinishesIt) {
    const std::string together = savedTogether();
    int batches = 0;
    openContacts();
    ContactsSync stopping(*context_, *map_, groups_);
    stopping.setListsChanges(false);
    stopping.setSavesInBatches(kBatch, [&] { return ++batches && testsupport::succeeded(context_->save()); });
    stopping.setStopRequest([&] { return batches == 1; });
    EXPECT_EQ(stopping.syncWithAddressBook().created, static_cast<int>(kBatch));
    EXPECT_EQ(batches, 1);
    EXPECT_EQ(makeContext(coordinator_)->countForFetchRequest(data::FetchRequest(kContactEntity)).value(),
              static_cast<std::int64_t>(kBatch));
    expectTheNextRunToFinish(together, static_cast<int>(kBatch));
}

// A sync asked to stop as it reads the store's contacts (the end's grace
// over as a sync of everyone begins) ends there: its reads stop inside
// their statements, it makes and links nothing and writes no map, and the
// next run leaves what one whole sync leaves.
TEST_F(BatchedSyncTest, ASyncAskedToStopAsItReadsTheStoredContactsEndsThere) {
    const std::string together = savedTogether();
    sync(groups_);
    save();
    const std::uint64_t revision = map_->revision();
    context_ = makeContext(coordinator_);
    ContactsSync stopping(*context_, *map_, groups_);
    stopping.setSyncEveryone(true);
    int looks = 0;
    stopping.setStopRequest([&] { return ++looks > 0; });
    const ContactsSyncResult result = stopping.syncWithAddressBook();
    EXPECT_TRUE(context_->registeredObjects().empty()) << "its reads stopped";
    EXPECT_EQ(result.created, 0);
    EXPECT_FALSE(result.mapWritten);
    EXPECT_EQ(map_->revision(), revision);
    EXPECT_FALSE(context_->hasChanges());
    EXPECT_LE(looks, 4);
    EXPECT_EQ(sync(groups_).created, 0);
    save();
    EXPECT_EQ(storeContents(*makeContext(coordinator_), *map_), together);
}

TEST_F(BatchedSyncTest, ABatchNotSavedIsSavedWithTheRestByTheCallersSave) {
    const std::string together = savedTogether();
    int batches = 0;
    const ContactsSyncResult result =
        syncInBatches([&] { return ++batches == 1 && testsupport::succeeded(context_->save()); });
    EXPECT_EQ(result.created, kPeople);
    save();
    EXPECT_EQ(storeContents(*makeContext(coordinator_), *map_), together);
}

// The batches' commits held until the sync's end (as the update holds
// them): a reader of this process sees each batch once saved, another
// process none; a run ended before the commit (its stores closed with it)
// leaves the map's links to contacts the store lacks, and the next run
// makes every contact once.
TEST_F(BatchedSyncTest, ARunEndedBeforeItsBatchesWereCommittedLeavesTheNextToMakeEveryoneOnce) {
    const std::string together = savedTogether();
    // The contacts in the store file as another process reads it.
    const auto contactsOnFile = [this] {
        sqlite3* db = nullptr;
        sqlite3_stmt* st = nullptr;
        std::int64_t n = -1;
        if (sqlite3_open_v2((dir_.path() / "user.storedata").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
                SQLITE_OK &&
            sqlite3_prepare_v2(db, "SELECT count(*) FROM ZCONTACT", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        sqlite3_close(db);
        return n;
    };
    std::int64_t saved = 0;
    const ContactsSyncResult result = syncInBatches([&] {
        for (const auto& store : coordinator_->persistentStores())
            store->holdCommits();
        if (!testsupport::succeeded(context_->save()))
            return false;
        saved += static_cast<std::int64_t>(kBatch);
        EXPECT_EQ(makeContext(coordinator_)->countForFetchRequest(data::FetchRequest(kContactEntity)).value(),
                  saved);
        EXPECT_EQ(contactsOnFile(), 0);
        return true;
    });
    EXPECT_EQ(result.created, kPeople);
    EXPECT_EQ(saved, 9);
    const std::size_t links = map_->entryCount();

    // The process ends here: nothing committed, every link on disk.
    for (const auto& store : coordinator_->persistentStores())
        store->close();
    contacts::ContactsDatabase::setShared(nullptr);
    db_.reset();
    coordinator_ = makeCoordinator("user.storedata");
    context_ = makeContext(coordinator_);
    EXPECT_EQ(context_->countForFetchRequest(data::FetchRequest(kContactEntity)).value(), 0);
    map_ = std::make_unique<ContactsMap>(mapFile());
    ASSERT_EQ(map_->setup(), ContactsMap::LoadResult::Loaded);
    EXPECT_EQ(map_->entryCount(), links) << "the links reached the disk before the batches";
    EXPECT_FALSE(map_->syncPoint());
    const ContactsSyncResult next = sync(groups_);
    EXPECT_FALSE(next.incremental);
    EXPECT_EQ(next.created, kPeople);
    save();
    EXPECT_EQ(storeContents(*makeContext(coordinator_), *map_), together);
}

// The address books' state an update keeps in its mark moves with each
// change of the Contacts, and only with one (it is made once per snapshot
// of the database and its settings).
TEST_F(ContactsSyncTest, AddressBooksStateFollowsEachChangeOfTheContacts) {
    writeCard("Local", "anna.vcf", card(kAnnaUID, "Anna", "Novák", "1985-03-15"));
    openContacts();
    struct Case {
        const char* what;
        std::function<void()> change;
        bool moves;
    };
    const Case cases[] = {
        {"as first read", [] {}, true},
        {"nothing changed", [&] { openContacts(); }, false},
        {"the people let go", [&] { ASSERT_TRUE(db_->releasePeople()); }, false},
        {"a card edited",
         [&] {
             writeCard("Local", "anna.vcf", card(kAnnaUID, "Anna", "Novák", "1985-04-16"));
             openContacts();
         },
         true},
        {"a card added",
         [&] {
             writeCard("Work", "bob.vcf", card(kBobUID, "Bob", "Smith", "1970-05-05"));
             openContacts();
         },
         true},
        {"the sort order", [&] { db_->setSortOrdering(contacts::SortOrdering::ByFirstName); }, true},
        {"the name format",
         [&] { db_->setCompositeNameFormat(contacts::CompositeNameFormat::LastNameFirst); },
         true},
        {"the access", [&] { db_->setAuthorizationStatus(contacts::AuthorizationStatus::Denied); }, true},
    };
    std::set<std::string> seen;
    std::string last;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        const std::string state = addressBooksState();
        if (c.moves)
            EXPECT_TRUE(seen.insert(state).second) << "the state did not move";
        else
            EXPECT_EQ(state, last);
        EXPECT_EQ(addressBooksState(), state) << "asked again";
        last = state;
    }
}

TEST_F(ContactsSyncTest, PersonInTwoLinkedSourcesAppearsOnceWithTheDatesOfBoth) {
    writeCard("Local", "anna.vcf", card(kAnnaUID, "Anna", "Novák", "1985-03-15", kAnniversary));
    writeCard("Work", "anna.vcf", card(kAnnaUID, "Anna", "Novák", "1999-09-09", kAnniversary + kNameDay));
    sync(groupsFor({"Local", "Work"}));
    save();
    EXPECT_EQ(count(kContactEntity), 1);
    auto anna = contactNamed("Anna");
    EXPECT_EQ(dates(*anna),
              (std::map<std::string, int>{
                  {kBirthdayLabel, 19850315}, {kABPersonAnniversaryLabel, 20100619}, {"Name day", 16040726}}))
        << "first birthday wins; the same date twice makes one event";

    sync(groupsFor({"Local", "Work"}));
    EXPECT_FALSE(context_->hasChanges());
}

// A birthday whose alert is due, moved in Contacts to a recent past day, is a
// new occurrence: after the update passes it is next year's, idle, as it
// would be for a new row (not "turned 41 23 days ago", still due).
TEST_F(ContactsSyncTest, AChangedDateStartsTheAlertCycleAfresh) {
    writeCard("Local", "anna.vcf", card(kAnnaUID, "Anna", "Novák", "1985-03-17"));
    sync(groupsFor({"Local"}));
    auto event = contactNamed("Anna")->events().front();
    event->setAlert1Setting(1);
    event->setAlert2Setting(1);
    event->setAlert3Setting(1);
    AlertStates states(*context_, AlertSettings{}, MorvainesDate::nowTrimmedAsMorvainesDate());
    states.updateSortDatesAndSetDefaultOrUnitializedAlertStates();
    auto row = event->view();
    ASSERT_EQ(row->alertState(), std::optional<int>(AlertStateDue));

    writeCard("Local", "anna.vcf", card(kAnnaUID, "Anna", "Novák", "1985-02-20"));
    sync(groupsFor({"Local"}));
    states.updatePassedCompletedAlertsAndSortDates();
    states.updateSortDatesAndSetDefaultOrUnitializedAlertStates();
    states.updateAlertStates();
    EXPECT_EQ(row->sortDate(), std::optional<int>(20270220));
    EXPECT_EQ(row->alertState(), std::optional<int>(AlertStateIdle));
}

TEST_F(ContactsSyncTest, TwoDatesUnderOneLabelKeepTwoEventsThatStayPut) {
    const std::string twoNameDays = "item1.X-ABDATE:2001-07-26\r\nitem1.X-ABLabel:Name day\r\n"
                                    "item2.X-ABDATE:2001-12-24\r\nitem2.X-ABLabel:Name day\r\n";
    writeCard("Local", "anna.vcf", card(kAnnaUID, "Anna", "Novák", "", twoNameDays));
    sync(groupsFor({"Local"}));
    save();
    std::multiset<int> days;
    for (const auto& e : contactNamed("Anna")->events())
        days.insert(e->date().value_or(0));
    EXPECT_EQ(days, (std::multiset<int>{20010726, 20011224}));
    sync(groupsFor({"Local"}));
    EXPECT_FALSE(context_->hasChanges()) << "each date keeps its own event";
    EXPECT_EQ(sortDateUpdates_, 0);
}

TEST_F(ContactsSyncTest, ContactsWithoutLinkAreLinkedByNameAndDuplicatesGo) {
    writeCard("Local", "anna.vcf", card(kAnnaUID, "Anna", "Novák", "1985-03-15"));
    // As after a restore: contacts in the store, an empty map.
    auto restored = makeContact(ContactSourceAddressBook, "Anna", "Novák");
    restored->addEventsObject(makeEvent(EventTypeBirthday, 19850315, 20270315));
    auto second = makeContact(ContactSourceAddressBook, "Anna", "Novák");
    second->addEventsObject(makeEvent(EventTypeBirthday, 19850315, 20270315));
    save();
    std::string restoredID = *restored->contactID();

    ContactsSyncResult result = sync(groupsFor({"Local"}));
    EXPECT_EQ(result.created, 0);
    EXPECT_EQ(result.duplicatesRemoved, 1);
    save();
    EXPECT_EQ(count(kContactEntity), 1);
    EXPECT_EQ(count(kEventEntity), 1);
    EXPECT_EQ(count(kEventViewEntity), 1);
    auto anna = contactNamed("Anna");
    EXPECT_EQ(*anna->contactID(), restoredID) << "the first one keeps the link";
    EXPECT_NE(map_->recordIDForContact(*anna), contacts::kInvalidRecordID);
}

TEST_F(ContactsSyncTest, NameSearchDisambiguatesByBirthdayAndRenamedPersonStaysLinked) {
    writeCard("Local", "people.vcf",
              card(kAnnaUID, "Anna", "Novák", "1985-03-15") +
                  card(kBobUID, "Anna", "Nováková", "1990-07-01"));
    sync(groupsFor({"Local"}));
    save();
    ASSERT_EQ(count(kContactEntity), 2);
    auto anna = contactsWhere("lastName == %@", {fnd::Value("Novák")}).front();
    auto second = contactsWhere("lastName == %@", {fnd::Value("Nováková")}).front();

    // Unlinked, "Anna Novák" finds both Annas; the birthday picks the right one.
    map_->clear();
    ContactsSync matchup(*context_, *map_, groupsFor({"Local"}));
    matchup.matchupContactsWithLocalAddressBook();
    auto person = db_->snapshot()->person(map_->recordIDForContact(*anna));
    ASSERT_TRUE(person);
    EXPECT_EQ(person->uid(), kAnnaUID);
    EXPECT_EQ(fnd::PropertyList::readFile(mapFile())->asDictionary().size(), 4u) << "matchup writes the map";
    EXPECT_EQ(count(kContactEntity), 2);

    // The first name changes in Contacts, the dates stay: same contact, new name.
    std::string id = *second->contactID();
    writeCard("Local", "people.vcf",
              card(kAnnaUID, "Anna", "Novák", "1985-03-15") +
                  card(kBobUID, "Hana", "Nováková", "1990-07-01"));
    sync(groupsFor({"Local"}));
    save();
    EXPECT_EQ(count(kContactEntity), 2);
    EXPECT_EQ(second->firstName(), "Hana");
    EXPECT_EQ(*second->contactID(), id);
    EXPECT_EQ(db_->snapshot()->person(map_->recordIDForContact(*second))->uid(), kBobUID);
}

TEST_F(ContactsSyncTest, DefaultSelectionHidesEverythingAndCreatesNothing) {
    writeCard("Local", "anna.vcf", card(kAnnaUID, "Anna", "Novák", "1985-03-15"));
    sync(groupsFor({"Local"}));
    save();
    ContactsSyncResult result = sync(fnd::Value(false));
    EXPECT_EQ(result.created, 0);
    EXPECT_TRUE(contactNamed("Anna")->hidden().value_or(false));
    EXPECT_TRUE(allRowsHidden(*contactNamed("Anna")));
}

TEST_F(ContactsSyncTest, HiddenKinlinkFriendIsHandedOverAndKinlinkBirthdayStays) {
    writeCard("Work", "anna.vcf", card(kAnnaUID, "Anna", "Novák", "1985-03-15"));
    writeCard("Local", "bob.vcf", card(kBobUID, "Bob", "Smith", ""));
    sync(groupsFor({"Local", "Work"}));
    auto anna = contactNamed("Anna");
    anna->setKlID(std::string("10001"));
    anna->setKlHidden(false);
    // Bob's birthday comes from Kinlink.
    auto bob = contactNamed("Bob");
    bob->setKlID(std::string("10002"));
    bob->setKlHidden(false);
    bob->addEventsObject(makeEvent(EventTypeBirthday, 19800101, 20270101));
    save();

    ContactsSyncResult result = sync(groupsFor({"Local"}));
    save();
    EXPECT_EQ(result.handedToKinlink, 1);
    EXPECT_EQ(anna->source(), ContactSourceKinlink);
    EXPECT_FALSE(anna->hidden().value_or(true));
    EXPECT_FALSE(allRowsHidden(*anna)) << "shown again as a Kinlink contact";
    EXPECT_EQ(map_->recordIDForContact(*anna), contacts::kInvalidRecordID);
    EXPECT_EQ(dates(*bob), (std::map<std::string, int>{{kBirthdayLabel, 19800101}}));
}

TEST_F(ContactsSyncTest, UnreadableMapStartsEmptyAndContactsAreLinkedAgainNotCreatedAgain) {
    writeCard("Local", "people.vcf",
              card(kAnnaUID, "Anna", "Novák", "1985-03-15") + card(kBobUID, "Bob", "Smith", "1970-05-05"));
    sync(groupsFor({"Local"}));
    save();
    testsupport::writeFile(mapFile(), "garbage, not a property list");

    ContactsMap reopened(mapFile());
    EXPECT_EQ(reopened.setup(), ContactsMap::LoadResult::Recovered);
    EXPECT_TRUE(fnd::PropertyList::readFile(mapFile())) << "the file is written again at once";
    ContactsSyncResult result = sync(groupsFor({"Local"}), &reopened);
    EXPECT_EQ(result.created, 0);
    save();
    EXPECT_EQ(count(kContactEntity), 2);
    EXPECT_EQ(count(kEventEntity), 2);
    EXPECT_EQ(fnd::PropertyList::readFile(mapFile())->asDictionary().size(), 4u);
}

TEST_F(ContactsSyncTest, WithoutAccessNothingIsTakenForGone) {
    writeCard("Local", "anna.vcf", card(kAnnaUID, "Anna", "Novák", "1985-03-15"));
    sync(groupsFor({"Local"}));
    save();
    for (auto status :
         {contacts::AuthorizationStatus::NotDetermined, contacts::AuthorizationStatus::Denied}) {
        db_->setAuthorizationStatus(status);
        ContactsSyncResult result = sync(groupsFor({"Local"}));
        EXPECT_FALSE(result.ran);
        EXPECT_FALSE(context_->hasChanges());
        EXPECT_FALSE(contactNamed("Anna")->missing().value_or(true));
        EXPECT_EQ(map_->entryCount(), 2u);
    }
}

TEST_F(ContactsSyncTest, DryRunOnACopyNeverWritesTheMapFile) {
    writeCard("Local", "anna.vcf", card(kAnnaUID, "Anna", "Novák", "1985-03-15"));
    sync(groupsFor({"Local"}));
    save();
    writeCard("Local", "bob.vcf", card(kBobUID, "Bob", "Smith", "1970-05-05"));
    std::string before = testsupport::readFile(mapFile());
    auto copy = map_->copy();
    ContactsSyncResult result = sync(groupsFor({"Local"}), copy.get());
    EXPECT_EQ(result.created, 1);
    EXPECT_FALSE(result.mapWritten);
    EXPECT_EQ(testsupport::readFile(mapFile()), before);
    EXPECT_EQ(map_->entryCount(), 2u);
    EXPECT_EQ(copy->entryCount(), 4u);
}

// A gone person's contact is never matched by first name to a card of a
// person who has a contact already: the keeper of that person stays with
// her notes and the gone one is kept as missing.
TEST_F(ContactsSyncTest, AGonePersonNeverTakesTheContactOfALinkedPersonWithTheSameFirstName) {
    const std::string keeperUID = "A0000000-0000-4000-8000-0000000000C1";
    writeCard("Work", "keeper.vcf", card(keeperUID, "Ann", "Keeper", "1980-06-01"));
    writeCard("Local", "gone.vcf", card(kAnnaUID, "Ann", "Gone", "1975-06-01"));
    sync(groupsFor({"Local"}));
    // Ann Keeper's card comes to Local as well: her Work card is the
    // older record, hers in Local the one her contact is made for.
    writeCard("Local", "keeper.vcf", card(keeperUID, "Ann", "Keeper", "1980-06-01"));
    sync(groupsFor({"Local", "Work"}));
    auto keepers = contactsWhere("lastName == %@", {fnd::Value("Keeper")});
    ASSERT_EQ(keepers.size(), 1u);
    auto keeper = keepers.front();
    keeper->setNotes(std::string("likes tulips"));
    save();
    const std::string keeperID = *keeper->contactID();
    const auto keeperEvents = dates(*keeper);

    fs::remove(root() / "Local" / "gone.vcf");
    ContactsSyncResult result = sync(groupsFor({"Local", "Work"}));
    save();
    EXPECT_EQ(result.duplicatesRemoved, 0);
    auto kept = contactsWhere("contactID == %@", {fnd::Value(keeperID)});
    ASSERT_EQ(kept.size(), 1u) << "Ann Keeper's contact is not replaced";
    EXPECT_EQ(kept.front()->notes(), "likes tulips");
    EXPECT_EQ(dates(*kept.front()), keeperEvents);
    EXPECT_FALSE(kept.front()->missing().value_or(true));
    auto gone = contactsWhere("lastName == %@", {fnd::Value("Gone")});
    ASSERT_EQ(gone.size(), 1u) << "the gone person's contact stays, under her own name";
    EXPECT_TRUE(gone.front()->missing().value_or(false));
    EXPECT_EQ(map_->recordIDForContact(*gone.front()), contacts::kInvalidRecordID);
}

// Sharing a first name and a birthday's day and month with someone who
// has a contact makes nobody a duplicate.
TEST_F(ContactsSyncTest, AGonePersonSharingFirstNameAndBirthdayWithAnotherStaysMissing) {
    writeCard("Local", "a.vcf", card(kAnnaUID, "Anna", "Adams", "1985-03-15"));
    writeCard("Local", "b.vcf", card(kBobUID, "Anna", "Brooks", "1990-03-15"));
    sync(groupsFor({"Local"}));
    save();
    ASSERT_EQ(count(kContactEntity), 2);
    fs::remove(root() / "Local" / "a.vcf");
    ContactsSyncResult result = sync(groupsFor({"Local"}));
    save();
    EXPECT_EQ(result.duplicatesRemoved, 0);
    EXPECT_EQ(count(kContactEntity), 2);
    auto adams = contactsWhere("lastName == %@", {fnd::Value("Adams")});
    ASSERT_EQ(adams.size(), 1u);
    EXPECT_TRUE(adams.front()->missing().value_or(false));
    EXPECT_EQ(dates(*adams.front()), (std::map<std::string, int>{{kBirthdayLabel, 19850315}}));
    auto brooks = contactsWhere("lastName == %@", {fnd::Value("Brooks")});
    ASSERT_EQ(brooks.size(), 1u);
    EXPECT_FALSE(brooks.front()->missing().value_or(true));
}

// A contact that would be removed as a duplicate is kept (as missing,
// unlinked) while it holds something of the user's; without any, it goes.
TEST_F(ContactsSyncTest, DuplicatesHoldingTheUsersDataAreKeptAsMissing) {
    writeCard("Local", "anna.vcf", card(kAnnaUID, "Anna", "Novák", "1985-03-15"));
    struct Case {
        const char* what;
        std::function<void(Contact&)> give;
    };
    const Case cases[] = {
        {"notes", [](Contact& c) { c.setNotes(std::string("call in the morning")); }},
        {"changed alerts", [](Contact& c) { c.events().front()->setAlert2Setting(0); }},
        {"an own date",
         [this](Contact& c) { c.addEventsObject(makeEvent(EventTypeCustom, 20200101, 20270101, "Trip")); }},
        {"a photo",
         [this](Contact& c) { c.setImage(context_->insertNewObject<Image>(kImageEntity).value()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // As after a restore: two contacts for one person, an empty map.
        for (const auto& o : context_->executeFetchRequest(data::FetchRequest(kContactEntity)).value())
            context_->deleteObject(o);
        map_->clear();
        auto first = makeContact(ContactSourceAddressBook, "Anna", "Novák");
        first->addEventsObject(makeEvent(EventTypeBirthday, 19850315, 20270315));
        auto second = makeContact(ContactSourceAddressBook, "Anna", "Novák");
        second->addEventsObject(makeEvent(EventTypeBirthday, 19850315, 20270315));
        c.give(*second);
        save();
        const std::string secondID = *second->contactID();

        ContactsSyncResult result = sync(groupsFor({"Local"}));
        save();
        EXPECT_EQ(result.duplicatesRemoved, 0);
        auto kept = contactsWhere("contactID == %@", {fnd::Value(secondID)});
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_TRUE(kept.front()->missing().value_or(false));
        EXPECT_EQ(map_->recordIDForContact(*kept.front()), contacts::kInvalidRecordID);
        EXPECT_FALSE(first->missing().value_or(true));
        EXPECT_NE(map_->recordIDForContact(*first), contacts::kInvalidRecordID);
    }
}

// Two contacts of one person reached through two linked cards: the second
// goes, unless it holds something of the user's.
TEST_F(ContactsSyncTest, ContactOfALinkedCardIsRemovedOnlyWithoutTheUsersData) {
    for (bool withNotes : {false, true}) {
        SCOPED_TRACE(withNotes ? "with notes" : "without");
        for (const auto& o : context_->executeFetchRequest(data::FetchRequest(kContactEntity)).value())
            context_->deleteObject(o);
        save();
        map_->clear();
        const std::string workUID =
            withNotes ? "A0000000-0000-4000-8000-0000000000D2" : "A0000000-0000-4000-8000-0000000000D1";
        writeCard("Local", "anna.vcf", card(kAnnaUID, "Anna", "Novák", "1985-03-15"));
        writeCard("Work", "anna.vcf", card(workUID, "Anna", "Novák", "1985-03-15", kNameDay));
        sync(groupsFor({"Local", "Work"}));
        ASSERT_EQ(count(kContactEntity), 2);
        std::shared_ptr<Contact> workContact;
        for (const auto& c : contactsWhere("firstName == %@", {fnd::Value("Anna")}))
            if (dates(*c).count("Name day"))
                workContact = c;
        ASSERT_TRUE(workContact);
        if (withNotes)
            workContact->setNotes(std::string("met in Brno"));
        save();
        const std::string workID = *workContact->contactID();

        // The Work card becomes the same person as the Local one.
        writeCard("Work", "anna.vcf", card(kAnnaUID, "Anna", "Novák", "1985-03-15", kNameDay));
        ContactsSyncResult result = sync(groupsFor({"Local", "Work"}));
        save();
        auto work = contactsWhere("contactID == %@", {fnd::Value(workID)});
        if (!withNotes) {
            EXPECT_EQ(result.duplicatesRemoved, 1);
            EXPECT_TRUE(work.empty());
            EXPECT_EQ(count(kContactEntity), 1);
        } else {
            EXPECT_EQ(result.duplicatesRemoved, 0);
            ASSERT_EQ(work.size(), 1u);
            EXPECT_EQ(work.front()->notes(), "met in Brno");
            EXPECT_TRUE(work.front()->missing().value_or(false));
            EXPECT_EQ(map_->recordIDForContact(*work.front()), contacts::kInvalidRecordID);
        }
        fs::remove(root() / "Work" / "anna.vcf");
    }
}

// Cards without UID are told apart by their content, not their place in the
// file: removing the first of three keeps each person's data with them.
TEST_F(ContactsSyncTest, CardsWithoutUIDKeepTheirPeoplesDataWhenOneBeforeThemGoes) {
    auto noUID = [](const std::string& first, const std::string& last, const std::string& birthday) {
        return "BEGIN:VCARD\r\nVERSION:3.0\r\nN:" + last + ";" + first + ";;;\r\nFN:" + first + " " + last +
               "\r\nBDAY:" + birthday + "\r\nEND:VCARD\r\n";
    };
    const std::string anna = noUID("Anna", "Adams", "1985-01-01"), bob = noUID("Bob", "Brown", "1970-02-02"),
                      cyril = noUID("Cyril", "Cole", "1960-03-03");
    writeCard("Local", "people.vcf", anna + bob + cyril);
    sync(groupsFor({"Local"}));
    for (const char* name : {"Anna", "Bob", "Cyril"})
        contactNamed(name)->setNotes(std::string("notes of ") + name);
    save();

    writeCard("Local", "people.vcf", bob + cyril);
    sync(groupsFor({"Local"}));
    save();
    for (const auto& [name, birthday] : {std::pair{"Bob", 19700202}, std::pair{"Cyril", 19600303}}) {
        auto contact = contactNamed(name);
        ASSERT_TRUE(contact) << name;
        EXPECT_EQ(contact->notes(), std::string("notes of ") + name);
        EXPECT_EQ(dates(*contact), (std::map<std::string, int>{{kBirthdayLabel, birthday}})) << name;
        EXPECT_FALSE(contact->missing().value_or(true)) << name;
    }
    ASSERT_TRUE(contactNamed("Anna"));
    EXPECT_TRUE(contactNamed("Anna")->missing().value_or(false));
    EXPECT_EQ(contactNamed("Anna")->notes(), "notes of Anna");
}

// The Contacts' record ids are given anew when their file is lost or
// damaged; the links follow the cards they were made for, so nobody's data
// goes to somebody else.
TEST_F(ContactsSyncTest, LostOrDamagedRecordIDsMoveNobodysData) {
    const fs::path idFile = dir_.path() / "ContactsState" / "RecordIDs.txt";
    struct Case {
        const char* what;
        std::function<void()> damage;
    };
    const Case cases[] = {
        {"deleted", [&] { fs::remove(idFile); }},
        {"ids swapped",
         [&] {
             // Every id moved on to the next line's key.
             std::istringstream in(testsupport::readFile(idFile));
             std::vector<std::string> ids, keys;
             for (std::string line; std::getline(in, line);) {
                 ids.push_back(line.substr(0, line.find('\t')));
                 keys.push_back(line.substr(line.find('\t')));
             }
             std::string out;
             for (std::size_t i = 0; i < ids.size(); ++i)
                 out += ids[(i + 1) % ids.size()] + keys[i] + "\n";
             testsupport::writeFile(idFile, out);
         }},
        {"garbled", [&] { testsupport::writeFile(idFile, "\x01\x02 not the record ids\n7\n"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Cyril's card is older than Anna's and Bob's: the ids given anew
        // (in file order) differ from the ones the contacts are linked with.
        fs::remove_all(root() / "Local");
        writeSource("Local", std::nullopt, contacts::kSourceTypeLocal);
        writeCard("Local", "c.vcf", card(kEveUID, "Cyril", "Cole", "1960-03-03"));
        sync(groupsFor({"Local"}));
        writeCard("Local", "a.vcf", card(kAnnaUID, "Anna", "Adams", "1985-01-01"));
        writeCard("Local", "b.vcf", card(kBobUID, "Bob", "Brown", "1970-02-02"));
        sync(groupsFor({"Local"}));
        for (const char* name : {"Anna", "Bob", "Cyril"})
            contactNamed(name)->setNotes(std::string("notes of ") + name);
        save();

        db_.reset();
        contacts::ContactsDatabase::setShared(nullptr);
        c.damage();
        ContactsSyncResult result = sync(groupsFor({"Local"}));
        save();
        EXPECT_EQ(result.created, 0);
        EXPECT_EQ(count(kContactEntity), 3);
        for (const auto& [name, birthday] :
             {std::pair{"Anna", 19850101}, std::pair{"Bob", 19700202}, std::pair{"Cyril", 19600303}}) {
            auto contact = contactNamed(name);
            ASSERT_TRUE(contact) << name;
            EXPECT_EQ(contact->notes(), std::string("notes of ") + name);
            EXPECT_EQ(dates(*contact), (std::map<std::string, int>{{kBirthdayLabel, birthday}})) << name;
            EXPECT_EQ(db_->snapshot()->person(map_->recordIDForContact(*contact))->firstName(), name);
        }
        for (const auto& o : context_->executeFetchRequest(data::FetchRequest(kContactEntity)).value())
            context_->deleteObject(o);
        save();
        map_->clear();
    }
}

TEST_F(ContactsSyncTest, ChangeCallbackAsksForASyncOnlyWhileAllowed) {
    writeCard("Local", "anna.vcf", card(kAnnaUID, "Anna", "Novák", "1985-03-15"));
    openContacts();
    bool allowed = false;
    int requests = 0;
    ContactsChangeListener listener([&] { return allowed; }, [&] { ++requests; });
    EXPECT_FALSE(listener.addressBookForChangeListening());
    allowed = true;
    ASSERT_TRUE(listener.addressBookForChangeListening());
    listener.enableContacts();
    listener.enableContacts();
    contacts::ContactsDatabaseTestApi::fireExternalChange(*db_);
    fnd::RunLoop::main().runUntilIdle();
    EXPECT_EQ(requests, 1) << "registered once";
    allowed = false;
    contacts::ContactsDatabaseTestApi::fireExternalChange(*db_);
    fnd::RunLoop::main().runUntilIdle();
    EXPECT_EQ(requests, 1);
    listener.disableContacts();
    EXPECT_FALSE(listener.isRegistered());
}

// ---------------------------------------------------------------- turning sources off

class DisableSourcesTest : public ContactsSyncTest {
protected:
    DisableSources disabler() {
        DisableSources::Hooks hooks;
        hooks.clearCachedImages = [this](const data::ManagedObjectID&) { ++picturesDropped_; };
        return DisableSources(coordinator_, *map_, hooks);
    }
    int picturesDropped_ = 0;
};

TEST_F(DisableSourcesTest, TurningContactsOffKeepsKinlinkFriendsWithTheirBirthdayOnly) {
    writeCard("Local", "people.vcf",
              card(kAnnaUID, "Anna", "Novák", "1985-03-15", kAnniversary) +
                  card(kBobUID, "Bob", "Smith", "1970-05-05"));
    sync(groupsFor({"Local"}));
    contactNamed("Anna")->setKlID(std::string("10001"));
    auto manual = makeContact(ContactSourceManual, "Own", "Person");
    save();

    ASSERT_TRUE(disabler().disableContactsInContext(*context_));
    save();
    EXPECT_EQ(picturesDropped_, 2);
    EXPECT_FALSE(contactNamed("Bob"));
    auto anna = contactNamed("Anna");
    ASSERT_TRUE(anna);
    EXPECT_EQ(anna->source(), ContactSourceKinlink);
    EXPECT_FALSE(anna->abBirthdayMMDD());
    EXPECT_FALSE(anna->abFirstName());
    EXPECT_EQ(dates(*anna), (std::map<std::string, int>{{kBirthdayLabel, 19850315}}));
    EXPECT_TRUE(contactNamed("Own"));
    EXPECT_EQ(count(kEventViewEntity), 1);
    EXPECT_EQ(map_->entryCount(), 0u);

    ASSERT_TRUE(disabler().disableContactsInContext(*context_));
    EXPECT_FALSE(context_->hasChanges()) << "the second time finds nothing to do";
}

TEST_F(DisableSourcesTest, TurningKinlinkOffRemovesFriendsAndTheKinlinkBirthday) {
    writeCard("Local", "people.vcf",
              card(kAnnaUID, "Anna", "Novák", "1985-03-15") + card(kBobUID, "Bob", "Smith", ""));
    sync(groupsFor({"Local"}));
    auto anna = contactNamed("Anna");
    anna->setKlID(std::string("10001"));
    anna->setKlAutomatchOff(true);
    auto bob = contactNamed("Bob");
    bob->setKlID(std::string("10002"));
    bob->addEventsObject(makeEvent(EventTypeBirthday, 19800101, 20270101));
    auto friendOnly = makeContact(ContactSourceKinlink, "Karl", "Friend");
    friendOnly->setKlID(std::string("10003"));
    friendOnly->addEventsObject(makeEvent(EventTypeBirthday, 19750101, 20270101));
    save();

    ASSERT_TRUE(disabler().disableKinlinkInContext(*context_));
    save();
    EXPECT_FALSE(contactNamed("Karl"));
    EXPECT_FALSE(anna->klID());
    EXPECT_FALSE(anna->klAutomatchOff());
    EXPECT_EQ(dates(*anna), (std::map<std::string, int>{{kBirthdayLabel, 19850315}}));
    EXPECT_FALSE(bob->klID());
    EXPECT_TRUE(bob->events().empty()) << "Bob's birthday came from Kinlink";
    EXPECT_EQ(count(kEventEntity), 1);
    EXPECT_EQ(picturesDropped_, 3);
}

TEST_F(DisableSourcesTest, AsynchronousFormSavesAndCompletesOnTheMainQueue) {
    writeCard("Local", "anna.vcf", card(kAnnaUID, "Anna", "Novák", "1985-03-15"));
    sync(groupsFor({"Local"}));
    save();
    bool done = false;
    bool stopped = false;
    DisableSources::Hooks hooks;
    hooks.stopChangeListening = [&] { stopped = true; };
    DisableSources disable(coordinator_, *map_, hooks);
    disable.disableContacts([&] { done = true; });
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return done; }, 10.0));
    EXPECT_TRUE(stopped);
    auto fresh = makeContext(coordinator_);
    EXPECT_EQ(fresh->countForFetchRequest(data::FetchRequest(kContactEntity)).value(), 0);
}

} // namespace
