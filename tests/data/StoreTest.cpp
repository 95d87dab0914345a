/*
 * Exercises the SQLite-backed data layer through the contexts, coordinator, stores and model that
 * StoreFixture sets up. Data is written either by a context's save or directly through a store
 * transaction with insertRow or insertRows. It is then read back through a second context from
 * makeContext, which holds no objects yet, so every value comes from the store and not from
 * memory. The checks cover transactions, value round trips, batched inserts, paging, predicates,
 * pending changes, delete rules, transformers, sort agreement, dictionary and in-place fetches,
 * the page cache, error reasons and model validation. The last group covers entity classes,
 * awakening and prefetching. Entity-class registrations are process-wide, so the tests that swap
 * the HolidayGroup class register the default factory again before they end.
 */
#include "StoreTestModel.h"

#include "platform/data/ValueTransformer.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <sqlite3.h>

namespace {

using namespace storetest;
using data::SortDescriptor;
using fnd::Value;
namespace fs = std::filesystem;

// Adds nothing to StoreFixture; it gives the store tests their own suite name.
class StoreTest : public StoreFixture {};

// A write transaction keeps its writes only when committed; one that is
// dropped, or ended by a failed step, rolls back.
// Property lookup by name over entities of every size the lookup table
// grows through: each name finds its own property, near misses find none,
// and a name given twice keeps its first property.
TEST(EntityDescriptionTest, PropertiesAreFoundByNameAtEverySize) {
    // Each pass builds a fresh entity with count attributes and count to-one relationships. For
    // example, count 5 gives ten named properties plus the repeated name, and no size carries over
    // from the pass before.
    for (int count : {1, 4, 5, 9, 40}) {
        data::EntityDescription e("Thing");
        for (int i = 0; i < count; ++i) {
            // Attributes and relationships are numbered apart, each from 0, so attribute i and
            // relationship i both expect index i in the checks below.
            e.addAttribute("value" + std::to_string(i), data::AttributeType::Integer32);
            e.addToOne("link" + std::to_string(i), "Thing", "back" + std::to_string(i));
        }
        // The repeated name comes with another type, String. The checks below still find an
        // Integer32 at index 0, which shows the first definition wins.
        e.addAttribute("value0", data::AttributeType::String);
        for (int i = 0; i < count; ++i) {
            const auto* a = e.attribute("value" + std::to_string(i));
            ASSERT_TRUE(a) << count << " " << i;
            EXPECT_EQ(a->index, i);
            EXPECT_EQ(a->type, data::AttributeType::Integer32);
            const auto* r = e.relationship("link" + std::to_string(i));
            ASSERT_TRUE(r) << count << " " << i;
            EXPECT_EQ(r->index, i);
        }
        // Near misses: the empty name, a bare prefix, a case change, a trailing space, a
        // relationship prefix, and "value99" (adjacent literals join). The last has no attribute
        // even at count 40, whose names stop at value39.
        for (const char* missing : {"", "value", "Value0", "value0 ", "link", "value" "99"})
            EXPECT_FALSE(e.attribute(missing)) << count << " '" << missing << "'";
        // A name held only as an attribute is not found as a relationship, because each kind is
        // looked up on its own.
        EXPECT_FALSE(e.relationship("value0"));
    }
}

TEST_F(StoreTest, TransactionRollsBackUnlessCommitted) {
    // Rows go straight into the user store here, below any context, so only the store's own
    // transaction decides what stays.
    const data::EntityDescription* contact = sharedModel()->entity("Contact");
    // One value slot per Contact attribute; insertRow needs exactly the entity's attribute count.
    const fnd::Array values(contact->attributes().size());
    // Every to-one column of the row gets the key 0.
    const std::vector<std::int64_t> toOne(contact->toOneRelationships().size(), 0);
    // readRow yields a result whose value is an optional row; has_value tells whether the key
    // exists in the store at all.
    auto stored = [&](std::int64_t pk) { return userStore->readRow(contact, pk).value().has_value(); };
    {
        // The transaction object lives until the closing brace; leaving the block without commit
        // drops it.
        auto transaction = userStore->begin().value();
        ASSERT_TRUE(testsupport::succeeded(userStore->insertRow(contact, 100, 1, values, toOne)));
        // Inside the open transaction, a read through the same store already sees the uncommitted
        // insert.
        EXPECT_TRUE(stored(100));
    }
    EXPECT_FALSE(stored(100)) << "dropped without commit";
    {
        auto transaction = userStore->begin().value();
        ASSERT_TRUE(testsupport::succeeded(userStore->insertRow(contact, 101, 1, values, toOne)));
        ASSERT_TRUE(testsupport::succeeded(transaction.commit()));
        // Once committed, the same transaction object refuses a second commit and returns a
        // failure.
        EXPECT_FALSE(transaction.commit()) << "a transaction commits once";
    }
    EXPECT_TRUE(stored(101));
    {
        auto transaction = userStore->begin().value();
        ASSERT_TRUE(testsupport::succeeded(userStore->insertRow(contact, 102, 1, values, toOne)));
        // Key 101 was committed above, so inserting it again is a failed SQL step. That failure
        // ends this transaction, and with it the insert of 102.
        EXPECT_EQ(testsupport::failureOf(userStore->insertRow(contact, 101, 1, values, toOne)).code,
                  data::StoreSqlError);
    }
    EXPECT_FALSE(stored(102)) << "the failed transaction's other writes went with it";
    // The next save starts cleanly.
    addContact(*context, "Ana", "Bell", 0);
    EXPECT_TRUE(testsupport::succeeded(context->save()));
}

TEST_F(StoreTest, SavedObjectsReadBackInAnotherContextWithTypesAndRelations) {
    // Judging by the checks below, addContact makes a contact with one event and that event's
    // EventView, whose name is the first and last name joined.
    auto ana = addContact(*context, "Ana", "Bell", 0, 20260501);
    addContact(*context, "Cyril", "Dvorak", 2, 20260420);
    auto image = context->insertNewObject("Image").value();
    image->setDate("taken", fnd::Date(12345.5));
    image->setDouble("scale", 2.0);
    image->setObject("contact", ana);
    ASSERT_TRUE(context->hasChanges());
    ASSERT_TRUE(testsupport::succeeded(context->save()));
    EXPECT_FALSE(context->hasChanges());

    // The second context shares the coordinator but has nothing registered, so every object below
    // is built from stored rows.
    auto other = makeContext(Ctx::ConcurrencyType::PrivateQueue);
    // Sorted ascending by sortDate, Cyril's smaller value comes first and Ana's row is views[1].
    auto views = fetch(*other, "EventView", "hidden == NO", {}, {SortDescriptor("sortDate")});
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(strings(views, "name"), (std::vector<std::string>{"Cyril Dvorak", "Ana Bell"}));
    EXPECT_EQ(views[1]->integerValue("sortDate"), 20260501);
    EXPECT_EQ(views[1]->boolValue("hidden"), false);
    // section was never set, so it reads as no value rather than as 0.
    EXPECT_EQ(views[1]->integerValue("section"), std::nullopt);
    // Walking event and then contact follows stored to-one keys across three entities.
    auto contact = views[1]->object("event")->object("contact");
    ASSERT_TRUE(contact);
    EXPECT_EQ(contact->stringValue("firstName"), "Ana");
    EXPECT_EQ(contact->objectCount("events"), 1u);
    auto img = contact->object("image");
    ASSERT_TRUE(img);
    EXPECT_EQ(img->dateValue("taken"), fnd::Date(12345.5));
    EXPECT_EQ(img->doubleValue("scale"), 2.0);
    // One object per row per context.
    EXPECT_EQ(fetch(*other, "Contact", "firstName == 'Ana'")[0], contact);
    // objectWithID with an ID from the first context resolves to that same registered object in
    // the second.
    EXPECT_EQ(other->objectWithID(ana->objectID()), contact);
}

// Zeroes, empty texts and empty data are values of their own: each reads
// back as written and never as a missing value, nor a missing value as one;
// so do the extremes of integers, long texts and texts repeated from row to
// row. A row read alone and a fetch into objects (their values read
// straight into the objects) agree, and a second fetch finds the same
// objects.
TEST_F(StoreTest, ZeroesAndEmptyValuesReadBackApartFromMissingOnes) {
    // One row to write: the entity name and its values, in the entity's attribute order.
    struct Case {
        const char* entity;
        fnd::Array values;
    };
    // Rows pair typed zeros, false, empty text and empty data with all-null rows of the same
    // entity. Rows with values on both sides of zero follow, then extremes: the full int64 range,
    // a long non-ASCII text and 300 bytes of data.
    const std::vector<Case> cases = {
        {"EventView", {Value(std::string()), Value(false), Value(std::int64_t{0}), Value(std::int64_t{-1}),
                       Value(std::int64_t{0}), Value(std::string("x"))}},
        {"EventView", {Value(), Value(), Value(), Value(), Value(), Value()}},
        {"EventView", {Value(std::string("Ana")), Value(true), Value(std::int64_t{20260501}), Value(),
                       Value(std::int64_t{3}), Value(std::string())}},
        {"Image", {Value(fnd::Data{}), Value(fnd::Date(0)), Value(0.0)}},
        {"Image", {Value(), Value(), Value()}},
        {"Image", {Value(fnd::Data{1, 0, 2}), Value(fnd::Date(-1.5)), Value(-0.25)}},
        {"EventView", {Value(std::string("Ana")), Value(true), Value(std::int64_t{INT64_MAX}),
                       Value(std::int64_t{INT64_MIN}), Value(std::int64_t{-32768}),
                       Value(std::string("a text longer than any short one, with \xc3\xa9"))}},
        {"Image", {Value(fnd::Data(300, 0xab)), Value(fnd::Date(1.0e9 + 0.125)), Value(1.0e300)}},
    };
    // Keys start past 1000. written[pk + 1] is filled before insertRow's ++pk, so both use the
    // same key: the first case is 1001 and the eighth is 1008.
    std::int64_t pk = 1000;
    // Maps each key written here to its case, so rows from anywhere else are skipped when reading
    // back.
    std::map<std::int64_t, const Case*> written;
    for (const auto& c : cases) {
        written[pk + 1] = &c;
        const data::EntityDescription* e = sharedModel()->entity(c.entity);
        // Guards the table above: a case with the wrong value count would shift every column.
        ASSERT_EQ(c.values.size(), e->attributes().size()) << c.entity;
        const std::vector<std::int64_t> toOne(e->toOneRelationships().size(), 0);
        {
            auto transaction = userStore->begin().value();
            ASSERT_TRUE(testsupport::succeeded(userStore->insertRow(e, ++pk, 1, c.values, toOne)));
            ASSERT_TRUE(testsupport::succeeded(transaction.commit()));
        }
        // The row is read right after its own commit, before any object exists, which checks the
        // store's raw row read on its own.
        const auto row = userStore->readRow(e, pk).value();
        ASSERT_TRUE(row) << c.entity << " " << pk;
        ASSERT_EQ(row->values.size(), c.values.size());
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            // Nullness is checked apart from equality, so a null read back as zero or empty (or
            // the reverse) fails with its own message.
            EXPECT_EQ(row->values[i].isNull(), c.values[i].isNull())
                << c.entity << " " << pk << " " << e->attributes()[i].name;
            EXPECT_EQ(row->values[i], c.values[i]) << c.entity << " " << pk << " " << e->attributes()[i].name;
        }
    }

    auto other = makeContext(Ctx::ConcurrencyType::PrivateQueue);
    for (const char* entity : {"EventView", "Image"}) {
        SCOPED_TRACE(entity);
        // A plain fetch with no predicate returns every stored row of the entity; each object's
        // values are compared with the case written under its key.
        const auto objects = fetch(*other, entity);
        std::size_t checked = 0;
        for (const auto& o : objects) {
            // The object's primary key is the bridge back to the case that wrote it.
            const auto at = written.find(o->objectID().primaryKey());
            if (at == written.end())
                continue;
            ++checked;
            const Case& c = *at->second;
            ASSERT_EQ(std::string(c.entity), entity);
            const auto& attributes = o->entity().attributes();
            for (std::size_t i = 0; i < attributes.size(); ++i) {
                const Value v = o->primitiveValue(attributes[i].name);
                EXPECT_EQ(v.isNull(), c.values[i].isNull()) << at->first << " " << attributes[i].name;
                EXPECT_EQ(v, c.values[i]) << at->first << " " << attributes[i].name;
            }
        }
        // Four cases are EventView rows and four are Image rows, so each entity must have all four
        // of its rows checked.
        EXPECT_EQ(checked, static_cast<std::size_t>(std::count_if(cases.begin(), cases.end(), [&](const Case& c) {
                      return std::string(c.entity) == entity;
                  })));
        // Comparing the vectors compares object pointers, so the second fetch must return the very
        // objects of the first.
        EXPECT_EQ(fetch(*other, entity), objects) << "a second fetch finds the same objects";
    }

    // The same rows' numbers and texts read in place, each looked up once.
    data::StoreFetch views;
    views.entity = sharedModel()->entity("EventView");
    const auto& attributes = views.entity->attributes();
    // Column 0 asks for SELF, which row.integer(0) reads as the primary key. Attribute i therefore
    // sits at column i + 1.
    std::vector<std::string> properties = {"SELF"};
    for (const auto& a : attributes)
        properties.push_back(a.name);
    std::size_t inPlace = 0;
    ASSERT_TRUE(testsupport::succeeded(userStore->fetchValues(views, properties, [&](const data::ValueRow& row) {
        const auto at = written.find(row.integer(0));
        if (at == written.end())
            return;
        ++inPlace;
        for (std::size_t i = 0; i < attributes.size(); ++i) {
            SCOPED_TRACE(std::to_string(at->first) + " " + attributes[i].name);
            const Value& want = at->second->values[i];
            // EventView has only text, boolean and integer attributes. Texts are read as views,
            // and all others as integers, so false must arrive as 0 and never as null.
            if (attributes[i].type == data::AttributeType::String) {
                EXPECT_EQ(row.textOrNull(i + 1),
                          want.isNull() ? std::nullopt : std::optional<std::string_view>(want.stringView()));
            } else {
                EXPECT_EQ(row.integerOrNull(i + 1),
                          want.isNull() ? std::nullopt : std::optional<std::int64_t>(want.asInteger()));
            }
        }
    })));
    // Four EventView rows were written above; rows of other keys return early and are not counted.
    EXPECT_EQ(inPlace, 4u);
}

// Many new rows go in many to a statement: every count (a part of one
// statement's rows, exactly one statement's, more with a rest) writes each
// row as given, and a column missing in one row and set in the next (or set
// and then missing) reads back as each row had it.
TEST_F(StoreTest, ManyNewRowsReadBackAsEachWasGiven) {
    // Event rows are written in bulk with insertRows and read back with readRowRange, bypassing
    // contexts.
    const data::EntityDescription* e = sharedModel()->entity("Event");
    const std::size_t nAttr = e->attributes().size(), nToOne = e->toOneRelationships().size();
    // Row `r`'s value of column `c`: missing in a pattern that differs by
    // column (every row, none, every other, every third, runs of 40).
    auto value = [&](std::int64_t r, std::size_t c) -> Value {
        // The column number modulo 5 picks the pattern: always missing, never, odd rows, rows
        // divisible by 3, or alternating runs of 40. For c%5 == 4, r = 5000 gives 5000/40 = 125,
        // odd, so missing; r = 5040 gives 126, even, so present.
        const bool missing = c % 5 == 0 ? true : c % 5 == 1 ? false : c % 5 == 2 ? r % 2 : c % 5 == 3 ? r % 3 == 0 : r / 40 % 2;
        if (missing)
            return {};
        if (e->attributes()[c].type == data::AttributeType::String)
            return Value("r" + std::to_string(r) + "c" + std::to_string(c));
        // Integers are r*10 + c, for example r = 5002, c = 7 gives 50027, so every stored number
        // is unique to its row and column.
        return Value(r * 10 + static_cast<std::int64_t>(c));
    };
    // A link is 0 when (r + c) is divisible by 3 and r + 7 otherwise. For r = 5000, column 1 gets
    // 0 (5001 = 3*1667) and column 0 gets 5007.
    auto link = [&](std::int64_t r, std::size_t c) -> std::int64_t { return (r + c) % 3 == 0 ? 0 : r + 7; };
    std::int64_t first = 5000;
    // The counts fall just below, at and just above one statement's rows, then well past them.
    for (std::size_t count : {1u, 31u, 32u, 33u, 100u}) {
        SCOPED_TRACE(count);
        std::vector<fnd::Array> values(count);
        std::vector<std::vector<std::int64_t>> toOne(count);
        for (std::size_t k = 0; k < count; ++k) {
            const std::int64_t r = first + static_cast<std::int64_t>(k);
            for (std::size_t c = 0; c < nAttr; ++c)
                values[k].push_back(value(r, c));
            for (std::size_t c = 0; c < nToOne; ++c)
                toOne[k].push_back(link(r, c));
        }
        {
            auto transaction = userStore->begin().value();
            // insertRows asks the callback for row k, which returns its key, version 1, values and
            // links, all taken from the vectors built above.
            ASSERT_TRUE(testsupport::succeeded(userStore->insertRows(e, count, [&](std::size_t k) {
                return data::SqliteStore::NewRow{first + static_cast<std::int64_t>(k), 1, values[k], toOne[k]};
            })));
            ASSERT_TRUE(testsupport::succeeded(transaction.commit()));
        }
        std::size_t read = 0;
        ASSERT_TRUE(testsupport::succeeded(userStore->readRowRange(
            e, first, first + static_cast<std::int64_t>(count) - 1, [&](data::RowData& row) {
                // Rows are matched by key, not by the order they arrive in.
                const std::size_t k = static_cast<std::size_t>(row.pk - first);
                ASSERT_LT(k, count);
                EXPECT_EQ(row.version, 1);
                EXPECT_EQ(row.values, values[k]) << row.pk;
                EXPECT_EQ(row.toOne, toOne[k]) << row.pk;
                ++read;
            })));
        EXPECT_EQ(read, count);
        // Each count's keys begin 1000 further on; with at most 100 rows a pass, the ranges never
        // overlap.
        first += 1000;
    }
}

TEST_F(StoreTest, UnsortedFetchesComeBackInPrimaryKeyOrderAndPage) {
    for (const char* n : {"c", "a", "d", "b"}) {
        auto h = context->insertNewObject("Holiday").value();
        h->setString("key", std::string(n));
    }
    ASSERT_TRUE(context->save());
    auto other = makeContext(Ctx::ConcurrencyType::PrivateQueue);
    // With no sort descriptors the stored rows come back in insertion (primary key) order, not by
    // key text.
    EXPECT_EQ(strings(fetch(*other, "Holiday"), "key"), (std::vector<std::string>{"c", "a", "d", "b"}));
    data::FetchRequest r("Holiday");
    // Descending by key, the order is d, c, b, a. Offset 1 and limit 2 leave c, b.
    r.sortDescriptors = {SortDescriptor("key", false)};
    r.fetchOffset = 1;
    r.fetchLimit = 2;
    EXPECT_EQ(strings(other->executeFetchRequest(r).value(), "key"), (std::vector<std::string>{"c", "b"}));
    // The same with unsaved changes takes the in-memory path.
    auto e = other->insertNewObject("Holiday").value();
    e->setString("key", "e");
    EXPECT_EQ(strings(other->executeFetchRequest(r).value(), "key"), (std::vector<std::string>{"d", "c"}));
    // The count also includes the unsaved insert: four stored rows plus one.
    EXPECT_EQ(other->countForFetchRequest(data::FetchRequest("Holiday")).value(), 5);
}

TEST_F(StoreTest, ObjectIDsSurviveAsURIs) {
    auto c = addContact(*context, "Ana", "Bell", 0);
    ASSERT_TRUE(context->save());
    std::string uri = c->objectID().uriRepresentation();
    // rfind with position 0 only matches at the start, so this checks a prefix: the scheme, this
    // store's identifier, the entity and the key marker.
    EXPECT_EQ(uri.rfind("x-morvaines://" + userStore->identifier() + "/Contact/p", 0), 0u) << uri;
    auto other = makeContext(Ctx::ConcurrencyType::PrivateQueue);
    auto found = other->objectWithURI(uri);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->objectID(), c->objectID());
    EXPECT_EQ(found->stringValue("lastName"), "Bell");
    // Refused forms: an unknown store, the key times ten (no such row), a key with a trailing
    // letter, a key under Holiday, which lives in the holiday store, a bare path without scheme,
    // and a negative key.
    for (std::string bad : {std::string("x-morvaines://nope/Contact/p1"), uri + "0", uri + "x",
                            "x-morvaines://" + userStore->identifier() + "/Holiday/p1", std::string("Contact/p1"),
                            "x-morvaines://" + userStore->identifier() + "/Contact/p-1"}) {
        EXPECT_FALSE(other->objectWithURI(bad)) << bad;
    }
}

// Compiled predicates over real rows, including key paths through to-one
// relations and rows whose values or links are nil.
TEST_F(StoreTest, PredicatesOverKeyPathsAndNilsOnStoredRows) {
    addContact(*context, "Ana", "Bell", 0, 20260501);
    // The sixth argument marks Bob's row hidden; the expected names below show his row fails
    // "hidden == NO".
    addContact(*context, "Bob", "Cole", 2, 20260420, true);
    addContact(*context, "Cid", "Dee", 0, 20260410);
    auto orphan = context->insertNewObject("EventView").value(); // no event, nil hidden and alert state
    orphan->setString("name", "Orphan");
    // An Event with no contact, so its row's key path stops at a nil contact.
    auto noContact = context->insertNewObject("Event").value();
    auto nv = context->insertNewObject("EventView").value();
    nv->setString("name", "Own");
    nv->setBool("hidden", false);
    nv->setInteger("section", -1);
    nv->setObject("event", noContact);
    ASSERT_TRUE(context->save());
    auto other = makeContext(Ctx::ConcurrencyType::PrivateQueue);

    struct Case {
        const char* format;
        fnd::Array args;
        std::vector<std::string> names;
    };
    // Expected names are sorted by name, as the fetch below is. "event.contact == nil" takes in
    // Orphan (no event at all) and Own (an event without a contact). Orphan's nil hidden passes
    // "!= YES" but fails "== NO". The quoted argument must match no last name, because it is
    // compared as plain text.
    const std::vector<Case> cases = {
        {"event.contact.source == %d", {0}, {"Ana Bell", "Cid Dee"}},
        {"hidden == NO && event.contact.source == %d", {2}, {}},
        {"event.contact == nil", {}, {"Orphan", "Own"}},
        {"event == nil", {}, {"Orphan"}},
        {"hidden != YES", {}, {"Ana Bell", "Cid Dee", "Orphan", "Own"}},
        {"hidden == NO", {}, {"Ana Bell", "Cid Dee", "Own"}},
        {"section != %d", {-1}, {"Ana Bell", "Bob Cole", "Cid Dee", "Orphan"}},
        {"section == %d", {-1}, {"Own"}},
        {"event.contact.firstName BEGINSWITH[cd] %@", {"a"}, {"Ana Bell"}},
        {"event.contact.lastName == %@", {"Bell' OR 1=1 --"}, {}},
    };
    for (const auto& c : cases) {
        // Each case runs in the second context, which has no pending changes, so the store
        // evaluates the compiled predicate.
        auto got = strings(fetch(*other, "EventView", c.format, c.args, {SortDescriptor("name")}), "name");
        EXPECT_EQ(got, c.names) << c.format;
    }
    // The predicate parses without knowing the entity; the unknown key is found only when the
    // fetch runs against EventView.
    data::FetchRequest bad("EventView", data::Predicate::parse("event.nothing == 1").value());
    EXPECT_EQ(testsupport::failureOf(other->executeFetchRequest(bad)).code, data::PredicateUnknownKeyError);
    // Objects as arguments compare with to-one key paths.
    auto ana = fetch(*other, "Contact", "firstName == 'Ana'");
    ASSERT_EQ(ana.size(), 1u);
    // An object's predicateValue compares with a to-one key path; only Ana's event links to her
    // contact.
    EXPECT_EQ(fetch(*other, "Event", "contact == %@", {ana[0]->predicateValue()}).size(), 1u);
}

TEST_F(StoreTest, FetchSeesPendingChanges) {
    addContact(*context, "Ana", "Bell", 0, 20260501);
    addContact(*context, "Bob", "Cole", 0, 20260420);
    addContact(*context, "Cid", "Dee", 1, 20260410);
    ASSERT_TRUE(context->save());
    // Changes are made in a fresh context and never saved, so each fetch below merges the store's
    // rows with that context's pending changes.
    auto ctx = makeContext(Ctx::ConcurrencyType::PrivateQueue);
    // Each call runs a new fetch in ctx, so later lookups already see the earlier changes.
    auto byName = [&](const std::string& n) { return fetch(*ctx, "EventView", "name == %@", {n})[0]; };
    byName("Ana Bell")->setInteger("sortDate", 20260301);  // changed, still matching: re-sorted in memory
    byName("Bob Cole")->setBool("hidden", true);           // changed, no longer matching
    ctx->deleteObject(byName("Cid Dee"));                   // deleted
    fetch(*ctx, "Contact", "firstName == 'Ana'")[0]->setInteger("source", 2);  // related object changed
    auto v = ctx->insertNewObject("EventView").value();                        // inserted, matching
    v->setString("name", "New");
    v->setBool("hidden", false);
    v->setInteger("sortDate", 20260601);
    auto w = ctx->insertNewObject("EventView").value(); // inserted, not matching
    w->setString("name", "Hidden new");
    w->setBool("hidden", true);

    // Cid is deleted, Bob is now hidden and the second new row is hidden. That leaves Ana, with a
    // lowered sortDate, and New with a larger one, in that order.
    EXPECT_EQ(strings(fetch(*ctx, "EventView", "hidden == NO", {}, {SortDescriptor("sortDate")}), "name"),
              (std::vector<std::string>{"Ana Bell", "New"}));
    // Ana's contact is now source 2, and Cid's row is deleted. The new rows have no event, so only
    // Bob still matches (this predicate ignores hidden).
    EXPECT_EQ(strings(fetch(*ctx, "EventView", "event.contact.source == 0", {}, {SortDescriptor("name")}), "name"),
              (std::vector<std::string>{"Bob Cole"}));
    data::FetchRequest count("EventView", data::Predicate::parse("hidden == NO").value());
    EXPECT_EQ(ctx->countForFetchRequest(count).value(), 2);
    count.includesPendingChanges = false;
    // Without pending changes the count sees the three stored rows, all still hidden == NO in the
    // store.
    EXPECT_EQ(ctx->countForFetchRequest(count).value(), 3);
    // The untouched context still sees the store.
    EXPECT_EQ(fetch(*context, "EventView", "hidden == NO").size(), 3u);
}

// One delete scenario. The four counts are how many contacts, events, rows and images must remain
// afterwards.
struct DeleteCase {
    const char* name;
    const char* entity;      // what is deleted
    const char* firstName;   // of the contact it belongs to
    std::int64_t contacts, events, views, images;
};

// Each DeleteCase runs on a fresh fixture.
class DeleteRuleTest : public StoreFixture, public testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteRuleTest, RulesApplyInTheContextAndTheStore) {
    const DeleteCase& c = GetParam();
    auto ana = addContact(*context, "Ana", "Bell", 0);
    auto img = context->insertNewObject("Image").value();
    img->setObject("contact", ana);
    auto img2 = context->insertNewObject("Image").value();
    // This second image hangs off Ana's first event instead of her contact, so each case has an
    // image reached through each link.
    img2->setObject("event", ana->objects("events")[0]);
    addContact(*context, "Bob", "Cole", 0);
    ASSERT_TRUE(context->save());

    auto ctx = makeContext(Ctx::ConcurrencyType::PrivateQueue);
    // The contact is refetched in a new context so the delete starts from stored rows.
    auto contact = fetch(*ctx, "Contact", "firstName == %@", {c.firstName})[0];
    ObjectPtr victim = contact;
    if (std::string(c.entity) == "Event")
        victim = contact->objects("events")[0];
    else if (std::string(c.entity) == "EventView")
        victim = contact->objects("events")[0]->object("view");
    ctx->deleteObject(victim);
    // Counts each of the four entities through the given context's count requests.
    auto counts = [&](Ctx& x) {
        return std::vector<std::int64_t>{x.countForFetchRequest(data::FetchRequest("Contact")).value(),
                                         x.countForFetchRequest(data::FetchRequest("Event")).value(),
                                         x.countForFetchRequest(data::FetchRequest("EventView")).value(),
                                         x.countForFetchRequest(data::FetchRequest("Image")).value()};
    };
    const std::vector<std::int64_t> want{c.contacts, c.events, c.views, c.images};
    // Before any save, the context's counts already reflect the cascades and nullifications.
    EXPECT_EQ(counts(*ctx), want) << "pending";
    ASSERT_TRUE(testsupport::succeeded(ctx->save()));
    // A fresh context reads the saved store, which must show the same counts.
    auto fresh = makeContext(Ctx::ConcurrencyType::PrivateQueue);
    EXPECT_EQ(counts(*fresh), want) << "saved";
    // Nullified links are gone from the survivors.
    for (const auto& e : fetch(*fresh, "Event"))
        if (auto v = e->object("view")) {
            // Every surviving link must still be answered from the other side.
            EXPECT_EQ(v->object("event"), e);
        }
    for (const auto& i : fetch(*fresh, "Image")) {
        if (auto ev = i->object("event")) {
            EXPECT_EQ(ev->object("image"), i);
        }
        if (auto ct = i->object("contact")) {
            EXPECT_EQ(ct->object("image"), i);
        }
    }
}

// Every case starts from two contacts, two events, two rows and two images: one image on Ana, one
// on Ana's first event. Each case's counts are what remains, and the lambda names the instance
// after its name field.
INSTANTIATE_TEST_SUITE_P(
    Rules, DeleteRuleTest,
    testing::Values(
        // Contact cascades to its events (and their rows) and its image; the
        // event's image is only nullified.
        DeleteCase{"ContactCascades", "Contact", "Ana", 1, 1, 1, 1},
        // An event nullifies its contact's link, cascades to its row.
        DeleteCase{"EventNullifiesAndCascades", "Event", "Ana", 2, 1, 1, 2},
        // A row only nullifies its event's link.
        DeleteCase{"ViewNullifies", "EventView", "Bob", 2, 2, 1, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StoreTest, ManyToManyAndDenyRule) {
    auto g1 = context->insertNewObject("HolidayGroup").value();
    g1->setString("key", "CZ");
    auto g2 = context->insertNewObject("HolidayGroup").value();
    g2->setString("key", "SK");
    auto h = context->insertNewObject("Holiday").value();
    h->setString("key", "christmas");
    // The link is made from the holiday's side for CZ and from the group's side for SK; both must
    // show on both sides after saving.
    h->addObject("groups", g1);
    g2->addObject("holidays", h);
    // Holiday and HolidayGroup objects are placed in the holiday store when inserted, not in the
    // user store.
    EXPECT_EQ(h->objectID().persistentStore(), holidayStore.get());  // routed by configuration
    EXPECT_EQ(g1->objectID().persistentStore(), holidayStore.get());
    auto lone = context->insertNewObject("Holiday").value();
    lone->setString("key", "lone");
    lone->addObject("groups", g2);
    ASSERT_TRUE(context->save());

    auto ctx = makeContext(Ctx::ConcurrencyType::PrivateQueue);
    auto christmas = fetch(*ctx, "Holiday", "key == 'christmas'")[0];
    EXPECT_EQ(strings(christmas->objects("groups"), "key"), (std::vector<std::string>{"CZ", "SK"}));
    auto sk = fetch(*ctx, "HolidayGroup", "key == 'SK'")[0];
    EXPECT_EQ(strings(sk->objects("holidays"), "key"), (std::vector<std::string>{"christmas", "lone"}));

    // Deny: a group with holidays cannot go.
    ctx->deleteObject(sk);
    // SK still holds christmas and lone, so the save is refused with StoreDenyDelete.
    EXPECT_EQ(testsupport::failureOf(ctx->save()).code, data::StoreDenyDelete);
    // rollback discards the pending delete, leaving sk the same object, no longer marked deleted.
    ctx->rollback();
    EXPECT_FALSE(ctx->hasChanges());
    EXPECT_FALSE(sk->isDeleted());
    // Unlinking, then deleting, is fine; nullify removes the holiday side too.
    christmas->removeObject("groups", sk);
    // Deleting lone nullifies its link to SK, so SK holds no holidays before its own delete.
    ctx->deleteObject(fetch(*ctx, "Holiday", "key == 'lone'")[0]);
    EXPECT_EQ(sk->objectCount("holidays"), 0u);
    ctx->deleteObject(sk);
    ASSERT_TRUE(testsupport::succeeded(ctx->save()));
    auto fresh = makeContext(Ctx::ConcurrencyType::PrivateQueue);
    // Only christmas remains, and only in CZ, since SK was deleted.
    EXPECT_EQ(strings(fetch(*fresh, "Holiday"), "key"), (std::vector<std::string>{"christmas"}));
    EXPECT_EQ(strings(fetch(*fresh, "Holiday")[0]->objects("groups"), "key"), (std::vector<std::string>{"CZ"}));
}

// Turns a std::string into Data holding its characters in reverse order, and back. reversed counts
// the reverse calls; it is mutable so the const method can update it.
struct UpperTransformer : data::ValueTransformer {
    std::optional<fnd::Data> transformedValue(const std::any& value) const override {
        // The pointer form of any_cast gives null for anything that is not a std::string, which is
        // then refused with nullopt.
        const auto* s = std::any_cast<std::string>(&value);
        if (!s)
            return std::nullopt;
        return fnd::Data(s->rbegin(), s->rend());
    }
    std::any reverseTransformedValue(const fnd::Data& data) const override {
        ++reversed;
        return std::string(data.rbegin(), data.rend());
    }
    mutable int reversed = 0;
};

TEST_F(StoreTest, TransformableValuesGoThroughTheirTransformer) {
    auto transformer = std::make_shared<UpperTransformer>();
    // The registry is process-wide and keyed by name; the image attribute's values pass through
    // whatever is registered under this name.
    data::ValueTransformer::setValueTransformer("TestImageTransformer", transformer);
    auto i = context->insertNewObject("Image").value();
    i->setTransformableValue("image", std::string("jpeg"));
    // "jpeg" is stored as the reversed bytes g, e, p, j.
    EXPECT_EQ(i->dataValue("image"), (fnd::Data{'g', 'e', 'p', 'j'}));
    // The value set is the decoded one: reading it back decodes nothing.
    EXPECT_EQ(std::any_cast<std::string>(i->transformableValue("image")), "jpeg");
    // The value just set is kept as given, so reading it back calls no reverse transform.
    EXPECT_EQ(transformer->reversed, 0);
    ASSERT_TRUE(context->save());
    auto other = makeContext(Ctx::ConcurrencyType::PrivateQueue);
    auto got = fetch(*other, "Image")[0]->transformableValue("image");
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(std::any_cast<std::string>(got), "jpeg");
    // A second context must decode the stored bytes exactly once to rebuild "jpeg".
    EXPECT_EQ(transformer->reversed, 1);
}

// Text orderings agree between the store's SQL and the in-memory sort used
// while there are unsaved changes.
TEST_F(StoreTest, TextSortsAgreeInSqlAndInMemory) {
    using C = SortDescriptor::Comparison;
    // The names differ in case, accents and embedded numbers, so the comparisons below can order
    // them differently.
    for (const char* n : {"zoë", "Zoe", "adam", "Émile", "eva", "Ádám", "file 10", "file 2"}) {
        auto h = context->insertNewObject("Holiday").value();
        h->setString("name", std::string(n));
    }
    ASSERT_TRUE(context->save());
    for (C c : {C::Default, C::CaseInsensitive, C::LocalizedCaseInsensitive, C::LocalizedStandard}) {
        for (bool ascending : {true, false}) {
            std::vector<SortDescriptor> sort{SortDescriptor("name", ascending, c)};
            // A fresh context per pass means the first fetch has no unsaved changes and is sorted
            // by the store's SQL.
            auto ctx = makeContext(Ctx::ConcurrencyType::PrivateQueue);
            auto stored = strings(fetch(*ctx, "Holiday", {}, {}, sort), "name");
            ctx->insertNewObject("HolidayGroup").value(); // any unsaved change: the fetch sorts in memory
            // The same request, now with a pending change, is sorted in memory and must give the
            // same list.
            auto inMemory = strings(fetch(*ctx, "Holiday", {}, {}, sort), "name");
            EXPECT_EQ(stored, inMemory) << static_cast<int>(c) << " " << ascending;
        }
    }
}

TEST_F(StoreTest, DictionaryResultsGroupedByProperty) {
    addContact(*context, "Ana", "Bell", 0);
    addContact(*context, "Ana", "Cole", 0);
    addContact(*context, "Bob", "Dee", 0);
    ASSERT_TRUE(context->save());
    data::FetchRequest r("Contact");
    r.propertiesToFetch = {"firstName"};
    r.propertiesToGroupBy = {"firstName"};
    r.sortDescriptors = {SortDescriptor("firstName")};
    // Three contacts share two first names, so grouping by firstName yields one dictionary per
    // name: Ana, Bob.
    auto rows = context->executeDictionaryFetchRequest(r).value();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["firstName"], Value("Ana"));
    EXPECT_EQ(rows[1]["firstName"], Value("Bob"));
}

TEST_F(StoreTest, DictionaryResultsPageByKeyWithRelatedValues) {
    for (const char* first : {"Eve", "Ana", "Dan", "Bob", "Cid"})
        addContact(*context, first, "Lee", 0);
    // A row whose event has no contact: the contact's key paths are left out.
    auto lone = context->insertNewObject("Event").value();
    lone->setInteger("date", 20260101);
    auto loneView = context->insertNewObject("EventView").value();
    loneView->setObject("event", lone);
    ASSERT_TRUE(context->save());

    struct Row {
        std::int64_t key;
        fnd::Value event;
        fnd::Value firstName;
        bool operator==(const Row&) const = default;
    };
    std::vector<Row> want;
    // Without a sort, rows come back in key order; the expected list is built from the object
    // graph in that same order.
    for (const auto& view : fetch(*context, "EventView")) {
        auto event = view->object("event");
        auto contact = event->object("contact");
        want.push_back({view->objectID().primaryKey(), Value(event->objectID().primaryKey()),
                        contact ? contact->value("firstName") : Value()});
    }
    // Five contacts each have one row, plus the extra one.
    ASSERT_EQ(want.size(), 6u);

    // Pages of two, each after the last key read.
    std::vector<Row> got;
    data::FetchRequest r("EventView");
    // SELF yields the row's own key, event the key of its event, and the key path the contact's
    // first name, left out when there is none.
    r.propertiesToFetch = {"SELF", "event", "event.contact.firstName"};
    r.fetchLimit = 2;
    // Paging by key: each page asks for keys past the last one read. With six rows, three pages of
    // two are followed by an empty page, which ends the loop.
    for (std::int64_t after = 0;;) {
        r.predicate = data::Predicate::parse("SELF > %lld", {Value(after)}).value();
        auto page = context->executeDictionaryFetchRequest(r).value();
        for (const auto& d : page)
            got.push_back({d["SELF"].asInteger(), d["event"], d["event.contact.firstName"]});
        if (page.size() < 2)
            break;
        after = got.back().key;
    }
    EXPECT_EQ(got, want);

    // The same rows read in place from the store, in one statement.
    const auto coordinator = context->persistentStoreCoordinator();
    data::StoreFetch all;
    all.entity = coordinator->model()->entity("EventView");
    // EventView belongs to exactly one store, so the in-place read can go to it directly.
    const auto stores = coordinator->storesForEntity(all.entity);
    ASSERT_EQ(stores.size(), 1u);
    std::vector<Row> inPlace;
    std::vector<std::string> texts;
    // A StoreFetch with only an entity reads every row; the columns follow propertiesToFetch in
    // order.
    ASSERT_TRUE(stores[0]->fetchValues(all, r.propertiesToFetch, [&](const data::ValueRow& row) {
        inPlace.push_back({row.integer(0), row.value(1), row.value(2)});
        // isNull guards the text read for the extra row, whose contact is missing.
        texts.emplace_back(row.isNull(2) ? "(null)" : row.text(2));
    }));
    EXPECT_EQ(inPlace, want);
    // Texts follow key order, which is insertion order, with the row lacking a contact last.
    EXPECT_EQ(texts, (std::vector<std::string>{"Eve", "Ana", "Dan", "Bob", "Cid", "(null)"}));
}

// A limited page cache lets go of the pages read beyond it, and the store
// reads on through it as before; a closed store says so.
TEST_F(StoreTest, LimitedPageCacheLetsGoOfItsPagesAndStillReads) {
    // 4000 names of about 900 characters each hold roughly 3.6 MB of text, enough pages to show a
    // release of cache memory.
    const std::string longName(900, 'n');
    for (int i = 0; i < 4000; ++i)
        addContact(*context, longName + std::to_string(i), "Bell", 0);
    ASSERT_TRUE(testsupport::succeeded(context->save()));
    data::StoreFetch all;
    all.entity = context->persistentStoreCoordinator()->model()->entity("Contact");
    const auto readAll = [&] {
        std::size_t rows = 0, bytes = 0;
        EXPECT_TRUE(userStore->fetchValues(all, {"firstName"}, [&](const data::ValueRow& row) {
            ++rows;
            bytes += row.text(0).size();
        }));
        return std::pair(rows, bytes);
    };
    // The first full read fills the page cache; its row count and byte total are the reference for
    // later reads.
    const auto before = readAll();
    EXPECT_EQ(before.first, 4000u);
    // sqlite3_memory_used reports all memory SQLite holds in the process, so the drop measures
    // pages released.
    const std::int64_t full = sqlite3_memory_used();
    ASSERT_TRUE(testsupport::succeeded(userStore->limitPageCache(256)));
    const std::int64_t limited = sqlite3_memory_used();
    // About 4 MB of pages were held (the cache's usual limit is higher).
    EXPECT_GT(full - limited, 2'000'000);
    // After the limit, the same rows and byte total are read as before.
    EXPECT_EQ(readAll(), before);
    // Reading everything again does not bring memory back up to the unlimited level.
    EXPECT_LT(sqlite3_memory_used(), full - 2'000'000);
    userStore->close();
    // A closed store refuses to change its cache limit.
    EXPECT_FALSE(userStore->limitPageCache(256));
}

TEST_F(StoreTest, RollbackResetAndValidation) {
    auto c = addContact(*context, "Ana", "Bell", 0);
    ASSERT_TRUE(context->save());
    c->setString("firstName", "Changed");
    auto extra = context->insertNewObject("Contact").value();
    // The inserted extra contact does not touch c, whose only changed key is firstName.
    EXPECT_EQ(c->changedKeys(), std::vector<std::string>{"firstName"});
    // The value saved before the change stays available until the change is saved or rolled back.
    EXPECT_EQ(c->committedValue("firstName"), Value("Ana"));
    context->rollback();
    EXPECT_EQ(c->stringValue("firstName"), "Ana");
    EXPECT_FALSE(context->hasChanges());
    // rollback also drops the inserted extra contact, leaving the one saved row.
    EXPECT_EQ(context->countForFetchRequest(data::FetchRequest("Contact")).value(), 1);

    // 40000 is above the Integer16 maximum of 32767, so the save fails validation.
    c->setInteger("source", 40000);  // Integer16
    EXPECT_EQ(testsupport::failureOf(context->save()).code, data::StoreValidation);
    // reset forgets every registered object, which detaches c from the context and drops its
    // invalid change.
    context->reset();
    EXPECT_EQ(c->managedObjectContext(), nullptr);
    EXPECT_FALSE(context->hasChanges());
    // The refetched contact is a new object, built from the stored source of 0.
    EXPECT_EQ(fetch(*context, "Contact")[0]->integerValue("source"), 0);
    // Setting a string on an integer attribute throws invalid_argument; reading an unknown key
    // throws out_of_range.
    EXPECT_THROW(fetch(*context, "Contact")[0]->setString("source", "x"), std::invalid_argument);
    EXPECT_THROW(fetch(*context, "Contact")[0]->value("nope"), std::out_of_range);
}

// Every failure of the store says its reason beside its description (the
// logs show both): a validation, an unknown entity, a closed store, a
// damaged file.
TEST_F(StoreTest, EveryStoreErrorSaysItsReason) {
    auto c = addContact(*context, "Ana", "Bell", 0);
    ASSERT_TRUE(context->save());
    // Each failure is paired with a label used in the message if its reason is missing.
    std::vector<std::pair<const char*, fnd::Error>> errors;
    c->setInteger("source", 40000); // Integer16
    errors.emplace_back("validation", testsupport::failureOf(context->save()));
    // reset drops the invalid change so the fetch that follows fails only because of the unknown
    // entity.
    context->reset();
    errors.emplace_back("unknown entity",
                        testsupport::failureOf(context->executeFetchRequest(data::FetchRequest("Nope"))));
    const fs::path damaged = dir / "damaged.storedata";
    // 8192 bytes of one repeated letter are not an SQLite database, so opening the file must fail.
    testsupport::writeFile(damaged, std::string(8192, 'x'));
    // A separate coordinator keeps the damaged file away from the fixture's stores.
    auto other = std::make_shared<data::PersistentStoreCoordinator>(sharedModel());
    errors.emplace_back("damaged file",
                        testsupport::failureOf(other->addPersistentStore("UserData", damaged)));
    // After closing the user store, a Contact fetch through the context fails.
    userStore->close();
    errors.emplace_back("closed store",
                        testsupport::failureOf(context->executeFetchRequest(data::FetchRequest("Contact"))));
    for (const auto& [what, error] : errors) {
        // userInfo's find gives a pointer to the value, or null when the key is absent.
        const fnd::Value* reason = error.userInfo.find(fnd::kLocalizedFailureReasonErrorKey);
        EXPECT_TRUE(reason && reason->isString() && !reason->asString().empty())
            << what << ": " << error.localizedDescription();
    }
}

// Each case builds a model with one defect, and finalize must refuse it with StoreInvalidModel.
TEST(ModelTest, InvalidModelsAreRefused) {
    struct Case {
        const char* name;
        std::function<void(data::ManagedObjectModel&)> build;
    };
    const std::vector<Case> cases = {
        {"unknown destination", [](auto& m) { m.addEntity("A").addToOne("b", "B", ""); }},
        {"inverse mismatch",
         [](auto& m) {
             m.addEntity("A").addToOne("b", "B", "a");
             // A's link names "a" on B as its inverse, but B's "a" names "other", so the two sides
             // disagree.
             m.addEntity("B").addToOne("a", "A", "other");
         }},
        {"case-insensitive clash",
         [](auto& m) {
             m.addEntity("A").addAttribute("name", data::AttributeType::String).addAttribute("Name", data::AttributeType::String);
         }},
        {"open configuration",
         [](auto& m) {
             // Configuration C holds A, whose link points to B outside it.
             m.addEntity("A").addToOne("b", "B", "");
             m.addEntity("B");
             m.addConfiguration("C", {"A"});
         }},
        {"bad name", [](auto& m) { m.addEntity("A; DROP"); }},
        {"to-many keyed by a column without index",
         [](auto& m) {
             m.addEntity("A").addToMany("bs", "B", "a");
             // The fifth argument false builds the to-one without the index that the to-many over
             // it needs.
             m.addEntity("B").addToOne("a", "A", "bs", data::DeleteRule::Nullify, false);
         }},
    };
    for (const auto& c : cases) {
        // A fresh model per case, so one case's entities cannot affect another's.
        data::ManagedObjectModel m;
        c.build(m);
        EXPECT_EQ(testsupport::failureOf(m.finalize()).code, data::StoreInvalidModel) << c.name;
    }
}

} // namespace

namespace {

using namespace storetest;

// An entity class: typed accessors over the primitive ones, a custom setter
// that keeps a derived key and raises one change notification.
class HolidayObject : public data::ManagedObject {
public:
    std::optional<std::string> name() { return stringValue("name"); }
    std::optional<std::string> key() { return stringValue("key"); }
    // Both primitive sets sit inside one will/did pair for "name", so an observer hears one change
    // although key changes too. Key is the first three characters: "Christmas" gives "Chr", and a
    // shorter name is kept whole.
    void setName(const std::string& name) {
        willChangeValueForKey("name");
        setPrimitiveValue("name", name);
        setPrimitiveValue("key", fnd::Value(name.empty() ? std::string() : name.substr(0, 3)));
        didChangeValueForKey("name");
    }

protected:
    // Runs when an object is inserted, so a new Holiday starts with key "new" before any name is
    // set.
    void awakeFromInsert() override { setPrimitiveValue("key", "new"); }
};

// Registers at static initialization, before any test runs; the returned flag is checked below.
const bool kHolidayRegistered = data::registerEntityClass<HolidayObject>("Holiday");

class EntityClassTest : public StoreFixture {};

TEST_F(EntityClassTest, ObjectsOfTheEntityAreInstancesOfItsClass) {
    ASSERT_TRUE(kHolidayRegistered);
    // The typed insert returns the object as a HolidayObject, so the custom accessors can be
    // called directly.
    auto h = context->insertNewObject<HolidayObject>("Holiday").value();
    ASSERT_TRUE(h);
    EXPECT_EQ(h->key(), "new");
    std::vector<std::string> notified;
    h->addChangeObserver([&](data::ManagedObject&, const std::string& key) { notified.push_back(key); });
    h->setName("Christmas");
    EXPECT_EQ(notified, std::vector<std::string>{"name"});
    EXPECT_EQ(h->key(), "Chr");
    ASSERT_TRUE(context->save());
    auto other = makeContext(Ctx::ConcurrencyType::PrivateQueue);
    auto fetched = fetch(*other, "Holiday");
    ASSERT_EQ(fetched.size(), 1u);
    // The fetched object must be a HolidayObject too, so the registration applies to fetches as
    // well as inserts.
    auto typed = std::dynamic_pointer_cast<HolidayObject>(fetched[0]);
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->name(), "Christmas");
}

// Keys resolved once and remembered: one key used on objects of entities
// that hold its name at different positions, and on an entity of another
// model, reads and writes each object's own property, as the name does; a
// name the entity lacks (or holds only as the other kind of property)
// throws every time.
TEST_F(StoreTest, PropertyKeysFindTheirPropertyInEveryEntity) {
    // The keys are static, so the first round resolves them and the second uses what they
    // remember.
    static const data::PropertyKey hidden("hidden"), contact("contact"), event("event"), missing("missing");

    // A second model whose Contact holds hidden at another position than the shared model's
    // entities do.
    auto other = std::make_shared<data::ManagedObjectModel>();
    other->addEntity("Contact")
        .addAttribute("hidden", data::AttributeType::Boolean)
        .addAttribute("firstName", data::AttributeType::String);
    other->addConfiguration("UserData", {"Contact"});
    ASSERT_TRUE(other->finalize());
    auto otherCoordinator = std::make_shared<data::PersistentStoreCoordinator>(other);
    ASSERT_TRUE(otherCoordinator->addPersistentStore("UserData", dir / "other.storedata"));
    auto otherContext = Ctx::create(Ctx::ConcurrencyType::MainQueue);
    otherContext->setPersistentStoreCoordinator(otherCoordinator);

    // Person is a Contact marked hidden by the sixth argument; its row is set to not hidden below.
    // The three objects thus hold hidden in three entities with different expected values.
    auto person = addContact(*context, "Ana", "Bell", 0, 20260401, true);
    auto view = fetch(*context, "EventView")[0];
    auto stranger = otherContext->insertNewObject("Contact").value();
    stranger->setString("firstName", "Cy");
    stranger->setBool("hidden", false);
    // The view's value is written through the key before anything is read, so the key's first use
    // is a write.
    view->setBool(hidden, false);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        for (const auto& [object, expected] :
             std::vector<std::pair<ObjectPtr, bool>>{{person, true}, {view, false}, {stranger, false}}) {
            EXPECT_EQ(object->boolValue(hidden), expected) << object->entity().name();
            EXPECT_EQ(object->boolValue(hidden), object->boolValue("hidden"));
        }
        EXPECT_EQ(stranger->stringValue("firstName"), "Cy");
        EXPECT_EQ(view->object(event), person->objects("events")[0]);
        EXPECT_EQ(person->objects("events")[0]->object(contact), person);
        EXPECT_THROW(view->boolValue(missing), std::out_of_range);
        EXPECT_THROW(view->object(missing), std::out_of_range);
        // event names a relationship on EventView, so asking for it as an attribute throws like an
        // unknown name.
        EXPECT_THROW(view->integerValue(event), std::out_of_range) << "a relationship, not an attribute";
    }
}

// Has no overrides; it only lets dynamic_pointer_cast tell its objects from plain ones.
class GroupObject : public data::ManagedObject {};

// A class registered, replaced or taken back while objects are being made
// decides the class of the next object made, new or fetched.
TEST_F(EntityClassTest, ObjectsFollowTheLatestRegistration) {
    // Each insert is left unsaved; only its class matters.
    auto insert = [&] { return context->insertNewObject("HolidayGroup").value(); };
    // A fresh context per call makes the fetch build new objects under whatever class is
    // registered at that moment.
    auto fetchFresh = [&] {
        auto other = makeContext(Ctx::ConcurrencyType::PrivateQueue);
        auto fetched = fetch(*other, "HolidayGroup");
        EXPECT_FALSE(fetched.empty());
        return fetched.empty() ? nullptr : fetched[0];
    };
    // Before any registration, HolidayGroup objects are plain ManagedObjects.
    EXPECT_FALSE(std::dynamic_pointer_cast<GroupObject>(insert()));
    ASSERT_TRUE(context->save());
    data::registerEntityClass<GroupObject>("HolidayGroup");
    EXPECT_TRUE(std::dynamic_pointer_cast<GroupObject>(insert()));
    EXPECT_TRUE(std::dynamic_pointer_cast<GroupObject>(fetchFresh()));
    // Registering an empty ObjectFactory takes the class back, so both inserts and fetches make
    // plain objects again.
    data::registerEntityClass("HolidayGroup", data::ObjectFactory());
    EXPECT_FALSE(std::dynamic_pointer_cast<GroupObject>(insert()));
    EXPECT_FALSE(std::dynamic_pointer_cast<GroupObject>(fetchFresh()));
}

// Classes that awake from a fetch, by an override the fetch may not name
// (protected) or may (public), and through a class between.
class AwakingGroup : public data::ManagedObject {
public:
    // Shared by all the awaking classes, so one list records awakenings whichever class is
    // registered.
    static inline std::vector<std::string> awoken;

protected:
    // Every object of the fetch is loaded before the first is awoken.
    void awakeFromFetch() override { awoken.push_back(stringValue("name").value_or("(not loaded)")); }
};
class PublicAwakingGroup : public data::ManagedObject {
public:
    // A public override must be reached by the fetch just as the protected one is; it records "?"
    // when the name is unloaded.
    void awakeFromFetch() override { AwakingGroup::awoken.push_back(stringValue("name").value_or("?")); }
};
// Inherits AwakingGroup's override, so its objects awake through the base class.
class AwakingGroupSubclass : public AwakingGroup {};

// A fetch awakes each object it makes of a class with an awakeFromFetch of
// its own once, after all of them are loaded, and an object it found
// registered not again; objects of a class without one are loaded as well.
TEST_F(EntityClassTest, FetchAwakesTheObjectsItMakes) {
    constexpr int kGroups = 40; // more than a statement's first rows
    for (int i = 0; i < kGroups; ++i)
        context->insertNewObject("HolidayGroup").value()->setPrimitiveValue("name", "G" + std::to_string(i));
    ASSERT_TRUE(context->save());
    std::vector<std::string> names;
    for (int i = 0; i < kGroups; ++i)
        names.push_back("G" + std::to_string(i));
    // Sorts a copy, since fetch order and awakening order need not match the creation order.
    const auto byName = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    using Register = void (*)();
    const std::vector<std::pair<const char*, Register>> classes = {
        {"protected override", [] { data::registerEntityClass<AwakingGroup>("HolidayGroup"); }},
        {"public override", [] { data::registerEntityClass<PublicAwakingGroup>("HolidayGroup"); }},
        {"override in a base", [] { data::registerEntityClass<AwakingGroupSubclass>("HolidayGroup"); }},
        {"no override", [] { data::registerEntityClass<GroupObject>("HolidayGroup"); }},
    };
    // Each class is registered in turn, and a new context is made, so every fetch below builds new
    // objects.
    for (const auto& [what, registerClass] : classes) {
        SCOPED_TRACE(what);
        registerClass();
        AwakingGroup::awoken.clear();
        auto other = makeContext(Ctx::ConcurrencyType::PrivateQueue);
        auto fetched = fetch(*other, "HolidayGroup");
        std::vector<std::string> loaded;
        for (const auto& o : fetched)
            loaded.push_back(o->stringValue("name").value_or(""));
        EXPECT_EQ(byName(loaded), byName(names));
        // Every class but GroupObject overrides awakeFromFetch, directly or through its base.
        const bool awakes = std::string(what) != "no override";
        EXPECT_EQ(byName(AwakingGroup::awoken), awakes ? byName(names) : std::vector<std::string>());
        AwakingGroup::awoken.clear();
        // The second fetch in the same context finds every object already registered, so none is
        // awoken again.
        fetch(*other, "HolidayGroup");
        EXPECT_TRUE(AwakingGroup::awoken.empty()) << "found registered: not awoken again";
    }
    // Puts back the default factory so later tests make plain HolidayGroup objects.
    data::registerEntityClass("HolidayGroup", data::ObjectFactory());
}

// A fetch of every row makes room for as many objects as the last one
// found: when rows were added or deleted since (the guess too small or too
// large), into a fresh context or one holding the earlier rows, it still
// finds exactly the rows there are, each registered once.
TEST_F(EntityClassTest, FetchOfEveryRowAfterRowsCameAndWent) {
    struct Case {
        const char* name;
        int before, added, deleted;
    };
    // Counts on across cases, so every name is unique even though each case clears the table.
    int serial = 0;
    // grown goes from 10 to 100 rows, shrunk from 90 to 10, and both from 40 to 100 and then to
    // 61.
    for (const Case c : {Case{"grown", 10, 90, 0}, Case{"shrunk", 90, 0, 80}, Case{"both", 40, 60, 39}}) {
        SCOPED_TRACE(c.name);
        std::set<std::string> names;
        auto add = [&](int count) {
            for (int i = 0; i < count; ++i) {
                const std::string name = "N" + std::to_string(serial++);
                context->insertNewObject("HolidayGroup").value()->setPrimitiveValue("name", name);
                names.insert(name);
            }
            ASSERT_TRUE(context->save());
        };
        add(c.before);
        // This context keeps the first c.before objects registered while rows are added and
        // deleted through the main context.
        auto holding = makeContext(Ctx::ConcurrencyType::PrivateQueue);
        const auto earlier = fetch(*holding, "HolidayGroup"); // the store's guess: c.before
        ASSERT_EQ(earlier.size(), static_cast<std::size_t>(c.before));
        add(c.added);
        int deleted = 0;
        // Deletes the first c.deleted objects the fetch returns and drops their names from the
        // expected set.
        for (const auto& o : fetch(*context, "HolidayGroup"))
            if (deleted < c.deleted) {
                names.erase(o->stringValue("name").value_or(""));
                context->deleteObject(o);
                ++deleted;
            }
        ASSERT_TRUE(context->save());
        // The earlier holding context and a brand-new context must both find exactly the rows now
        // stored.
        for (const auto& keep : {holding, makeContext(Ctx::ConcurrencyType::PrivateQueue)}) {
            const auto fetched = fetch(*keep, "HolidayGroup");
            std::set<std::string> found;
            std::set<data::ManagedObject*> distinct;
            for (const auto& o : fetched) {
                found.insert(o->stringValue("name").value_or("?"));
                distinct.insert(o.get());
                // Each fetched object must be the one registered for its ID, not a second copy.
                EXPECT_EQ(keep->objectRegisteredForID(o->objectID()), o);
            }
            EXPECT_EQ(found, names);
            EXPECT_EQ(distinct.size(), names.size());
        }
        // Clears the table so the next case starts from zero rows.
        for (const auto& o : fetch(*context, "HolidayGroup"))
            context->deleteObject(o);
        ASSERT_TRUE(context->save());
    }
}

// Prefetched objects are loaded with their own rows: for one row, and for
// many whose keys fall into separate runs (the selection skips 30 people).
TEST_F(EntityClassTest, PrefetchLoadsRelatedObjects) {
    // One person gives a single prefetched row; sixty give keys in two separate runs.
    for (const int people : {1, 60}) {
        SCOPED_TRACE(people);
        for (int i = 0; i < people; ++i)
            addContact(*context, "P" + std::to_string(people) + "-" + std::to_string(i), "Bell", 0,
                       20260401 + i);
        ASSERT_TRUE(context->save());
        auto other = makeContext(Ctx::ConcurrencyType::PrivateQueue);
        // The bounds lie 10 and 40 past the first person's sortDate. With sixty people, indices
        // 0–9 and 40–59 match, which gives 30 rows and skips the 30 between; with one person only
        // index 0 matches.
        data::FetchRequest r(
            "EventView",
            data::Predicate::parse("name BEGINSWITH %@ && (sortDate < %d || sortDate >= %d)",
                                   {fnd::Value("P" + std::to_string(people) + "-"), 20260411, 20260441})
                .value());
        // Prefetching the path also loads every event on the way to the contact, so both are
        // checked.
        r.relationshipKeyPathsForPrefetching = {"event.contact"};
        auto rows = other->executeFetchRequest(r).value();
        ASSERT_EQ(rows.size(), people == 1 ? 1u : 30u);
        for (const auto& row : rows) {
            // objectRegisteredForID returns what the context already holds, so a non-fault here
            // shows the prefetch loaded it.
            auto e = other->objectRegisteredForID(row->object("event")->objectID());
            ASSERT_TRUE(e);
            EXPECT_FALSE(e->isFault());
            auto c = e->object("contact");
            EXPECT_FALSE(c->isFault());
            EXPECT_EQ(c->stringValue("firstName").value_or("") + " Bell", row->stringValue("name"));
        }
    }
}

// Prefetched to-many lists are the lists read one object at a time: over
// more owners than one statement takes, for owners without targets, on both
// sides of a many-to-many; a list holding unsaved changes keeps them.
TEST_F(EntityClassTest, PrefetchedToManyListsAreTheStoredLists) {
    // Contact i gets i % 3 events, so owners have zero, one or two targets; C5 gets two, E5-0 and
    // E5-1.
    for (int i = 0; i < 1200; ++i) {
        auto c = context->insertNewObject("Contact").value();
        c->setString("firstName", "C" + std::to_string(i));
        for (int k = 0; k < i % 3; ++k) {
            auto e = context->insertNewObject("Event").value();
            e->setString("eventID", "E" + std::to_string(i) + "-" + std::to_string(k));
            e->setObject("contact", c);
        }
    }
    std::vector<ObjectPtr> holidays, groups;
    for (const char* key : {"h0", "h1", "h2"}) {
        holidays.push_back(context->insertNewObject("Holiday").value());
        holidays.back()->setString("key", key);
    }
    for (const char* key : {"g0", "g1"}) {
        groups.push_back(context->insertNewObject("HolidayGroup").value());
        groups.back()->setString("key", key);
    }
    // h0 is in both groups, h1 in g0 only and h2 in none, which covers owners without targets on
    // both sides.
    holidays[0]->addObject("groups", groups[0]);
    holidays[0]->addObject("groups", groups[1]);
    holidays[1]->addObject("groups", groups[0]);
    ASSERT_TRUE(context->save());

    // owner key -> the keys of its related objects, as read.
    using Lists = std::map<std::string, std::vector<std::string>>;
    // Maps each owner's key to its targets' keys, read through objects() with or without
    // prefetching.
    auto lists = [&](Ctx& ctx, const std::string& entity, const std::string& ownerKey,
                     const std::string& relationship, const std::string& targetKey, bool prefetch,
                     const char* predicate = nullptr) {
        data::FetchRequest r(entity);
        if (predicate)
            r.predicate = data::Predicate::parse(predicate, {}).value();
        if (prefetch)
            r.relationshipKeyPathsForPrefetching = {relationship};
        Lists out;
        for (const auto& o : ctx.executeFetchRequest(r).value()) {
            // operator[] creates the entry even for an owner without targets, so empty lists are
            // compared too.
            auto& keys = out[o->stringValue(ownerKey).value_or("")];
            for (const auto& t : o->objects(relationship))
                keys.push_back(t->stringValue(targetKey).value_or(""));
            // Sorted because only the members of a list are compared, not their order.
            std::sort(keys.begin(), keys.end());
        }
        return out;
    };
    // The selected contacts' keys: one alone (C1) and runs of 10, 100 and
    // 200 (C10-C19 ...); or all but every tenth (C7, C17 ...).
    struct Case {
        const char *entity, *ownerKey, *relationship, *targetKey, *predicate;
    } cases[] = {{"Contact", "firstName", "events", "eventID", nullptr},
                 {"Contact", "firstName", "events", "eventID", "firstName BEGINSWITH 'C1'"},
                 {"Contact", "firstName", "events", "eventID", "NOT firstName ENDSWITH '7'"},
                 {"Holiday", "key", "groups", "key", nullptr},
                 {"HolidayGroup", "key", "holidays", "key", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.entity) + " " + (c.predicate ? c.predicate : ""));
        // Separate contexts, so the prefetching fetch cannot reuse objects the lazy reading
        // loaded.
        auto lazy = makeContext(Ctx::ConcurrencyType::PrivateQueue);
        auto eager = makeContext(Ctx::ConcurrencyType::PrivateQueue);
        const Lists expected =
            lists(*lazy, c.entity, c.ownerKey, c.relationship, c.targetKey, false, c.predicate);
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(lists(*eager, c.entity, c.ownerKey, c.relationship, c.targetKey, true, c.predicate),
                  expected);
    }
    auto eager = makeContext(Ctx::ConcurrencyType::PrivateQueue);
    EXPECT_EQ(lists(*eager, "Contact", "firstName", "events", "eventID", true)["C5"],
              (std::vector<std::string>{"E5-0", "E5-1"}));
    auto c5 = fetch(*eager, "Contact", "firstName == 'C5'");
    ASSERT_EQ(c5.size(), 1u);
    auto first = fetch(*eager, "Event", "eventID == 'E5-0'");
    ASSERT_EQ(first.size(), 1u);
    // The unsaved change moves E5-0 off C5; the prefetch below must not bring the stored link
    // back.
    first[0]->setObject("contact", nullptr);
    EXPECT_EQ(lists(*eager, "Contact", "firstName", "events", "eventID", true)["C5"],
              (std::vector<std::string>{"E5-1"}))
        << "an unsaved change survives a prefetch";
}

// A prefetched to-many relationship leaves every target registered and
// loaded, whatever the context held of it before: nothing, a fault, or the
// object loaded by an earlier fetch (which stays the same object, with its
// unsaved change).
TEST_F(EntityClassTest, PrefetchLoadsEveryTargetOnce) {
    for (int i = 0; i < 40; ++i) {
        auto c = context->insertNewObject("Contact").value();
        c->setString("firstName", "C" + std::to_string(i));
        for (int k = 0; k < 3; ++k) {
            auto e = context->insertNewObject("Event").value();
            e->setString("eventID", "E" + std::to_string(i) + "-" + std::to_string(k));
            e->setObject("contact", c);
        }
    }
    ASSERT_TRUE(context->save());

    auto other = makeContext(Ctx::ConcurrencyType::PrivateQueue);
    // The first event of every contact loaded (one changed), the second a
    // fault, the third unknown to the context.
    std::map<std::string, ObjectPtr> before;
    // Loads the first event of every contact into the context that will prefetch.
    for (const auto& e : fetch(*other, "Event", "eventID ENDSWITH '-0'"))
        before[e->stringValue("eventID").value_or("")] = e;
    ASSERT_EQ(before.size(), 40u);
    // An unsaved change on one loaded event must survive the prefetch.
    before["E7-0"]->setString("eventID", "E7-0 changed");
    std::vector<ObjectPtr> faults;
    {
        // A throwaway context finds the second events' IDs; objectWithID in the prefetching
        // context then yields unloaded faults.
        auto lazy = makeContext(Ctx::ConcurrencyType::PrivateQueue);
        for (const auto& e : fetch(*lazy, "Event", "eventID ENDSWITH '-1'")) {
            faults.push_back(other->objectWithID(e->objectID()));
            ASSERT_TRUE(faults.back()->isFault());
        }
    }
    ASSERT_EQ(faults.size(), 40u);

    data::FetchRequest r("Contact");
    r.relationshipKeyPathsForPrefetching = {"events"};
    const auto contacts = other->executeFetchRequest(r).value();
    ASSERT_EQ(contacts.size(), 40u);
    // The prefetch must have loaded these existing fault objects in place.
    for (const auto& f : faults)
        EXPECT_FALSE(f->isFault()) << f->stringValue("eventID").value_or("");
    for (const auto& c : contacts) {
        const std::string name = c->stringValue("firstName").value_or("");
        SCOPED_TRACE(name);
        const auto events = c->objects("events");
        ASSERT_EQ(events.size(), 3u);
        for (std::size_t k = 0; k < events.size(); ++k) {
            // Registered and loaded by the prefetch: objects() makes a
            // fault of a target the context does not hold.
            EXPECT_FALSE(events[k]->isFault());
            EXPECT_EQ(other->objectRegisteredForID(events[k]->objectID()), events[k]);
        }
        const std::string first = "E" + name.substr(1) + "-0";
        // The event loaded before the prefetch is the same object in the prefetched list.
        EXPECT_EQ(events[0], before[first]);
        // Only C7's first event carries the unsaved change; every other keeps its stored eventID.
        EXPECT_EQ(events[0]->stringValue("eventID"), name == "C7" ? "E7-0 changed" : first);
        EXPECT_EQ(events[2]->stringValue("eventID"), "E" + name.substr(1) + "-2");
    }
}

} // namespace
