/*
 * Tests the import of an older edition's export archive into the store, from single records to
 * whole files. Each test builds records, archives them into a file (usually in the fixture's
 * inbox), runs OlderEditionImport against the fixture context and checks the events, contacts,
 * result counters, skip reasons and error codes and texts. The importer's configuration reads
 * `map_` when it resolves Contacts record IDs, so a test fills `map_` before it imports. The last
 * test checks the record coding on its own, with no store involved.
 */
#include "model/OlderEditionImport.h"

#include "model/TextHelpers.h"
#include "platform/device/BackgroundTasks.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/ErrorText.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Image.h"
#include "tests/model/ModelTestSupport.h"
#include "tests/support/ResultAssertions.h"
#include "tests/support/ScopedVariable.h"

#include <gtest/gtest.h>
#include <map>

using namespace morvaines;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Builds the raw date at 12:00 on the given day; the expectations below read it back as a YYYYMMDD
// integer, e.g. rawDate(1980, 6, 12) gives 19800612.
fnd::Date rawDate(int year, int month, int day) {
    return MorvainesDate(year, month, day, 12).date();
}

// An 8 by 8 image of 64 equal pixels; the photo test checks that width 8 survives the import.
std::shared_ptr<const gfx::Image> photo() {
    return gfx::Image::create(8, 8, std::vector<uint32_t>(64, 0xFF2060A0u), 1, gfx::Image::Orientation::Up,
                              false);
}

// A custom (own) entry with just the fields the importer turns into a manual contact and an event;
// `customID` becomes the event's eventID, which is how `eventWithID` finds it afterwards.
MorvaineRecord ownEntry(const std::string& id, int type, const std::string& name, fnd::Date date) {
    MorvaineRecord r;
    r.isCustomEntry = true;
    r.customID = id;
    r.type = type;
    r.name = name;
    r.rawDate = date;
    return r;
}

// Store fixture for the import tests; `map_` stands in for the lookup from an older Contacts
// record ID to a current contact ID.
class OlderEditionImportTest : public modeltest::StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        MorvainesDate::updateNowTrimmed();
    }

    // Points the inbox at the same directory `writeBytes` writes to, so exported files count as
    // inbox files and are deleted after a successful import.
    OlderEditionImport::Configuration configuration() {
        OlderEditionImport::Configuration c;
        c.inboxDirectory = dir_ / "Documents/Inbox";
        // Reads `map_` when the importer calls it, not when the configuration is made; an unmapped
        // record ID such as 999 yields nullopt.
        c.contactIDForRecordID = [this](const std::string& recordID) -> std::optional<std::string> {
            auto it = map_.find(recordID);
            if (it == map_.end())
                return std::nullopt;
            return it->second;
        };
        return c;
    }

    // Writes the records as an export file in the inbox.
    std::filesystem::path writeExport(const std::vector<MorvaineRecord>& records,
                                      const std::string& name = "export.mvxport") {
        // If archiving fails, the expectation records the failure and an empty file is still
        // written, so the import then fails instead of the test crashing on a missing value.
        auto bytes = archivedDataWithRecords(records);
        EXPECT_TRUE(testsupport::succeeded(bytes));
        return writeBytes(bytes.valueOr(fnd::Data()), name);
    }
    std::filesystem::path writeBytes(const fnd::Data& bytes, const std::string& name = "export.mvxport") {
        const auto inbox = dir_ / "Documents/Inbox";
        // Called once per write, including many times in one loop, so it must succeed when the
        // directory already exists.
        EXPECT_TRUE(fnd::FileManager::createDirectory(inbox));
        writeFile(inbox / name, std::string(bytes.begin(), bytes.end()));
        return inbox / name;
    }

    // A fresh importer per call, run against the fixture's `context_`.
    fnd::Status import(const std::filesystem::path& file, OlderEditionImportResult& result) {
        OlderEditionImport importer(configuration());
        return importer.importFile(file, *context_, result);
    }

    // Fetches every object of the entity; `value()` assumes the fetch succeeded, and a cast to the
    // wrong type would give null entries.
    template <class T> std::vector<std::shared_ptr<T>> all(const char* entity) {
        std::vector<std::shared_ptr<T>> out;
        for (auto& o : context_->executeFetchRequest(data::FetchRequest(entity)).value())
            out.push_back(std::dynamic_pointer_cast<T>(o));
        return out;
    }
    // The ID is passed as a predicate argument, not pasted into the format; returns null when no
    // event has it, which the tests use to assert absence.
    std::shared_ptr<Event> eventWithID(const std::string& id) {
        auto found = context_
                         ->executeFetchRequest(data::FetchRequest(
                             kEventEntity, data::Predicate::parse("eventID == %@", {fnd::Value(id)}).value()))
                         .value();
        return found.empty() ? nullptr : std::dynamic_pointer_cast<Event>(found.back());
    }

    std::map<std::string, std::string> map_;
};

// Own entries of each type and name length, a one-time year and a photo.
TEST_F(OlderEditionImportTest, OwnEntriesBecomeContactsAndEvents) {
    // A one-time entry with year 2014: expected as date 20140612 with repeat 0, where the
    // repeating ANN entry keeps 1980 and repeat 1.
    auto oneTime = ownEntry("ONCE", 1, "Alpha Beta Gamma", rawDate(1980, 6, 12));
    oneTime.onetime = true;
    oneTime.oneTimeYear = 2014;
    // Type 7 with a label becomes a contact date named by the label; the padded, tab-separated
    // name is trimmed and split into "Jana" and "Nováková".
    auto labelled = ownEntry("LBL", 7, "  Jana\tNováková \n", rawDate(1990, 11, 2));
    labelled.otherDateLabel = "Name day";
    labelled.notes = "bring flowers";
    // A single word becomes the first name only, with no last name; type 0 gives a birthday.
    auto withPhoto = ownEntry("PIC", 0, "Cher", rawDate(1946, 5, 20));
    withPhoto.customPhoto = photo();
    const auto file = writeExport(
        {ownEntry("ANN", 1, "Alpha Beta Gamma", rawDate(1980, 6, 12)), oneTime, labelled, withPhoto});

    OlderEditionImportResult result;
    ASSERT_TRUE(testsupport::succeeded(import(file, result)));
    EXPECT_EQ(result.imported, 4u);
    EXPECT_EQ(result.skipped, 0u);
    // The file lay in the inbox, so a successful import removes it.
    EXPECT_FALSE(std::filesystem::exists(file)) << "imported file is deleted";

    struct Expect {
        const char* id;
        int rowType;
        std::optional<std::string> rowName;
        int date;
        int repeat;
        std::optional<std::string> first, last;
        bool image;
    };
    // Type 1 gives an anniversary; a multi-word name keeps its last word as the last name ("Alpha
    // Beta" / "Gamma").
    const std::vector<Expect> expectations = {
        {"ANN", EventTypeAnniversary, kABPersonAnniversaryLabel, 19800612, 1, "Alpha Beta", "Gamma", false},
        {"ONCE", EventTypeAnniversary, kABPersonAnniversaryLabel, 20140612, 0, "Alpha Beta", "Gamma", false},
        {"LBL", EventTypeContactDate, "Name day", 19901102, 1, "Jana", "Nováková", false},
        {"PIC", EventTypeBirthday, kBirthdayLabel, 19460520, 1, "Cher", std::nullopt, true},
    };
    for (const Expect& e : expectations) {
        auto event = eventWithID(e.id);
        ASSERT_TRUE(event) << e.id;
        EXPECT_EQ(event->view()->eventType(), e.rowType) << e.id;
        EXPECT_EQ(event->view()->name(), e.rowName) << e.id;
        EXPECT_EQ(event->view()->hidden(), false) << e.id;
        EXPECT_TRUE(event->view()->sortDate().has_value()) << e.id;
        EXPECT_EQ(event->date(), e.date) << e.id;
        EXPECT_EQ(event->repeat(), e.repeat) << e.id;
        // Month and day are split from the integer date: 19800612 / 100 % 100 = 6, and 19800612 %
        // 100 = 12.
        EXPECT_EQ(event->repeatMonth(), e.date / 100 % 100) << e.id;
        EXPECT_EQ(event->repeatOrdinal(), e.date % 100) << e.id;
        auto contact = event->contact();
        ASSERT_TRUE(contact) << e.id;
        EXPECT_EQ(contact->source(), ContactSourceManual) << e.id;
        EXPECT_EQ(contact->firstName(), e.first) << e.id;
        EXPECT_EQ(contact->lastName(), e.last) << e.id;
        EXPECT_EQ(contact->image() != nullptr, e.image) << e.id;
    }
    EXPECT_EQ(eventWithID("LBL")->notes(), "bring flowers");
    ASSERT_TRUE(eventWithID("PIC")->contact()->image()->image());
    EXPECT_EQ(eventWithID("PIC")->contact()->image()->image()->pixelWidth(), 8);
}

// Kinlink and Contacts entries only copy their notes onto contacts the store knows.
TEST_F(OlderEditionImportTest, NotesReachKnownContactsOnly) {
    // A Kinlink entry is matched to this contact through its `klID`, which equals the record's
    // `customID`.
    auto friendContact = makeContact(ContactSourceKinlink, "Kin", "Friend");
    friendContact->setKlID("kl-77");
    auto person = makeContact(ContactSourceAddressBook, "Ann", "Person");
    person->setNotes("old");
    // Contacts entries are matched only through `map_`: record 42 maps to this person, record 43
    // to `untouched`.
    map_["42"] = *person->contactID();
    auto untouched = makeContact(ContactSourceAddressBook, "Other", "Person");
    untouched->setNotes("keep me");
    map_["43"] = *untouched->contactID();
    // Saved first so the importer finds these contacts in the store.
    ASSERT_TRUE(context_->save());

    MorvaineRecord kin;
    kin.isKinlinkEntry = true;
    kin.customID = "kl-77";
    kin.notes = "likes chess";
    MorvaineRecord unknownKin = kin;
    unknownKin.customID = "kl-unknown";
    MorvaineRecord contactsEntry;
    contactsEntry.recordID = 42;
    contactsEntry.notes = "from classic";
    MorvaineRecord unmapped = contactsEntry;
    unmapped.recordID = 999;
    MorvaineRecord withoutNotes;
    // Mapped but without notes: `untouched` keeps "keep me", so an entry with no notes never
    // clears them.
    withoutNotes.recordID = 43;

    OlderEditionImportResult result;
    ASSERT_TRUE(testsupport::succeeded(
        import(writeExport({kin, unknownKin, contactsEntry, unmapped, withoutNotes}), result)));
    // Only `kin` and `contactsEntry` count; the unknown Kinlink ID and the unmapped record 999 are
    // dropped, and no contact is created for them (three contacts remain).
    EXPECT_EQ(result.notesCopied, 2u);
    EXPECT_EQ(result.imported, 0u);
    EXPECT_EQ(friendContact->notes(), "likes chess");
    EXPECT_EQ(person->notes(), "from classic");
    EXPECT_EQ(untouched->notes(), "keep me");
    EXPECT_EQ(all<Contact>(kContactEntity).size(), 3u);
}

// The second import matches the events by customID "A" and "B" and updates them in place.
TEST_F(OlderEditionImportTest, ImportingTheSameFileAgainUpdatesInsteadOfAdding) {
    std::vector<MorvaineRecord> records = {ownEntry("A", 0, "Ann Smith", rawDate(1970, 1, 5)),
                                           ownEntry("B", 1, "Bob", rawDate(1999, 9, 9))};
    records[0].customPhoto = photo();
    OlderEditionImportResult result;
    ASSERT_TRUE(testsupport::succeeded(import(writeExport(records), result)));
    records[0].name = "Ann Jones";
    ASSERT_TRUE(testsupport::succeeded(import(writeExport(records), result)));
    // Reads 2 after the second import, not 4: it reports that run, not a running total.
    EXPECT_EQ(result.imported, 2u);

    EXPECT_EQ(all<Event>(kEventEntity).size(), 2u);
    EXPECT_EQ(all<Contact>(kContactEntity).size(), 2u);
    EXPECT_EQ(all<EventView>(kEventViewEntity).size(), 2u);
    // Re-importing A with its photo leaves one Image, not two.
    EXPECT_EQ(all<Image>(kImageEntity).size(), 1u) << "the old photo is replaced";
    EXPECT_EQ(eventWithID("A")->contact()->lastName(), "Jones");
}

// Entries that can't be used are skipped and counted; the rest is imported.
TEST_F(OlderEditionImportTest, UnusableEntriesAreSkipped) {
    // An existing Contacts birthday whose identifier an entry names.
    auto foreign = makeEvent(EventTypeBirthday, 19700101, 20270101);
    // An existing Contacts birthday already owns the ID "TAKEN"; the entry naming it must be
    // skipped, not take over the event.
    foreign->setEventID("TAKEN");
    makeContact(ContactSourceAddressBook, "Real", "Person")->addEventsObject(foreign);
    ASSERT_TRUE(context_->save());

    MorvaineRecord noDate = ownEntry("NODATE", 0, "No Date", rawDate(2000, 1, 1));
    // With no raw date, this entry is skipped as "no date".
    noDate.rawDate.reset();
    MorvaineRecord noYear = ownEntry("NOYEAR", 0, "No Year", rawDate(2000, 1, 1));
    // One-time without `oneTimeYear` set: skipped as lacking a valid year.
    noYear.onetime = true;
    // A date far outside any calendar range: skipped as "a date out of range".
    MorvaineRecord farDate = ownEntry("FAR", 0, "Far", fnd::Date(1e300));
    MorvaineRecord taken = ownEntry("TAKEN", 0, "Thief", rawDate(2000, 1, 1));

    // Built by hand to mix in items `archivedDataWithRecords` cannot produce: a record with a
    // mistyped field, a metadata object and a plain string.
    fnd::KeyedArchiver archiver;
    auto badName = ownEntry("BADNAME", 0, "x", rawDate(2000, 1, 1)).archivedObject();
    // Overwrites the string name with an int32, so decoding this entry fails with an error
    // beginning 'The value for "Name"'.
    badName->encodeInt32("Name", 5);
    MorvaineABMetadata metadata{7, "notes", "M"};
    archiver.encodeObject(
        kCustomEntriesKey,
        fnd::ArchiveItem(std::vector<fnd::ArchiveItem>{
            fnd::ArchiveItem(noDate.archivedObject()), fnd::ArchiveItem(noYear.archivedObject()),
            fnd::ArchiveItem(farDate.archivedObject()), fnd::ArchiveItem(taken.archivedObject()),
            fnd::ArchiveItem(badName), fnd::ArchiveItem(metadata.archivedObject()),
            fnd::ArchiveItem(fnd::Value("text")),
            fnd::ArchiveItem(ownEntry("GOOD", 0, "Good", rawDate(2000, 2, 3)).archivedObject()),
            fnd::ArchiveItem(
                ownEntry("LONG", 0, std::string(300'000, 'z'), rawDate(2001, 2, 3)).archivedObject())}));
    // Nine items go in: GOOD and LONG import, and the other seven are skipped, with reasons
    // numbered from 1 in archive order.
    OlderEditionImportResult result;
    ASSERT_TRUE(testsupport::succeeded(import(writeBytes(*archiver.finish()), result)));
    EXPECT_EQ(result.imported, 2u);
    EXPECT_EQ(result.textsShortened, 1u);
    ASSERT_TRUE(eventWithID("LONG"));
    const auto longContact = eventWithID("LONG")->contact();
    ASSERT_TRUE(longContact);
    // The 300,000-character name is cut so that first and last name together come to exactly
    // `kMaximumNameLength`; this is the one text counted in `textsShortened`.
    EXPECT_EQ(longContact->firstName().value_or("").size() + longContact->lastName().value_or("").size(),
              kMaximumNameLength);
    EXPECT_EQ(result.skipped, 7u);
    ASSERT_EQ(result.skipReasons.size(), 7u);
    std::string reasons;
    for (const auto& reason : result.skipReasons)
        reasons += reason + "\n";
    for (const char* expected :
         {"entry 1: no date", "entry 2: a one-time entry without a valid year",
          "entry 3: a date out of range", "entry 4: its identifier belongs to another event",
          "entry 5: The value for \"Name\"", "entry 6: a MorvaineABMetadata, not a record",
          "entry 7: not a record"})
        EXPECT_NE(reasons.find(expected), std::string::npos) << expected << " in\n" << reasons;
    EXPECT_TRUE(eventWithID("GOOD"));
    // The ID still points at the original event and its Contacts person, so the skipped entry left
    // them unchanged.
    EXPECT_EQ(eventWithID("TAKEN"), foreign);
    EXPECT_EQ(foreign->contact()->firstName(), "Real");
    // Three events: the existing one plus GOOD and LONG.
    EXPECT_EQ(all<Event>(kEventEntity).size(), 3u);
}

// Archives that can't be read change nothing and keep the file.
TEST_F(OlderEditionImportTest, HostileArchivesAreRefused) {
    // The only contact before any case runs; each case must leave exactly this one.
    auto existing = makeContact(ContactSourceManual, "Keep", "Me");
    ASSERT_TRUE(context_->save());
    // `uid` makes references into the archive's `$objects` array; `klass` makes the class
    // description an object's `$class` points to.
    auto uid = [](std::uint64_t n) { return fnd::plistdetail::makeUid(n); };
    auto klass = [](const char* name) {
        return fnd::Value(
            fnd::Dictionary{{"$classname", fnd::Value(name)},
                            {"$classes", fnd::Value(fnd::Array{fnd::Value(name), fnd::Value("NSObject")})}});
    };
    // Object 1 is always the entries list under the custom entries key; index 0 holds "$null", as
    // each case below lays out.
    auto archive = [&](fnd::Array objects) {
        fnd::Dictionary d{{"$version", fnd::Value(100000)},
                          {"$archiver", fnd::Value("NSKeyedArchiver")},
                          {"$top", fnd::Value(fnd::Dictionary{{kCustomEntriesKey, uid(1)}})},
                          {"$objects", fnd::Value(std::move(objects))}};
        return *fnd::plistdetail::writeBinary(fnd::Value(std::move(d)), true);
    };
    // More objects than the import allows (200,000), each a distinct entry.
    fnd::Array refs;
    // Index 0 is "$null", index 1 is overwritten below once `refs` is filled, index 2 is the
    // NSArray class, and the 250,000 strings start at index 3.
    fnd::Array many{fnd::Value("$null"), fnd::Value(), klass("NSArray")};
    for (std::uint64_t i = 0; i < 250'000; ++i) {
        refs.push_back(uid(3 + i));
        many.push_back(fnd::Value("s" + std::to_string(i)));
    }
    // The list references every string, so its element count exceeds the 200,000 the import
    // allows.
    many[1] = fnd::Value(fnd::Dictionary{{"NS.objects", fnd::Value(std::move(refs))}, {"$class", uid(2)}});

    const int nothing = kImportErrorNothingImported;
    struct Case {
        const char* name;
        fnd::Data bytes;
        // Cases that give no code are expected to fail as unreadable.
        int code = kImportErrorUnreadable;
    };
    const std::vector<Case> cases = {
        // Archives of which nothing can be used import nothing, and say so.
        {"a list of lists of records",
         archive(
             {fnd::Value("$null"),
              fnd::Value(fnd::Dictionary{{"NS.objects", fnd::Value(fnd::Array{uid(3)})}, {"$class", uid(2)}}),
              klass("NSArray"),
              fnd::Value(fnd::Dictionary{{"NS.objects", fnd::Value(fnd::Array{uid(4)})}, {"$class", uid(2)}}),
              fnd::Value(fnd::Dictionary{
                  {"$class", uid(5)}, {"Is Custom", fnd::Value(true)}, {"Name", fnd::Value("Inner")}}),
              klass("MorvaineRecord")}),
         nothing},
        {"only notes of people not known",
         archive(
             {fnd::Value("$null"),
              fnd::Value(fnd::Dictionary{{"NS.objects", fnd::Value(fnd::Array{uid(3)})}, {"$class", uid(2)}}),
              klass("NSArray"),
              fnd::Value(fnd::Dictionary{{"$class", uid(4)},
                                         {"ABRecordID", fnd::Value(12345)},
                                         {"Notes", fnd::Value("for nobody")}}),
              klass("MorvaineRecord")}),
         nothing},
        {"class outside the allow-list",
         archive({fnd::Value("$null"), fnd::Value(fnd::Dictionary{{"$class", uid(2)}}),
                  klass("NSURLSessionEvil")})},
        {"record that contains itself",
         archive({fnd::Value("$null"), fnd::Value(fnd::Dictionary{{"$class", uid(2)}, {"Notes", uid(1)}}),
                  klass("MorvaineRecord")})},
        {"array that contains itself",
         archive(
             {fnd::Value("$null"),
              fnd::Value(fnd::Dictionary{{"NS.objects", fnd::Value(fnd::Array{uid(1)})}, {"$class", uid(2)}}),
              klass("NSArray")})},
        {"huge element count", archive(many)},
        {"entries not a list", archive({fnd::Value("$null"), fnd::Value("just text")})},
        {"not an archive", fnd::Data{'m', 'v', 'x', '?'}},
    };
    // Every case must fail in the import's error domain with its expected code, keep the file,
    // leave no unsaved changes and keep the single existing contact.
    for (const Case& c : cases) {
        const auto file = writeBytes(c.bytes);
        OlderEditionImportResult result;
        const fnd::Error error = testsupport::failureOf(import(file, result));
        EXPECT_EQ(error.domain, kOlderEditionImportErrorDomain) << c.name;
        EXPECT_EQ(error.code, c.code) << c.name << ": " << error.localizedDescription();
        // Only the "nothing imported" cases carry this text, and it names the file by its display
        // path.
        if (c.code == nothing) {
            const std::string said = fnd::errorText(error);
            EXPECT_EQ(said.rfind("Nothing in the file " + fnd::FileManager::displayPath(file) +
                                     " could be imported.",
                                 0),
                      0u)
                << said;
        }
        EXPECT_TRUE(std::filesystem::exists(file)) << c.name << ": the file is kept";
        EXPECT_FALSE(context_->hasChanges()) << c.name;
        EXPECT_EQ(all<Contact>(kContactEntity).size(), 1u) << c.name;
    }
    EXPECT_EQ(existing->firstName(), "Keep");

    // Without "Custom Entries" there is nothing to import: said, not reported as done.
    fnd::KeyedArchiver other;
    // A valid archive without the custom entries key: the error text must equal the message
    // exactly, and nothing counts as imported or skipped.
    other.encodeObject("Something Else", fnd::ArchiveItem(fnd::Value(1)));
    const auto file = writeBytes(*other.finish());
    OlderEditionImportResult result;
    EXPECT_EQ(fnd::errorText(testsupport::failureOf(import(file, result))),
              "Nothing in the file " + fnd::FileManager::displayPath(file) + " could be imported.");
    EXPECT_EQ(result.imported + result.skipped, 0u);
}

// A failed save imports nothing and keeps the file for another try.
TEST_F(OlderEditionImportTest, FailedSaveKeepsTheFile) {
    makeContact(ContactSourceManual, "Some", "One");
    ASSERT_TRUE(context_->save());
    // A second coordinator opens the same store files read-only, so the import's save through it
    // fails.
    auto readOnly = std::make_shared<data::PersistentStoreCoordinator>(dataModel());
    data::StoreOptions options;
    options.readOnly = true;
    ASSERT_TRUE(readOnly->addPersistentStore(kUserDataConfiguration, dir_ / "user.storedata", options));
    ASSERT_TRUE(
        readOnly->addPersistentStore(kHolidaysConfiguration, dir_ / "holidays-user.storedata", options));
    auto context = makeContext(readOnly);

    const auto file = writeExport({ownEntry("RO", 0, "Read Only", rawDate(1980, 1, 1))});
    // With HOME at the test directory, the file is named under "~" and the absolute path must not
    // appear in the text.
    const testsupport::ScopedVariable home("HOME", dir_.path().string());
    OlderEditionImport importer(configuration());
    OlderEditionImportResult result;
    const fnd::Error error = testsupport::failureOf(importer.importFile(file, *context, result));
    EXPECT_EQ(error.code, kImportErrorSaveFailed) << error.localizedDescription();
    // Why, in words: no SQLite message, the file as the user knows it.
    EXPECT_EQ(fnd::errorText(error).rfind("Nothing was imported: the data could not be saved. The ", 0), 0u)
        << fnd::errorText(error);
    EXPECT_EQ(fnd::errorText(error).find(dir_.path().string()), std::string::npos) << fnd::errorText(error);
    EXPECT_EQ(result.imported, 0u);
    EXPECT_TRUE(std::filesystem::exists(file));
    // The failed save leaves no pending changes in the read-only context, and the fixture's own
    // context does not see the event.
    EXPECT_FALSE(context->hasChanges());
    EXPECT_FALSE(eventWithID("RO"));
}

// Only files in the inbox are ever deleted; others are copied in first.
TEST_F(OlderEditionImportTest, FilesOutsideTheInboxAreCopiedAndKept) {
    // An export outside the inbox: it is imported from a copy and stays where it was.
    auto bytes = archivedDataWithRecords({ownEntry("OUT", 0, "Out Side", rawDate(1988, 8, 8))});
    const auto outside = dir_ / "Downloads/data.mvxport";
    ASSERT_TRUE(fnd::FileManager::createDirectory(outside.parent_path()));
    writeFile(outside, std::string(bytes->begin(), bytes->end()));
    // A link in the inbox to the outside file: refused (a link is never
    // followed), and neither it nor its target is deleted.
    const auto link = dir_ / "Documents/Inbox/link.mvxport";
    ASSERT_TRUE(fnd::FileManager::createDirectory(link.parent_path()));
    // The inbox link to the outside file is refused as a missing file, and both the link and its
    // target survive.
    std::filesystem::create_symlink(outside, link);

    OlderEditionImportResult result;
    ASSERT_TRUE(testsupport::succeeded(import(outside, result)));
    EXPECT_TRUE(std::filesystem::exists(outside));
    EXPECT_EQ(testsupport::failureOf(import(link, result)).code, kImportErrorFileMissing);
    EXPECT_TRUE(std::filesystem::exists(outside));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    // Only the link remains in the inbox, so the copy taken from the outside file was removed
    // after its import.
    EXPECT_EQ(fnd::FileManager::contentsOfDirectory(dir_ / "Documents/Inbox")->size(), 1u)
        << "the copies were deleted after importing";
    EXPECT_EQ(all<Event>(kEventEntity).size(), 1u);

    // What is refused is said in the user's language, the file named as
    // they know it.
    struct Case {
        std::filesystem::path file;
        int code;
        const char* english;
        const char* czech;
    };
    // Sets HOME so that "~/notes.txt" and "~/missing.mvxport" in the expected texts match the
    // display path.
    const testsupport::ScopedVariable home("HOME", dir_.path().string());
    writeFile(dir_ / "notes.txt", "x");
    for (const Case& c :
         {Case{dir_ / "notes.txt", kImportErrorNotAnExportFile,
               "~/notes.txt is not a Morvaines Classic export file.",
               "~/notes.txt není soubor exportu z Morvaines Classic."},
          Case{dir_ / "missing.mvxport", kImportErrorFileMissing, "There is no file at ~/missing.mvxport.",
               "Na místě ~/missing.mvxport není žádný soubor."}}) {
        // Each refusal is checked in English and in Czech by switching the environment's language
        // before the import.
        for (const auto& [language, text] : {std::pair{"en", c.english}, std::pair{"cs", c.czech}}) {
            fnd::Environment env = testsupport::fixedEnvironment();
            env.languages = {language};
            fnd::setEnvironment(env);
            const fnd::Error error = testsupport::failureOf(import(c.file, result));
            EXPECT_EQ(error.code, c.code) << c.file;
            EXPECT_EQ(fnd::errorText(error), text) << c.file;
        }
    }
    // Restores the fixed environment so the language set by the loop does not leak into later
    // tests.
    fnd::setEnvironment(testsupport::fixedEnvironment());
    // The rejected text file lay outside the inbox, so it is never deleted.
    EXPECT_TRUE(std::filesystem::exists(dir_ / "notes.txt"));
}

// The application's entry point: returns at once, reports on the main thread.
TEST_F(OlderEditionImportTest, AsynchronousImportReportsThroughItsCompletion) {
    const auto file = writeExport({ownEntry("ASYNC", 0, "Async Person", rawDate(1975, 3, 20))});
    OlderEditionImport importer(configuration());
    // Background task count before the call; the call must add one while it runs and release it
    // after the completion.
    const std::size_t tasks = dev::BackgroundTasks::shared().count();
    std::optional<bool> success;
    OlderEditionImportResult reported;
    importer.importMorvainesClassicCustomEntries(
        file, coordinator_,
        [&](bool ok, const OlderEditionImportResult& result, const std::optional<fnd::Error>& error) {
            EXPECT_TRUE(fnd::RunLoop::isMainThread());
            EXPECT_FALSE(error.has_value());
            success = ok;
            reported = result;
        });
    // Checked right after the call returns, before the completion has run, so the import is still
    // pending here.
    EXPECT_EQ(dev::BackgroundTasks::shared().count(), tasks + 1);
    // Runs the main loop until the completion sets `success`, bounded by the given limit.
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return success.has_value(); }, 20));
    EXPECT_TRUE(*success);
    EXPECT_EQ(reported.imported, 1u);
    EXPECT_EQ(dev::BackgroundTasks::shared().count(), tasks);
    // The import went through `coordinator_`, and its result is visible through the fixture's
    // `context_`.
    EXPECT_TRUE(eventWithID("ASYNC"));

    // A failure is reported as such.
    std::optional<fnd::Error> failure;
    importer.importMorvainesClassicCustomEntries(
        dir_ / "gone.mvxport", coordinator_,
        [&](bool ok, const OlderEditionImportResult&, const std::optional<fnd::Error>& error) {
            EXPECT_FALSE(ok);
            // Falls back to a placeholder error so `failure` is set even without an error, which
            // lets `runUntil` stop either way.
            failure = error.value_or(fnd::Error("none", 0));
        });
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return failure.has_value(); }, 20));
    EXPECT_EQ(failure->code, kImportErrorFileMissing);
}

// The record coding as the older edition wrote and read it.
TEST(MorvaineRecordCodingTest, DecodesWhatWasWritten) {
    fnd::setEnvironment(testsupport::fixedEnvironment());
    MorvaineRecord r;
    r.isCustomEntry = true;
    r.onetime = true;
    r.oneTimeYear = 2014;
    r.recordID = 12;
    r.kinlinkToContactID = 5;
    r.type = 3;
    r.rawDate = fnd::Date(123456.0);
    r.otherDateLabel = "Label";
    r.notes = "Notes";
    r.versionID = "9.9";
    r.customID = "ID";
    r.name = "Full Name";
    r.customPhoto = photo();
    // A round trip through the record's archived object and the decoder.
    auto decoded = MorvaineRecord::initWithCoder(*r.archivedObject());
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->isCustomEntry && decoded->onetime);
    EXPECT_EQ(decoded->oneTimeYear, 2014);
    EXPECT_EQ(decoded->recordID, 12);
    EXPECT_EQ(decoded->kinlinkToContactID, 5);
    EXPECT_EQ(decoded->type, 3);
    EXPECT_EQ(decoded->rawDate, r.rawDate);
    EXPECT_EQ(decoded->otherDateLabel, "Label");
    EXPECT_EQ(decoded->customID, "ID");
    EXPECT_EQ(decoded->name, "Full Name");
    // The writer stores `kMorvaineRecordVersion` in place of the record's own "9.9".
    EXPECT_EQ(decoded->versionID, kMorvaineRecordVersion) << "the writer always stores 1.1";
    ASSERT_TRUE(decoded->customPhoto);

    // A Contacts entry's photo is not read; an absent kinlinkToContactID reads as -1.
    r.isCustomEntry = false;
    // With `isCustomEntry` off, the decoder neither reads the photo nor fills `versionID`.
    auto object = r.archivedObject();
    auto contactsEntry = MorvaineRecord::initWithCoder(*object);
    ASSERT_TRUE(contactsEntry);
    EXPECT_FALSE(contactsEntry->customPhoto);
    EXPECT_TRUE(contactsEntry->versionID.empty());
    // An object carrying only the Kinlink flag: the absent ID decodes as -1 and the absent date as
    // empty.
    fnd::ArchivedObject bare(kMorvaineRecordClassName);
    bare.encodeBool("Is Kinlink", true);
    auto minimal = MorvaineRecord::initWithCoder(bare);
    ASSERT_TRUE(minimal);
    EXPECT_EQ(minimal->kinlinkToContactID, -1);
    EXPECT_FALSE(minimal->rawDate);

    // Metadata coding must round-trip its record ID, notes and custom ID unchanged.
    MorvaineABMetadata m{7, "n", "c"};
    auto back = MorvaineABMetadata::initWithCoder(*m.archivedObject());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->recordID, 7);
    EXPECT_EQ(back->notes, "n");
    EXPECT_EQ(back->customID, "c");
}

} // namespace
